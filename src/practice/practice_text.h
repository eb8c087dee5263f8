// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace dazi {

// Puts the default text in place as the practice text. A missing default text is not reported
// here: the practice run reports the missing practice text when it opens.
void copyDefaultPracticeText();

}  // namespace dazi
