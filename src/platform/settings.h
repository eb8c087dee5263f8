#pragma once

#include <QString>
#include <QStringList>

#include "platform/program_files.h"

namespace dazi {

// The installation's one setting: the computer name of the teacher machine. It is read from
// dazi.ini in the program folder (key TeacherHostName) and may be overridden for one run by the
// command-line option --teacher-host NAME.
class Settings {
  public:
    static constexpr const char* kDefaultTeacherHost = "teacher";

    // Reads iniPath (relative to the current directory) and then the arguments.
    static void load(const QStringList& arguments,
                     const QString& iniPath = programFile(program_files::kSettings));

    static QString teacherHostName();
    static void setTeacherHostName(const QString& name);
};

}  // namespace dazi
