#include "practice/practice_text.h"

#include <QString>

#include "platform/files.h"

namespace dazi {

void copyDefaultPracticeText() {
    copyFileReplacing(QString::fromLatin1(kDefaultTextFile),
                      QString::fromLatin1(kPracticeTextFile));
}

}  // namespace dazi
