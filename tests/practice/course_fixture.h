// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "platform/gbk.h"
#include "practice/course_lessons.h"
#include "practice/course_tables.h"

namespace dazi::test {

// The course's tables for a test: the Wubi key names with their four-letter codes, no file read.
inline CourseTables courseFixtureTables() {
    QList<QByteArray> lines;
    for (const WubiKey& key : wubiKeys()) {
        const QString letter(QChar(key.letter));
        lines.append(toGbk(key.keyName + u' ' + letter.repeated(4)));
    }
    CourseTables tables;
    tables.wubi = WubiCodes::fromLines(lines);
    return tables;
}

}  // namespace dazi::test
