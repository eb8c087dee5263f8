// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/table_sheet.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>

#include "board/charts.h"
#include "platform/files.h"

namespace dazi::board {

namespace {

QFont tableFont(int pointSize, bool bold = false) {
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Zen Hei"),
                      QStringLiteral("WenQuanYi Zen Hei Mono")});
    font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}

}  // namespace

bool writeTablePdf(const QString& path, const QString& title, const QStringList& lines,
                   const ExportTable& table, QString* error) {
    // As the class sheet: written into a new file that takes the old one's place only when whole.
    ReplacementFile file(path);
    if (!file.open(error)) {
        return false;
    }
    QPdfWriter writer(&file.device());
    writer.setPageSize(QPageSize(QPageSize::A4));
    // Many columns: the page lies on its side.
    writer.setPageOrientation(QPageLayout::Landscape);
    writer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
    writer.setResolution(150);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("dazi"));
    QPainter painter;
    if (!painter.begin(&writer)) {
        const QString message = file.fail(QStringLiteral("无法写入 PDF 文件"));
        if (error) {
            *error = message;
        }
        return false;
    }
    const QRect page = painter.viewport();
    const int width = page.width();
    int y = 0;
    const auto paragraph = [&](const QString& text, const QFont& font) {
        painter.setFont(font);
        const QRect box =
            painter.boundingRect(QRect(0, y, width, page.height()), Qt::TextWordWrap, text);
        if (y > 0 && box.bottom() > page.height()) {
            writer.newPage();
            y = 0;
        }
        painter.drawText(QRect(0, y, width, box.height()), Qt::TextWordWrap, text);
        y += box.height() + painter.fontMetrics().height() / 3;
    };
    paragraph(title, tableFont(16, true));
    for (const QString& text : lines) {
        paragraph(text, tableFont(10));
    }
    y += 10;

    const int columns = static_cast<int>(table.captions.size());
    QList<QStringList> rows;
    rows.append(table.captions);
    rows.append(table.rows);
    painter.setFont(tableFont(8, true));
    const QList<int> widths = classSheetColumnWidths(painter.fontMetrics(), rows, columns, width);
    constexpr int kGap = 4;
    bool captions = true;
    for (const QStringList& fields : rows) {
        painter.setFont(tableFont(8, captions));
        int height = painter.fontMetrics().height();
        for (int c = 0; c < columns; ++c) {
            const QRect box =
                painter.boundingRect(QRect(0, 0, widths[c] - kGap, page.height()),
                                     Qt::AlignLeft | Qt::TextWrapAnywhere, fields.value(c));
            height = std::max(height, box.height());
        }
        height += 4;
        if (y + height > page.height()) {
            writer.newPage();
            y = 0;
        }
        int x = 0;
        for (int c = 0; c < columns; ++c) {
            painter.drawText(QRect(x, y, widths[c] - kGap, height),
                             Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWrapAnywhere,
                             fields.value(c));
            x += widths[c];
        }
        y += height;
        captions = false;
    }
    if (!painter.end()) {
        const QString message = file.fail(QStringLiteral("无法写入 PDF 文件"));
        if (error) {
            *error = message;
        }
        return false;
    }
    return file.commit(error);
}

}  // namespace dazi::board
