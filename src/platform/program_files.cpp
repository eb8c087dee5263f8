// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/program_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/files.h"

namespace dazi {

// Enters the chosen file's folder first, so that the program folder can be tested and written as
// its parent.
ChosenText takeChosenText(const QString& chosenPath, const char* copyName) {
    const QFileInfo file(chosenPath);
    QDir::setCurrent(file.absolutePath());
    const QString up = QStringLiteral("../");
    // For /p/qvsource/a.txt this looks for /p/default.txt; for /p/qvsource/x/a.txt it looks in
    // /p/qvsource.
    if (!QFile::exists(up + programFile(program_files::kDefaultText)) ||
        !copyFileReplacing(file.absoluteFilePath(), up + programFile(copyName))) {
        return ChosenText::NotInTextFolder;
    }
    return QDir::setCurrent(QStringLiteral("..")) ? ChosenText::Taken : ChosenText::FolderNotLeft;
}

}  // namespace dazi
