// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

namespace dazi {

// Where a module of the program (a shared object it loads when first needed) may be: beside the
// program (a build's program folder), then the folder it is installed in. The names are given
// without the ".so", as QLibrary takes them.
QStringList programModuleCandidates(const QString& name);

}  // namespace dazi
