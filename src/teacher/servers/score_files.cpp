// SPDX-License-Identifier: GPL-3.0-or-later
#include "teacher/servers/score_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>

#include "platform/files.h"
#include "platform/gbk.h"
#include "platform/program_files.h"
#include "protocol/exchanges.h"
#include "protocol/score_report_line.h"

namespace dazi::teacher {

QByteArray scoreKey(QByteArrayView line) {
    return protocol::ScoreReportLine::keyOf(line);
}

bool keyNamesAFile(QByteArrayView key) {
    for (qsizetype i = 0; i < key.size(); ++i) {
        const auto byte = static_cast<uchar>(key[i]);
        if (gbkCharacterLength(key, i) == 2) {
            ++i;  // a double-byte character: its second byte may be any value, even "\"
            continue;
        }
        // A control byte cannot stand in a file name where the program was made for, and a NUL
        // would cut the name short here.
        if (byte < 0x20 || byte == '\\' || byte == '/' || byte == ':') {
            return false;
        }
    }
    return true;
}

bool isRoomCheck(QByteArrayView line) {
    return line == QByteArrayView(protocol::kRoomCheckLine);
}

QString scoreFileName(QByteArrayView key) {
    // Stateless converters of this thread: a cut character never leaks into the next name.
    thread_local QStringDecoder decoder("GBK", QStringDecoder::Flag::Stateless);
    thread_local QStringEncoder encoder("GBK", QStringEncoder::Flag::Stateless);
    QString name;
    name.reserve(key.size());
    const auto escape = [&name](uchar byte) {
        name.append(QLatin1Char('%'));
        name.append(QString::number(byte, 16).toUpper().rightJustified(2, QLatin1Char('0')));
    };
    for (qsizetype i = 0; i < key.size(); ++i) {
        const auto byte = static_cast<uchar>(key[i]);
        if (byte < 0x80) {
            // A separator, a colon or a control byte would leave the folder, or cut or hide the
            // name; "%" starts an escape of its own.
            if (byte == '%' || byte < 0x20 || byte == '\\' || byte == '/' || byte == ':') {
                escape(byte);
            } else {
                name.append(QLatin1Char(static_cast<char>(byte)));
            }
            continue;
        }
        if (gbkCharacterLength(key, i) == 2) {
            const QByteArrayView pair = key.sliced(i, 2);
            const QString character = decoder.decode(pair);
            const QByteArray back = encoder.encode(character);
            if (!decoder.hasError() && !encoder.hasError() && !character.isEmpty() &&
                !character.contains(QChar::ReplacementCharacter) && back == pair) {
                name.append(character);
            } else {
                escape(byte);
                escape(static_cast<uchar>(key[i + 1]));
            }
            decoder.resetState();
            encoder.resetState();
            ++i;
            continue;
        }
        escape(byte);
    }
    return name;
}

QString scoreFilePath(QByteArrayView key) {
    return programFile(program_files::kScoreFolder) + QLatin1Char('/') + scoreFileName(key) +
           QStringLiteral(".txt");
}

bool ScoreFiles::store(QByteArrayView line, QString* error) {
    if (isRoomCheck(line)) {
        if (error) {
            *error = QStringLiteral("教室检查的探测行不保存");
        }
        return false;
    }
    const QByteArray key = scoreKey(line);
    QByteArray content;
    content.reserve(line.size() + 2);
    content.append(line);
    content.append("\r\n", 2);
    const QString path = scoreFilePath(key);
    QMutexLocker locker(&lock_);
    return writeFile(path, content, error);
}

namespace {

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Writes all of bytes to a descriptor; false with errno set when it cannot.
bool writeAll(int fd, QByteArrayView bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        done += n;
    }
    return true;
}

// A new file beside path, made for this write only (its name is not a ".txt" name, so a summary
// never takes it), open for writing.
int createBeside(const QString& path, QByteArray* tempName) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        *tempName = QFile::encodeName(path) + '.' +
                    QByteArray::number(QRandomGenerator::global()->generate(), 16) + ".new";
        const int fd = ::open(tempName->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

}  // namespace

std::vector<ScoreFiles::Outcome> ScoreFiles::storeAll(const std::vector<QByteArray>& lines) {
    std::vector<Outcome> outcomes(lines.size());
    // The line each file ends with, in the order of first arrival; the lines it replaces share
    // its outcome.
    struct Write {
        QString path;
        size_t last = 0;
        QByteArray tempName;
        int fd = -1;
    };
    std::vector<Write> writes;
    std::map<QString, size_t> writeOfPath;
    std::vector<size_t> writeOfLine(lines.size(), SIZE_MAX);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (isRoomCheck(lines[i])) {
            outcomes[i].error = QStringLiteral("教室检查的探测行不保存");
            continue;  // kept nowhere
        }
        const QString path = scoreFilePath(scoreKey(lines[i]));
        const auto [it, added] = writeOfPath.try_emplace(path, writes.size());
        if (added) {
            writes.push_back({path, i, {}, -1});
        } else {
            writes[it->second].last = i;
        }
        writeOfLine[i] = it->second;
    }

    QMutexLocker locker(&lock_);
    std::vector<QString> failed(writes.size());
    int anyFd = -1;
    for (size_t w = 0; w < writes.size(); ++w) {
        Write& write = writes[w];
        write.fd = createBeside(write.path, &write.tempName);
        if (write.fd < 0) {
            failed[w] = fileErrorMessage(write.path, systemError(errno));
            continue;
        }
        // The line and its CR LF in one write: a room's burst is thousands of files.
        QByteArray content;
        content.reserve(lines[write.last].size() + 2);
        content.append(lines[write.last]);
        content.append("\r\n", 2);
        if (!writeAll(write.fd, content)) {
            failed[w] = fileErrorMessage(write.path, systemError(errno));
            ::close(write.fd);
            ::unlink(write.tempName.constData());
            write.fd = -1;
            continue;
        }
        anyFd = write.fd;
    }
    // One flush of the file system for every new file, before any of them takes its place.
    if (anyFd >= 0 && ::syncfs(anyFd) != 0) {
        const QString reason = systemError(errno);
        for (size_t w = 0; w < writes.size(); ++w) {
            if (writes[w].fd >= 0) {
                failed[w] = fileErrorMessage(writes[w].path, reason);
            }
        }
    }
    for (size_t w = 0; w < writes.size(); ++w) {
        Write& write = writes[w];
        if (write.fd < 0) {
            continue;
        }
        if (::close(write.fd) != 0 && failed[w].isEmpty()) {
            failed[w] = fileErrorMessage(write.path, systemError(errno));
        }
        if (failed[w].isEmpty() &&
            ::rename(write.tempName.constData(), QFile::encodeName(write.path).constData()) != 0) {
            failed[w] = fileErrorMessage(write.path, systemError(errno));
        }
        if (!failed[w].isEmpty()) {
            ::unlink(write.tempName.constData());
        }
    }
    locker.unlock();

    for (size_t i = 0; i < lines.size(); ++i) {
        if (writeOfLine[i] == SIZE_MAX) {
            continue;
        }
        const QString& error = failed[writeOfLine[i]];
        outcomes[i].stored = error.isEmpty();
        outcomes[i].error = error;
    }
    return outcomes;
}

int snapshotMinutes(int tick) {
    static constexpr std::array<int, 18> kTicks = {3,  5,  8,  10, 13, 15, 18, 20, 23,
                                                   25, 28, 30, 33, 35, 38, 40, 45, 100};
    return std::find(kTicks.begin(), kTicks.end(), tick) != kTicks.end() ? tick * 2 : 0;
}

QString snapshotPath(int minutes) {
    return QStringLiteral("%1/ceshicj%2.txt")
        .arg(programFile(program_files::kResultFolder))
        .arg(minutes);
}

namespace {

QStringList textFiles(const QDir& dir) {
    QStringList names = dir.entryList({QStringLiteral("*.txt")}, QDir::Files | QDir::Hidden);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
    return names;
}

}  // namespace

std::optional<QByteArray> joinTextFiles(const QString& folder) {
    const QDir dir(folder);
    const QStringList names = textFiles(dir);
    if (names.isEmpty()) {
        return std::nullopt;
    }
    QByteArray joined;
    for (const QString& name : names) {
        if (const std::optional<QByteArray> bytes = readFile(dir.filePath(name))) {
            joined.append(*bytes);
        }
    }
    return joined;
}

void removeTextFiles(const QString& folder) {
    const QDir dir(folder);
    for (const QString& name : textFiles(dir)) {
        removeFile(dir.filePath(name));
    }
}

void removeUnfinishedScoreFiles(const QString& folder) {
    // The names createBeside gives: the score file's name, a random number, ".new".
    const QDir dir(folder);
    for (const QString& name :
         dir.entryList({QStringLiteral("*.txt.*.new")}, QDir::Files | QDir::Hidden)) {
        removeFile(dir.filePath(name));
    }
}

}  // namespace dazi::teacher
