// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include "platform/program_files.h"

namespace dazi {

// The installation's settings: the computer name of the teacher machine (key TeacherHostName, for
// one run --teacher-host NAME), the school's results server (key ResultsServer, for one run
// --results-server TEXT: a libpq connection string or a service name, empty for none), the name
// of the room a teacher console gives when a student machine looks for it on the local network
// (key RoomName; empty: the students see its address) and the secret the room's machines sign
// their datagrams with (key RoomKey; empty: unsigned); on a teacher machine, the pace a report may
// show at most (key PaceLimit).
//
// Each is read from the machine's file (/etc/dazi/dazi.ini, or the file DAZI_SYSTEM_SETTINGS
// names), where IT sets a room up once for every account, and then from dazi.ini in the program
// folder: a key written there wins, even when empty. An empty TeacherHostName is the default.
class Settings {
  public:
    static constexpr const char* kDefaultTeacherHost = "teacher";
    static constexpr const char* kSystemSettings = "/etc/dazi/dazi.ini";

    // The machine's file: DAZI_SYSTEM_SETTINGS when that is set, else kSystemSettings.
    static QString systemSettingsPath();

    // Reads systemIniPath, then iniPath (relative to the current directory), then the arguments.
    static void load(const QStringList& arguments,
                     const QString& iniPath = programFile(program_files::kSettings),
                     const QString& systemIniPath = systemSettingsPath());

    static QString teacherHostName();
    static void setTeacherHostName(const QString& name);
    // Where the teacher's name came from: the file's absolute path, "--teacher-host", or empty
    // for the default.
    static QString teacherHostNameOrigin();

    static QString resultsServer();
    static void setResultsServer(const QString& server);
    static QString roomName();
    static void setRoomName(const QString& name);

    // Never logged or shown.
    static QString roomKey();
    static void setRoomKey(const QString& key);
    // What the console log says once about the files: the file holding the key can be read by
    // every account, or the machine's file is there but this account cannot read it (so its
    // settings, the key among them, are missing). Never the key itself.
    static QStringList warnings();
    // On a teacher machine, the most Chinese characters a minute a student can type (key
    // PaceLimit): a report that gains correct bytes faster is flagged.
    static constexpr int kDefaultPaceLimit = 400;
    static int paceLimit();
    static void setPaceLimit(int hanziPerMinute);
    // On a teacher machine, the most seconds a student may spend away from the test window in
    // all before the report is flagged (key AwayLimit; 0: any time away). In exam mode any focus
    // loss is flagged whatever this is.
    static constexpr int kDefaultAwayLimit = 30;
    static int awayLimit();
    static void setAwayLimit(int seconds);

    // On a student machine, exam mode (key ExamMode, 1 or true; off by default): the test window
    // fills the whole screen, and every time it goes inactive counts as a focus loss, which the
    // evidence sent to the teacher says happened in exam mode.
    static bool examMode();
    static void setExamMode(bool on);
};

}  // namespace dazi
