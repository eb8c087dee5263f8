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
        QString folder;  // absolute path of the folder that was chosen
        QString error;   // a Chinese message naming the folder and the reason, when !ok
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
    // and checks that it can be written. Does not change the current directory.
    static Result prepare(const Locations& locations);

    // Lays out folder from shipped: files missing from folder are copied; when the shipped
    // folder has changed since the last lay-out (the stamp differs), every shipped file that
    // differs is replaced, except dazi.ini, which is only ever added (the user's settings).
    // Files that are not shipped are never touched. Returns an empty string or the reason.
    static QString layOut(const QString& shipped, const QString& folder);
};

}  // namespace dazi
