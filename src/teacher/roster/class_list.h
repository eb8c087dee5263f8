#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "results/class_list_entry.h"

namespace dazi::teacher {

struct ClassListReading {
    // In the order of the file, each student once.
    std::vector<results::ClassListEntry> entries;
    // Empty when the file was read; otherwise what is wrong with it, in Chinese, naming the file.
    QString error;

    bool ok() const { return error.isEmpty(); }
};

// The most students a list may hold: a file with more rows is not a class list.
inline constexpr int kMaxClassListRows = 10'000;

// Reads a class list: an Excel workbook (.xlsx, told by its contents, not its name; the first
// visible sheet) or a CSV file in UTF-8 (with or without a byte-order mark), UTF-16 with a
// byte-order mark, or else GBK. The first row that is not blank is the header: it must have a
// column for the name (姓名, 名字, name, …) and one for the class (班级, 班, class, …), in any
// order; other columns are ignored. Blank rows are skipped; a row with a name and no class, or a
// class and no name, is an error naming its row. Names and classes are trimmed of blanks at either
// end and kept as text, whatever they begin with.
ClassListReading readClassList(const QString& path);

// The CSV part of readClassList, for bytes already read; fileName is only for the messages.
ClassListReading readClassListCsv(const QByteArray& bytes, const QString& fileName);

}  // namespace dazi::teacher
