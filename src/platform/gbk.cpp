#include "platform/gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace dazi {

QByteArray toGbk(const QString& text) {
    QStringEncoder encoder("GBK");
    QByteArray bytes = encoder.encode(text);
    return bytes;
}

QString fromGbk(QByteArrayView bytes) {
    QStringDecoder decoder("GBK");
    QString text = decoder.decode(bytes);
    return text;
}

}  // namespace dazi
