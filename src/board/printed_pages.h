// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QList>
#include <QPageLayout>
#include <QString>
#include <QStringList>
#include <functional>

class QPainter;
class QPdfWriter;

namespace dazi::board {

// What the program prints (the class sheet, the sheets of a table and the term reports) is
// written as A4 PDF pages at 150 dots per inch, in one family of fonts.

// The printed pages' font: a CJK family the school machines have, then the next ones where it
// is missing.
QFont printedFont(int pointSize, bool bold = false);

struct PrintedPages {
    QString title;  // the PDF's own title
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    qreal marginMillimeters = 15;  // on every side
};

// Writes the PDF file `path`, whose pages `draw` paints with the painter and the writer (for a
// new page); the painter's viewport is the page inside its margins. False with a message in
// *error when the file cannot be written; a file of that name is then left as it was.
bool writePrintedPdf(const QString& path, const PrintedPages& pages,
                     const std::function<void(QPainter&, QPdfWriter&)>& draw, QString* error);

// Rows of cells in columns of `widths`, from `y` on down the page, the first row (the captions)
// in bold; a row that does not fit under the last goes on to the next page. Returns the height
// under the last row.
int paintWrappedRows(QPainter& painter, QPdfWriter& writer, const QList<QStringList>& rows,
                     const QList<int>& widths, const QFont& font, int y);

}  // namespace dazi::board
