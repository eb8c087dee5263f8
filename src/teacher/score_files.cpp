#include "teacher/score_files.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QStringDecoder>
#include <algorithm>
#include <array>

#include "platform/files.h"

namespace dazi::teacher {

namespace {

constexpr qsizetype kKeyLength = 8;

bool isLeadByte(uchar byte) {
    return byte >= 0x81 && byte <= 0xFE;
}
bool isTrailByte(uchar byte) {
    return byte >= 0x40 && byte <= 0xFE && byte != 0x7F;
}

}  // namespace

QByteArray scoreKey(QByteArrayView line) {
    return line.first(qMin(line.size(), kKeyLength)).toByteArray();
}

bool keyNamesAFile(QByteArrayView key) {
    for (qsizetype i = 0; i < key.size(); ++i) {
        const auto byte = static_cast<uchar>(key[i]);
        if (isLeadByte(byte) && i + 1 < key.size() && isTrailByte(static_cast<uchar>(key[i + 1]))) {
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

QString scoreFilePath(QByteArrayView key) {
    // A name longer than the key may be cut after the first byte of a character. The decoder
    // drops such a byte silently, which would give two different keys one file; it becomes a
    // replacement mark instead.
    bool cutCharacter = false;
    for (qsizetype i = 0; i < key.size(); ++i) {
        const auto byte = static_cast<uchar>(key[i]);
        if (isLeadByte(byte)) {
            if (i + 1 == key.size()) {
                cutCharacter = true;
            } else if (isTrailByte(static_cast<uchar>(key[i + 1]))) {
                ++i;
            }
        }
    }
    QStringDecoder decoder("GBK", QStringDecoder::Flag::Stateless);
    QString name = decoder.decode(cutCharacter ? key.chopped(1) : key);
    if (cutCharacter) {
        name.append(QChar::ReplacementCharacter);
    }
    return QString::fromLatin1(kScoreFolder) + QLatin1Char('/') + name + QStringLiteral(".txt");
}

bool ScoreFiles::store(QByteArrayView line) {
    const QByteArray key = scoreKey(line);
    if (!keyNamesAFile(key)) {
        return false;
    }
    QByteArray content;
    content.reserve(line.size() + 2);
    content.append(line);
    content.append("\r\n", 2);
    const QString path = scoreFilePath(key);
    QMutexLocker locker(&lock_);
    return writeFile(path, content);
}

int snapshotMinutes(int tick) {
    static constexpr std::array<int, 18> kTicks = {3,  5,  8,  10, 13, 15, 18, 20, 23,
                                                   25, 28, 30, 33, 35, 38, 40, 45, 100};
    return std::find(kTicks.begin(), kTicks.end(), tick) != kTicks.end() ? tick * 2 : 0;
}

QString snapshotPath(int minutes) {
    return QStringLiteral("%1/ceshicj%2.txt")
        .arg(QString::fromLatin1(kSnapshotFolder))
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

}  // namespace dazi::teacher
