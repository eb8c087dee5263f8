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

QString fromGbk(QByteArrayView bytes) {
    thread_local QStringDecoder decoder("GBK", QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

}  // namespace dazi
