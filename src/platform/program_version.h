// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDate>
#include <QString>

namespace dazi {

// The one version of the program: the build's (the project's VERSION in CMakeLists.txt). Every
// window, --version, the package, the metainfo and the manual pages show this one.
QString programVersion();

// The day this version was made (DAZI_RELEASE_DATE in CMakeLists.txt).
QDate programReleaseDate();

// The version as the teacher console's caption writes it: its first number in full-width
// digits, the rest as it is ("７.5" for 7.5, "１０.2" for 10.2).
QString fullWidthVersion(const QString& version = programVersion());

// The licence the program is distributed under, as an SPDX expression.
QString programLicence();

// The project's page the about window names and opens: the README that the package installs
// beside the program (<prefix>/share/doc/dazi/README.md for an executable in <prefix>/bin), or
// in a build tree the sources' README. When neither is there, the installed place.
QString projectPage(const QString& executableDir);

}  // namespace dazi
