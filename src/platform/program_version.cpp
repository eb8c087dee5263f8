// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/program_version.h"

#include <QDir>
#include <QFileInfo>

#if !defined(DAZI_VERSION) || !defined(DAZI_RELEASE_DATE)
#error "DAZI_VERSION and DAZI_RELEASE_DATE come from the top CMakeLists.txt"
#endif

namespace dazi {

// Gives out the version, release date and licence fixed at build time, and finds the README that
// serves as the project's page. The functions keep no state, and projectPage is the one that looks
// at the disk.
QString programVersion() {
    return QStringLiteral(DAZI_VERSION);
}

QDate programReleaseDate() {
    return QDate::fromString(QStringLiteral(DAZI_RELEASE_DATE), Qt::ISODate);
}

QString fullWidthVersion(const QString& version) {
    QString result = version;
    for (QChar& c : result) {
        if (c == QLatin1Char('.')) {
            break;
        }
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            // Both digit ranges are contiguous, so the offset carries over: 7 lies 7 past 0 and
            // becomes U+FF17, 7 past U+FF10.
            c = QChar(char16_t(u'０' + (c.unicode() - u'0')));
        }
    }
    return result;
}

QString programLicence() {
    return QStringLiteral("GPL-3.0-or-later");
}

QString projectPage(const QString& executableDir) {
    // cleanPath folds the .. away as text: /usr/bin gives /usr/share/doc/dazi/README.md.
    const QString installed = QDir::cleanPath(
        QDir(executableDir).filePath(QStringLiteral("../share/doc/dazi/README.md")));
    if (QFileInfo::exists(installed)) {
        return installed;
    }
#ifdef DAZI_SOURCE_README
    // A build tree's programs have no installed README: they name the one they were built from.
    if (const QString source = QStringLiteral(DAZI_SOURCE_README); QFileInfo::exists(source)) {
        return source;
    }
#endif
    return installed;
}

}  // namespace dazi
