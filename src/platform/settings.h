#pragma once

#include <QString>
#include <QStringList>

#include "platform/program_files.h"

namespace dazi {

// The installation's settings, read from dazi.ini in the program folder: the computer name of the
// teacher machine (key TeacherHostName, for one run --teacher-host NAME), the school's results
// server (key ResultsServer, for one run --results-server TEXT: a libpq connection string or a
// service name, empty for none) and the name of the room a teacher console gives when a student
// machine looks for it on the local network (key RoomName; empty: the students see its address),
// and the pace a report may show at most (key PaceLimit).
class Settings {
  public:
    static constexpr const char* kDefaultTeacherHost = "teacher";

    // Reads iniPath (relative to the current directory) and then the arguments.
    static void load(const QStringList& arguments,
                     const QString& iniPath = programFile(program_files::kSettings));

    static QString teacherHostName();
    static void setTeacherHostName(const QString& name);

    static QString resultsServer();
    static void setResultsServer(const QString& server);
    static QString roomName();
    static void setRoomName(const QString& name);

    // On a teacher machine, the most Chinese characters a minute a student can type (key
    // PaceLimit): a report that gains correct bytes faster is flagged.
    static constexpr int kDefaultPaceLimit = 400;
    static int paceLimit();
    static void setPaceLimit(int hanziPerMinute);
};

}  // namespace dazi
