// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include "board/export.h"

namespace dazi::board {

// A table of the exports as a printable A4 sheet: the title, the lines under it (wrapped to the
// page) and the table, captions first, its columns as wide as the class sheet makes them; a row
// that does not fit goes on to the next page. False with a message in *error when the file
// cannot be written.
bool writeTablePdf(const QString& path, const QString& title, const QStringList& lines,
                   const ExportTable& table, QString* error);

}  // namespace dazi::board
