// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace dazi {

// Loads Qt's own Chinese translations (Debian's qt6-translations-l10n), whatever the locale:
// every text of the program is Chinese, so the standard buttons, the file dialogs and Qt's error
// texts must be too; the default locale becomes Chinese (China) as well, for the sizes and
// dates Qt writes. Returns false when they are not installed (the program then runs with
// Qt's English texts).
bool installQtChineseTranslations();

}  // namespace dazi
