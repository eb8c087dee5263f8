// The score-key rule: whatever a report line holds, its score file is named after its first
// 8 bytes and lies directly in qv30cj/cj, or the report is not stored at all.
//
// Checked: the key is the line's first 8 bytes (the whole line when shorter); a key that names
// a file gives a path of one name inside qv30cj/cj, with no "/", no NUL and no ".." of its own;
// a key of ASCII bytes names a file exactly when it holds no "\", "/", ":" or control byte.

#include <QByteArray>
#include <QDir>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "teacher/score_files.h"

using namespace dazi::teacher;

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray line(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QByteArray key = scoreKey(line);
    check(key == line.left(8));

    bool ascii = true;
    bool plain = true;
    for (const char c : key) {
        const auto byte = static_cast<unsigned char>(c);
        ascii = ascii && byte < 0x80;
        plain = plain && byte >= 0x20 && c != '\\' && c != '/' && c != ':';
    }
    const bool namesAFile = keyNamesAFile(key);
    if (ascii) {
        check(namesAFile == plain);
    }
    if (!namesAFile) {
        return 0;
    }

    const QString path = scoreFilePath(key);
    const QString folder = QStringLiteral("qv30cj/cj/");
    check(path.startsWith(folder) && path.endsWith(QStringLiteral(".txt")));
    const QString name = path.mid(folder.size());
    check(!name.contains(u'/') && !name.contains(QChar(u'\0')));
    check(name != QStringLiteral("..") && name != QStringLiteral("."));
    check(QDir::cleanPath(path).startsWith(folder));
    return 0;
}
