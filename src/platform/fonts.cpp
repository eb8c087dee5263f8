#include "platform/fonts.h"

#include <QStringList>

namespace dazi {

QFont windowsFont(const QString& family, int pixelSize, bool bold, bool italic) {
    QStringList families{family};
    if (family == QStringLiteral("MS Sans Serif")) {
        families << QStringLiteral("DejaVu Sans") << QStringLiteral("WenQuanYi Zen Hei");
    } else {
        families << QStringLiteral("WenQuanYi Zen Hei Mono")
                 << QStringLiteral("Noto Sans Mono CJK SC") << QStringLiteral("WenQuanYi Zen Hei");
    }
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

}  // namespace dazi
