#include "practice/practice_text.h"

#include <QFileInfo>
#include <QString>
#include <optional>

#include "platform/files.h"

namespace dazi {

void copyDefaultPracticeText() {
    const QString practiceText = QString::fromLatin1(kPracticeTextFile);
    const std::optional<QByteArray> bytes = readFile(QString::fromLatin1(kDefaultTextFile));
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
