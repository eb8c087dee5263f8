// SPDX-License-Identifier: GPL-3.0-or-later
// The score-key rule: whatever a report line holds, its score file is named after its first
// 8 bytes and lies directly in qv30cj/cj.
//
// Checked: the key is the line's first 8 bytes (the whole line when shorter); every key gives a
// path of one name inside qv30cj/cj, with no "/", no NUL and no ".." of its own; a key of ASCII
// bytes stands in its name as it is exactly when it holds no "\", "/", ":" or control byte; and
// the name gives the key back ("%" and two hex digits a byte, any other character its GBK
// bytes), so that two keys never share a score file.

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringEncoder>
#include <cstdint>
#include <cstdlib>

#include "teacher/servers/score_files.h"

using namespace dazi::teacher;

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

int hexDigit(QChar c) {
    if (c >= u'0' && c <= u'9') {
        return c.unicode() - u'0';
    }
    if (c >= u'A' && c <= u'F') {
        return c.unicode() - u'A' + 10;
    }
    return -1;  // small letters are not written
}

// The key a score file name was made from.
QByteArray keyOfName(const QString& name) {
    QStringEncoder encoder("GBK", QStringEncoder::Flag::Stateless);
    QByteArray key;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i] == u'%') {
            check(i + 2 < name.size());
            const int high = hexDigit(name[i + 1]);
            const int low = hexDigit(name[i + 2]);
            check(high >= 0 && low >= 0);
            key.append(static_cast<char>(high * 16 + low));
            i += 2;
            continue;
        }
        const qsizetype length = name[i].isHighSurrogate() ? 2 : 1;
        key.append(encoder.encode(name.sliced(i, length)));
        check(!encoder.hasError());
        i += length - 1;
    }
    return key;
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

    const QString path = scoreFilePath(key);
    const QString folder = QStringLiteral("qv30cj/cj/");
    check(path.startsWith(folder) && path.endsWith(QStringLiteral(".txt")));
    const QString name = path.mid(folder.size());
    check(!name.contains(u'/') && !name.contains(QChar(u'\0')));
    check(name != QStringLiteral("..") && name != QStringLiteral("."));
    check(QDir::cleanPath(path).startsWith(folder));
    check(name.endsWith(QStringLiteral(".txt")) && keyOfName(name.chopped(4)) == key);
    return 0;
}
