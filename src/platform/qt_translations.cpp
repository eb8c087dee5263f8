// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace dazi {

bool installQtChineseTranslations() {
    // The interface is Chinese whatever the locale the program was started in (C.UTF-8 on many
    // school machines): the file dialogs' sizes, dates and column titles follow the default
    // locale, so it is Chinese too.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // qt_zh_CN is the catalogue that pulls in qtbase_zh_CN and the other modules' files.
    auto* translator = new QTranslator(QCoreApplication::instance());
    const bool loaded =
        translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qt"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (!loaded) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

}  // namespace dazi
