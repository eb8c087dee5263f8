// SPDX-License-Identifier: GPL-3.0-or-later
#include "student/sign_in_record.h"

#include "platform/files.h"
#include "platform/gbk.h"
#include "platform/program_files.h"

namespace dazi {

// Builds the GBK sign-in line, words the question asked before it and saves it, working from name
// and class alone.
QByteArray signInRecord(const QString& name, const QString& className) {
    // Readers skip "xm" by position, so a prefix of another length would shift the name they take
    // out.
    return "xm" + toGbk(name) + "    " + toGbk(className) + "\r\n";
}

QString signInQuestion(const QString& name, const QString& className) {
    return QStringLiteral("你的姓名是：") + name + QStringLiteral("\r班级是：") + className;
}

bool saveSignInRecord(const QString& name, const QString& className, QString* error) {
    return writeFile(programFile(program_files::kSignInRecord), signInRecord(name, className),
                     error);
}

}  // namespace dazi
