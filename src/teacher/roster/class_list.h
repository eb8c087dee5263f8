// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <vector>

#include "results/class_list_entry.h"

namespace dazi::teacher {

struct ClassListReading {
    // In the order of the file, each student once.
    std::vector<results::ClassListEntry> entries;
    // Empty when the file was read; otherwise what is wrong with it, in Chinese, naming the file.
    QString error;
    // The reading was called off (ClassListReadControl::cancel): no list, and nothing to say.
    bool cancelled = false;

    bool ok() const { return error.isEmpty(); }
};

// The bounds of a class list, each named in the message that refuses a file beyond it. A list
// of a few hundred students is a few kilobytes: these are far above any real one, and keep a file
// that only poses as a list from costing the console time, memory and the history's disk.
//
// The largest file read.
inline constexpr qint64 kMaxClassListFileBytes = 16 * 1024 * 1024;
// The most students a list may hold: a file with more rows is not a class list.
inline constexpr int kMaxClassListRows = 10'000;
// The longest cell of any column, in characters.
inline constexpr int kMaxClassListCellCharacters = 4096;
// The longest name or class, in characters: far longer than any real one.
inline constexpr int kMaxClassListNameCharacters = 64;

// Shared between the thread that reads a list and the one that waits for it.
struct ClassListReadControl {
    // Set by the waiting thread: the reading stops at its next step.
    std::atomic<bool> cancel{false};
    // How far the reading is, from 0 to 1000.
    std::atomic<int> permille{0};
    // A count of the elementary steps spent on merged cells and on the rows they fill; it grows
    // with the number of merged ranges and rows, never with their area.
    std::atomic<qint64> mergeSteps{0};
};

// Reads a class list: an Excel workbook (.xlsx, told by its contents, not its name; the first
// visible sheet) or a CSV file in UTF-8 (with or without a byte-order mark), UTF-16 with a
// byte-order mark, or else GBK. The first row that is not blank is the header: it must have a
// column for the name (姓名, 名字, name, …) and one for the class (班级, 班, class, …), in any
// order; other columns are ignored. Blank rows are skipped; a row with a name and no class, or a
// class and no name, is an error naming its row. Names and classes are trimmed of blanks at either
// end and kept as text, whatever they begin with. A file beyond one of the bounds above is
// refused with the bound named; a cell beyond its bound is found while the file is unpacked,
// before it is read whole. Given a control, the reading tells its progress there and stops soon
// after it is cancelled.
ClassListReading readClassList(const QString& path, ClassListReadControl* control = nullptr);

// The CSV part of readClassList, for bytes already read; fileName is only for the messages.
ClassListReading readClassListCsv(const QByteArray& bytes, const QString& fileName,
                                  ClassListReadControl* control = nullptr);

}  // namespace dazi::teacher
