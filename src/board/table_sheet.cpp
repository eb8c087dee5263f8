// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/table_sheet.h"

#include <QPainter>
#include <QPdfWriter>

#include "board/charts.h"
#include "board/printed_pages.h"

namespace dazi::board {

// Writes a title, some lines of text and a wrapped table to a PDF. The draw callback runs inside
// writePrintedPdf and keeps one position, y, which each paragraph moves down and the table then
// starts from. The result and any error text come from writePrintedPdf.
bool writeTablePdf(const QString& path, const QString& title, const QStringList& lines,
                   const ExportTable& table, QString* error) {
    const auto draw = [&](QPainter& painter, QPdfWriter& writer) {
        const QRect page = painter.viewport();
        const int width = page.width();
        int y = 0;
        const auto paragraph = [&](const QString& text, const QFont& font) {
            painter.setFont(font);
            const QRect box =
                painter.boundingRect(QRect(0, y, width, page.height()), Qt::TextWordWrap, text);
            // The test of y keeps a paragraph taller than a page from leaving an empty page before
            // it.
            if (y > 0 && box.bottom() > page.height()) {
                writer.newPage();
                y = 0;
            }
            // Uses y afresh, as it may have gone back to 0 since the box was measured.
            painter.drawText(QRect(0, y, width, box.height()), Qt::TextWordWrap, text);
            y += box.height() + painter.fontMetrics().height() / 3;
        };
        paragraph(title, printedFont(16, true));
        for (const QString& text : lines) {
            paragraph(text, printedFont(10));
        }
        y += 10;

        const int columns = static_cast<int>(table.captions.size());
        QList<QStringList> rows;
        // The captions go in as the first row, so they count towards the column widths too.
        rows.append(table.captions);
        rows.append(table.rows);
        painter.setFont(printedFont(8, true));
        const QList<int> widths =
            classSheetColumnWidths(painter.fontMetrics(), rows, columns, width);
        paintWrappedRows(painter, writer, rows, widths, printedFont(8), y);
    };
    // Many columns: the page lies on its side.
    return writePrintedPdf(path, {title, QPageLayout::Landscape, 12}, draw, error);
}

}  // namespace dazi::board
