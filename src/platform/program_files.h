// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace dazi {

// The files and folders of the program folder, by their paths relative to it (the program folder
// is the current directory while the program runs). Every name the program reads or writes there
// is spelled here and nowhere else.
namespace program_files {

// The practice text shipped with the program; its presence also marks a folder as a program
// folder.
inline constexpr char kDefaultText[] = "default.txt";
// The text a practice run types: a copy of the chosen one.
inline constexpr char kPracticeText[] = "yangwen.txt";
// The Wubi code table of the hints, and the words the weak-character drill is made from.
inline constexpr char kHintTable[] = "wbhelp.txt";
inline constexpr char kDrillWords[] = "wbwords.txt";
// The pinyin of the common characters and words, for the course's pinyin lessons.
inline constexpr char kPinyinTable[] = "pinyin.txt";
// The user's practice history (SQLite).
inline constexpr char kPracticeHistory[] = "practice.sqlite";
// The account's settings (the teacher's computer name, the room); a lay-out replaces it only
// while the user never edited it.
inline constexpr char kSettings[] = "dazi.ini";
inline constexpr char kHelp[] = "help.chm";
// The texts to choose from; a chosen text must come from a folder directly inside the program
// folder.
inline constexpr char kTextFolder[] = "qvsource";

// The teacher's sample of the test, as it is sent to the students.
inline constexpr char kTestSample[] = "fayang.txt";
// The summary of a test's score files, and the batch files written beside it.
inline constexpr char kSummary[] = "name.txt";
inline constexpr char kClearBat[] = "clear.bat";
inline constexpr char kCjBat[] = "cj.bat";
// The score log's snapshots and the result history; the students' score files below them.
inline constexpr char kResultFolder[] = "qv30cj";
inline constexpr char kScoreFolder[] = "qv30cj/cj";
inline constexpr char kResultHistory[] = "qv30cj/results.sqlite";
// The teacher machine's own identity for the school's results server, made once beside the
// history: every teacher machine of a school has the same computer name.
inline constexpr char kMachineId[] = "qv30cj/machine-id";

// The student's sign-in record and the sample as received from the teacher.
inline constexpr char kSignInRecord[] = "denglu.txt";
inline constexpr char kReceivedSample[] = "shouyang.txt";

// The teacher machine's address a student last fetched a sample from, after finding it on the
// local network: one line, the teacher's name (capital letters), a tab, the address.
inline constexpr char kLastTeacher[] = "jiaoshiji.txt";

// Records which shipped files the folder was last laid out from.
inline constexpr char kShippedStamp[] = ".dazi-shipped";

}  // namespace program_files

// A name above as a QString, for the file functions.
inline QString programFile(const char* name) {
    return QString::fromLatin1(name);
}

// What became of a text chosen in a file dialog.
enum class ChosenText {
    Taken,            // copied; the program folder is current again
    NotInTextFolder,  // not in a folder directly inside the program folder, or not copied
    FolderNotLeft,    // copied, but the program folder could not be made current again
};

// Copies a text chosen in a file dialog to copyName in the program folder. The chosen file's
// folder becomes current, as the file dialog always left it, and must lie directly inside the
// program folder (its parent holds the default text); once the text is copied, the program folder
// is current again. When the text is refused, the chosen file's folder stays current.
ChosenText takeChosenText(const QString& chosenPath, const char* copyName);

}  // namespace dazi
