/*
 * Turns a report line of GBK bytes into a score file and gathers such files again. The first bytes
 * of the line are its key; store() checks that the key can name a file, turns it into a Unicode
 * name and writes the line there under a lock, so lines with the same key share one path. Separate
 * helpers map a tick to its snapshot's minutes and path, and join or remove the text files of a
 * folder, both working from the same sorted listing.
 */
#include "teacher/score_files.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <array>

#include "platform/files.h"

namespace dazi::teacher {

namespace {

// Counted in bytes, not characters: four double-byte characters fit, but one ASCII letter and four
// of them make 9 bytes, so the key ends in half a character.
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

// Steps through pairs as scoreFileName() does, so 0x81 0x5C passes as one character while "A" 0x5C
// is refused for its backslash. An empty key passes.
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

QString scoreFileName(QByteArrayView key) {
    // Stateless converters of this thread: a cut character never leaks into the next name.
    thread_local QStringDecoder decoder("GBK", QStringDecoder::Flag::Stateless);
    thread_local QStringEncoder encoder("GBK", QStringEncoder::Flag::Stateless);
    QString name;
    name.reserve(key.size());
    // The percent sign is escaped as well, so an escaped byte cannot be mistaken for typed text:
    // "A", "%" and a lone 0xC4 become A%25%C4.
    const auto escape = [&name](uchar byte) {
        name.append(QLatin1Char('%'));
        name.append(QString::number(byte, 16).toUpper().rightJustified(2, QLatin1Char('0')));
    };
    for (qsizetype i = 0; i < key.size(); ++i) {
        const auto byte = static_cast<uchar>(key[i]);
        if (byte < 0x80) {
            if (byte == '%') {
                escape(byte);
            } else {
                name.append(QLatin1Char(static_cast<char>(byte)));
            }
            continue;
        }
        if (isLeadByte(byte) && i + 1 < key.size() && isTrailByte(static_cast<uchar>(key[i + 1]))) {
            const QByteArrayView pair = key.sliced(i, 2);
            // The results are given explicit types because Qt's converters run only when their
            // result is turned into a string or byte array; hasError() below needs both to have
            // run. A pair is used as a character only if it encodes back to the same two bytes, as
            // 0xC4 0xE3 does for 你.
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
    return QString::fromLatin1(kScoreFolder) + QLatin1Char('/') + scoreFileName(key) +
           QStringLiteral(".txt");
}

bool ScoreFiles::store(QByteArrayView line, QString* error) {
    const QByteArray key = scoreKey(line);
    if (!keyNamesAFile(key)) {
        if (error) {
            *error = QStringLiteral("姓名不能用作文件名");
        }
        return false;
    }
    QByteArray content;
    content.reserve(line.size() + 2);
    content.append(line);
    content.append("\r\n", 2);
    const QString path = scoreFilePath(key);
    // Taken only for the write; key, content and path are local to the call.
    QMutexLocker locker(&lock_);
    return writeFile(path, content, error);
}

// A listed tick gives twice its value, 3 giving 6 and 100 giving 200; others, such as 4, give 0,
// which no listed tick can.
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
    // Hidden files are included because an empty key gives the name ".txt", which counts as hidden
    // on Unix.
    QStringList names = dir.entryList({QStringLiteral("*.txt")}, QDir::Files | QDir::Hidden);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        // Names equal but for case are settled by an exact comparison, so the order does not
        // depend on the directory: b.txt, a.txt, A.txt sort as A.txt, a.txt, b.txt.
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
    return names;
}

}  // namespace

// No value means the folder has no text files; an empty array means there were some but they gave
// no bytes. A file that cannot be read is passed over, and nothing is put between files, since
// store() ends each with a line break.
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
