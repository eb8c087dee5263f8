// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/printed_pages.h"

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>

#include "platform/files.h"

namespace dazi::board {

// Writes A4 PDFs and lays out wrapped tables on them. The caller's draw function paints between
// the painter's begin and end, and the new file is committed only after that. Table rows are
// measured first and then drawn with the same font and widths, and the returned height lets a
// caller go on below them.
QFont printedFont(int pointSize, bool bold) {
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Zen Hei"),
                      QStringLiteral("WenQuanYi Zen Hei Mono")});
    font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}

bool writePrintedPdf(const QString& path, const PrintedPages& pages,
                     const std::function<void(QPainter&, QPdfWriter&)>& draw, QString* error) {
    // QPdfWriter says nothing when a write fails: it writes into a new file whose device is
    // checked at the end, and which takes the old file's place only when it is whole.
    ReplacementFile file(path);
    if (!file.open(error)) {
        return false;
    }
    // Declared after the file so that it is destroyed first, while the device it writes to still
    // exists.
    QPdfWriter writer(&file.device());
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageOrientation(pages.orientation);
    const qreal margin = pages.marginMillimeters;
    writer.setPageMargins(QMarginsF(margin, margin, margin, margin), QPageLayout::Millimeter);
    writer.setResolution(150);
    writer.setTitle(pages.title);
    writer.setCreator(QStringLiteral("dazi"));
    QPainter painter;
    const auto failed = [&] {
        const QString message = file.fail(QStringLiteral("无法写入 PDF 文件"));
        if (error) {
            *error = message;
        }
        return false;
    };
    if (!painter.begin(&writer)) {
        return failed();
    }
    draw(painter, writer);
    // Ending the painter finishes the PDF, so it must come before the commit.
    if (!painter.end()) {
        return failed();
    }
    return file.commit(error);
}

int paintWrappedRows(QPainter& painter, QPdfWriter& writer, const QList<QStringList>& rows,
                     const QList<int>& widths, const QFont& font, int y) {
    const int pageHeight = painter.viewport().height();
    const auto columns = static_cast<int>(widths.size());
    QFont bold = font;
    bold.setBold(true);
    constexpr int kGap = 4;
    bool captions = true;
    for (const QStringList& fields : rows) {
        // Set before measuring, since the metrics and the wrapping below depend on the painter's
        // font.
        painter.setFont(captions ? bold : font);
        // A text wider than its column wraps within it: nothing is cut off.
        int height = painter.fontMetrics().height();
        for (int c = 0; c < columns; ++c) {
            // Same width and wrapping as in the drawing below, or the height would not fit the
            // text. A row with too few fields yields empty texts.
            const QRect box =
                painter.boundingRect(QRect(0, 0, widths[c] - kGap, pageHeight),
                                     Qt::AlignLeft | Qt::TextWrapAnywhere, fields.value(c));
            height = std::max(height, box.height());
        }
        height += 4;
        // On a page 1000 high, a row of 34 at y 966 still fits; at 967 it opens a new page and
        // starts at 0.
        if (y + height > pageHeight) {
            writer.newPage();
            y = 0;
        }
        int x = 0;
        for (int c = 0; c < columns; ++c) {
            painter.drawText(QRect(x, y, widths[c] - kGap, height),
                             Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWrapAnywhere,
                             fields.value(c));
            // Steps by the full width, so widths 100 and 60 give boxes at 0 to 96 and 100 to 156.
            x += widths[c];
        }
        y += height;
        captions = false;
    }
    return y;
}

}  // namespace dazi::board
