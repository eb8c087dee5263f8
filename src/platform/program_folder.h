// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include "platform/program_files.h"

namespace dazi {

// Where the program's folder is and how it is made ready before any window opens.
//
// The program always runs with its program folder as the current directory. Three layouts:
// - a ready folder beside the executable (the build tree's build/program, or a folder copied by
//   hand): used as it is;
// - an installed program (<prefix>/bin/dazi with the shipped folder in <prefix>/share/dazi):
//   every user gets a folder of their own (~/.local/share/dazi), laid out from the shipped one
//   at the first start and refreshed when the shipped one changes (an upgrade);
// - a folder given with --program-folder DIR: laid out the same way when a shipped folder is
//   installed, else used as it is.
class ProgramFolder {
  public:
    static constexpr const char* kOption = "--program-folder";
    // Records which shipped files the folder was last laid out from.
    static constexpr const char* kStampFile = program_files::kShippedStamp;
    // The file that marks a program folder.
    static constexpr const char* kMarkerFile = program_files::kDefaultText;

    struct Locations {
        QString chosen;      // from --program-folder, or empty
        QString executable;  // the folder of the running executable
        QString shipped;     // the installed shipped folder, or empty when there is none
        QString perUser;     // the user's own folder for an installed program
    };

    struct Result {
        bool ok = false;
        QString folder;        // absolute path of the folder that was chosen
        QString error;         // a Chinese message naming the folder and the reason, when !ok
        bool damaged = false;  // the error is a damaged installation, not the folder's fault
        bool shared = false;   // the folder is shared by a group (see prepare)
        // Shipped files that changed in an upgrade while the user had edited their copy: the
        // new version was put beside it under these names (relative to the folder).
        QStringList newVersions;
    };

    // The value of --program-folder DIR (or --program-folder=DIR), or an empty string.
    static QString chosenFolder(const QStringList& arguments);

    // The shipped folder of an installation whose executable lies in executableDir
    // (<prefix>/bin -> <prefix>/share/dazi), or an empty string when it has none.
    static QString shippedFolderBeside(const QString& executableDir);

    // The per-user folder: dazi under the user's data folder (XDG_DATA_HOME, ~/.local/share).
    static QString perUserFolder();

    // The locations for this process: its arguments, its executable, the user's data folder.
    static Locations locationsFor(const QStringList& arguments, const QString& executableDir);

    // Picks the folder, lays it out or refreshes it from the shipped folder where there is one,
    // and checks that it can be written. Does not change the current directory. When the folder
    // is shared by a group (group-writable, or with a default ACL), clears the group's bits from
    // the process's umask, makes what this account made there before group-writable, and makes
    // the empty history databases so that SQLite gives their companions the group's rights too.
    static Result prepare(const Locations& locations);

    // Lays out folder from shipped: files missing from folder are copied. When the shipped
    // folder has changed since the last lay-out (the stamp records each file's size, time and
    // hash), a shipped file that changed replaces the user's copy if the user never edited it;
    // an edited copy is kept and the new version is put beside it as "<name>.新版本" (listed in
    // *newVersions); an edited dazi.ini (the user's settings) is kept with nothing beside it, so
    // that only the settings a user wrote stand before the machine's. Files that are not
    // shipped are never touched. Returns an empty string or the reason.
    static QString layOut(const QString& shipped, const QString& folder,
                          QStringList* newVersions = nullptr);
};

}  // namespace dazi
