// SPDX-License-Identifier: GPL-3.0-or-later
#include "practice/practice_text.h"

#include <QFileInfo>
#include <QString>
#include <optional>

#include "platform/files.h"
#include "platform/program_files.h"

namespace dazi {

void copyDefaultPracticeText() {
    const QString practiceText = programFile(program_files::kPracticeText);
    const std::optional<QByteArray> bytes = readFile(programFile(program_files::kDefaultText));
    if (!bytes) {
        return;
    }
    // Most starts find the default text in place already. Writing it again would wait for the
    // disk (the copy is made safe by a sync) before the first window could show.
    if (QFileInfo(practiceText).isFile() && readFile(practiceText) == bytes) {
        return;
    }
    writeFile(practiceText, *bytes);
}

}  // namespace dazi
