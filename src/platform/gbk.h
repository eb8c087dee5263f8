// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace dazi {

// Everything the program stores, compares, sends or writes is GBK bytes. These two are the only
// conversions, used where text meets a widget or a file name. A character that GBK cannot hold
// becomes "?" (0x3F); bytes that are not valid GBK decode to replacement marks for display only.
QByteArray toGbk(const QString& text);
QString fromGbk(QByteArrayView bytes);

// GBK's double-byte characters: a lead byte from 0x81 to 0xFE followed by a trail byte from 0x40
// to 0xFE other than 0x7F. Any other byte stands for itself (ASCII), or for nothing GBK knows
// (0x80, 0xFF, a lead byte without its trail). The program's texts, score file names, hints and
// the console all split bytes into characters by these two tests.
constexpr bool isGbkLeadByte(unsigned char byte) {
    return byte >= 0x81 && byte <= 0xFE;
}
constexpr bool isGbkTrailByte(unsigned char byte) {
    return byte >= 0x40 && byte <= 0xFE && byte != 0x7F;
}

// The number of bytes (1 or 2) of the character that starts at index i of bytes: 2 for a lead
// byte followed by a trail byte, else 1. i must lie inside bytes.
constexpr qsizetype gbkCharacterLength(QByteArrayView bytes, qsizetype i) {
    return i + 1 < bytes.size() && isGbkLeadByte(static_cast<unsigned char>(bytes[i])) &&
                   isGbkTrailByte(static_cast<unsigned char>(bytes[i + 1]))
               ? 2
               : 1;
}

}  // namespace dazi
