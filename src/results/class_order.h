// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace dazi::results {

// Orders class names as a school reads them: by grade, then by class number, with the numbers
// in a name read as numbers whether written in digits (full-width too) or in Chinese numerals
// ("一年级2班" before "一年级10班" before "二年级1班", "七1班" after "三年级1班"). Text between the
// numbers is compared as text; a number sorts before text at the same place. Negative, zero or
// positive like QString::compare; equal only for equal names.
int compareClassNames(const QString& left, const QString& right);

// A text that compares as a plain string the way compareClassNames orders the names, for models
// that sort by a sort role.
QString classSortKey(const QString& name);

inline bool classNameBefore(const QString& left, const QString& right) {
    return compareClassNames(left, right) < 0;
}

}  // namespace dazi::results
