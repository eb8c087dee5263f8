// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace dazi {

// Opening a converter costs far more than converting one line, and the typing page converts on
// every keystroke and repaint: each thread keeps its own pair. They are stateless, so a cut
// character at the end of one text never leaks into the next.

QByteArray toGbk(const QString& text) {
    thread_local QStringEncoder encoder("GBK", QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}

namespace {

// True when the text ends in the first byte of a double-byte character whose second byte is
// missing, as a name cut after a fixed number of bytes may.
bool endsWithLoneLeadByte(QByteArrayView bytes) {
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        if (i + 1 == size) {
            return isGbkLeadByte(static_cast<unsigned char>(bytes[i]));
        }
        i += gbkCharacterLength(bytes, i);
    }
    return false;
}

}  // namespace

QString fromGbk(QByteArrayView bytes) {
    thread_local QStringDecoder decoder("GBK", QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // The decoder drops a cut character at the end; show it as a replacement mark instead, so
    // that no byte of the text goes unseen.
    if (endsWithLoneLeadByte(bytes)) {
        text.append(QChar::ReplacementCharacter);
    }
    return text;
}

}  // namespace dazi
