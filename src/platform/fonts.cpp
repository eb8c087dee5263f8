#include "platform/fonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHash>
#include <QStringList>

#include <fontconfig/fontconfig.h>

namespace dazi {

namespace {

// The Chinese fonts Debian ships, proportional ones first.
QStringList chineseStandIns() {
    return {QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC"),
            QStringLiteral("WenQuanYi Zen Hei Mono"), QStringLiteral("Noto Sans Mono CJK SC")};
}

// The fonts Debian ships that stand in for a Windows font, best first.
QStringList standIns(const QString& family) {
    if (family == QStringLiteral("MS Sans Serif")) {
        return {QStringLiteral("DejaVu Sans"), QStringLiteral("WenQuanYi Zen Hei")};
    }
    if (family == QStringLiteral("宋体")) {
        // The typing rows: an ASCII character exactly half as wide as a Chinese one.
        return {QStringLiteral("WenQuanYi Zen Hei Mono"), QStringLiteral("Noto Sans Mono CJK SC"),
                QStringLiteral("WenQuanYi Zen Hei")};
    }
    return chineseStandIns();
}

// The named font when the machine has it, else the first stand-in it has. A font is given this
// one family rather than the whole list: for each further family Qt has the font configuration
// rank every font on the machine before the first character is drawn, and that is the dearest
// step of putting the main window up. A character the family lacks is still found by Qt's own
// fallback. The choice is made once a name (the windows are all made on one thread).
QString installedFamily(const QString& family) {
    static QHash<QString, QString> chosen;
    const auto known = chosen.constFind(family);
    if (known != chosen.cend()) {
        return *known;
    }
    QString result = family;
    if (!QFontDatabase::hasFamily(family)) {
        const QStringList installed = QFontDatabase::families();
        for (const QString& standIn : standIns(family)) {
            if (installed.contains(standIn, Qt::CaseInsensitive)) {
                result = standIn;
                break;
            }
        }
    }
    chosen.insert(family, result);
    return result;
}

}  // namespace

void useChineseInterfaceFont() {
    QFont font = QApplication::font();
    const QStringList chinese = chineseStandIns();
    if (chinese.contains(font.family(), Qt::CaseInsensitive)) {
        return;
    }
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : chinese) {
        if (installed.contains(family, Qt::CaseInsensitive)) {
            font.setFamilies({family});
            QApplication::setFont(font);
            return;
        }
    }
}

QFont windowsFont(const QString& family, int pixelSize, bool bold, bool italic) {
    QFont font;
    font.setFamilies({installedFamily(family)});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

FontConfigurationLoad::FontConfigurationLoad() : thread_([] { FcInit(); }) {}

FontConfigurationLoad::~FontConfigurationLoad() {
    wait();
}

void FontConfigurationLoad::wait() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace dazi
