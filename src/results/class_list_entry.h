// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace dazi::results {

// One student of a class list: the name and the class as the student will type them at sign-in.
struct ClassListEntry {
    QString name;
    QString className;
    // The student's number (学号) where the list has a column for it; empty otherwise. It is
    // shown and exported beside the student, and plays no part in matching the reports.
    QString studentNumber = {};

    friend bool operator==(const ClassListEntry&, const ClassListEntry&) = default;
};

// The key the reports of a listed student will arrive under: the first bytes of the report line
// the student machine composes from the name and the class, in GBK. Students whose keys are equal
// share a score file, and so a row of the board.
QByteArray classListKey(const ClassListEntry& entry);

}  // namespace dazi::results
