// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/program_modules.h"

#include <QCoreApplication>

namespace dazi {

// Builds the list of paths to try for a module from the running executable's folder; without a
// QCoreApplication instance that folder cannot be asked for, so the list comes back empty.
QStringList programModuleCandidates(const QString& name) {
    QStringList candidates;
    if (QCoreApplication::instance()) {
        const QString programFolder = QCoreApplication::applicationDirPath();
        candidates << programFolder + QLatin1Char('/') + name;
#ifdef DAZI_MODULE_DIR_FROM_PROGRAM
        candidates << programFolder + QStringLiteral("/" DAZI_MODULE_DIR_FROM_PROGRAM "/") + name;
#endif
    }
    return candidates;
}

}  // namespace dazi
