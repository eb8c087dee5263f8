// SPDX-License-Identifier: GPL-3.0-or-later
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

// The Windows fonts the windows ask for.
const char* const kWindowsFamilies[] = {"宋体", "仿宋_GB2312", "楷体_GB2312", "MS Sans Serif"};

// The family the font configuration puts first for each Windows font (the font itself, or the
// family that an alias of the desktop's configuration puts in its place), as Qt resolves an
// alias; found while the font configuration is read, and read only after
// FontConfigurationLoad::wait().
QHash<QString, QString>& resolvedAliases() {
    static QHash<QString, QString> aliases;
    return aliases;
}

QString familyAfterSubstitution(const char* family) {
    QString resolved = QString::fromUtf8(family);
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) {
        return resolved;
    }
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcChar8* first = nullptr;
    if (FcPatternGetString(pattern, FC_FAMILY, 0, &first) == FcResultMatch && first) {
        resolved = QString::fromUtf8(reinterpret_cast<const char*>(first));
    }
    FcPatternDestroy(pattern);
    return resolved;
}

// Whether the machine has the family or a family the font configuration names in its place:
// what QFontDatabase::hasFamily answers, without its substitution on this thread when the
// family was resolved beforehand.
bool machineHasFamily(const QString& family) {
    const auto resolved = resolvedAliases().constFind(family);
    if (resolved == resolvedAliases().cend()) {
        return QFontDatabase::hasFamily(family);
    }
    return QFontDatabase::families().contains(*resolved, Qt::CaseInsensitive);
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
    if (!machineHasFamily(family)) {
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

FontConfigurationLoad::FontConfigurationLoad()
    : thread_([] {
          if (!FcInit()) {
              return;
          }
          // Resolving an alias runs every substitution rule of the configuration: done here,
          // beside the display connection, rather than before the first window.
          for (const char* family : kWindowsFamilies) {
              resolvedAliases().insert(QString::fromUtf8(family), familyAfterSubstitution(family));
          }
      }) {}

FontConfigurationLoad::~FontConfigurationLoad() {
    wait();
}

void FontConfigurationLoad::wait() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace dazi
