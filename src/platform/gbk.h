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

}  // namespace dazi
