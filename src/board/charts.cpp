// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/charts.h"

#include <QChart>
#include <QDateTimeAxis>
#include <QFileInfo>
#include <QLineSeries>
#include <QPainter>
#include <QPdfWriter>
#include <QValueAxis>
#include <algorithm>
#include <numeric>

#include "board/export.h"
#include "board/printed_pages.h"
#include "board/speed_histogram.h"
#include "platform/gbk.h"

namespace dazi::board {

// Turns results into what a teacher looks at: a chart of one student's speeds over time, a
// sentence of class figures, and a printed class sheet. The sheet puts the title, that sentence, a
// histogram and a table of students one below the other, handing a running y from each part to the
// next. Its column widths are measured over all the rows before the table is painted.
QChart* makeSpeedHistoryChart(const QString& student, const QList<results::SpeedInTest>& speeds) {
    auto* chart = new QChart;
    chart->setTitle(QStringLiteral("%1 历次测试的速度（字符/分钟）").arg(student));
    chart->legend()->hide();
    chart->setAnimationOptions(QChart::NoAnimation);
    auto* series = new QLineSeries;
    series->setPointsVisible(true);
    qint32 fastest = 0;
    for (const results::SpeedInTest& speed : speeds) {
        // The date axis reads x values as milliseconds since the epoch, so the points are given in
        // that unit.
        series->append(static_cast<qreal>(speed.started.toMSecsSinceEpoch()), speed.charsPerMinute);
        fastest = std::max(fastest, speed.charsPerMinute);
    }
    // The series and each axis must belong to the chart before attachAxis can join them, hence the
    // order here and below.
    chart->addSeries(series);
    auto* x = new QDateTimeAxis;
    x->setFormat(QStringLiteral("MM-dd HH:mm"));
    if (!speeds.isEmpty()) {
        // A single test still needs a span to draw in.
        x->setRange(speeds.constFirst().started.addSecs(-3600).toLocalTime(),
                    speeds.constLast().started.addSecs(3600).toLocalTime());
    }
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    auto* y = new QValueAxis;
    // A tenth of headroom above the fastest point, in whole numbers: 125 gives 137. The floor of
    // 10 keeps the axis from collapsing when there are no speeds or all are 0.
    y->setRange(0, std::max<qint32>(10, fastest + fastest / 10));
    y->setLabelFormat(QStringLiteral("%d"));
    y->setTruncateLabels(false);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    return chart;
}

QString classFiguresText(const ClassFigures& figures) {
    QString text = QStringLiteral("学生 %1 人；速度中位数 %2，平均 %3 字符/分钟")
                       .arg(figures.students)
                       .arg(figures.medianCharsPerMinute)
                       .arg(figures.meanCharsPerMinute, 0, 'f', 1);
    // The fastest student exists only if at least one report gave figures; the name is kept as GBK
    // bytes and is converted for display.
    if (figures.withFigures > 0) {
        text += QStringLiteral("；最快 %1（%2 字符/分钟）")
                    .arg(fromGbk(figures.fastestName))
                    .arg(figures.fastestCharsPerMinute);
    }
    // Students without figures are counted as the difference: 40 students with 38 read gives 2.
    if (figures.withFigures < figures.students) {
        text += QStringLiteral("；%1 人的报告无法识别").arg(figures.students - figures.withFigures);
    }
    if (figures.absent > 0) {
        text += QStringLiteral("；未到 %1 人").arg(figures.absent);
    }
    if (figures.unlisted > 0) {
        text += QStringLiteral("；名单外 %1 人").arg(figures.unlisted);
    }
    return text;
}

bool writeClassSheetPdf(const QString& path, const QString& title,
                        const std::vector<BoardStudent>& students, QString* error) {
    // Holds references to this call's arguments, so it may only run while writeClassSheetPdf is
    // still on the stack.
    const auto draw = [&](QPainter& painter, QPdfWriter& writer) {
        const QRect page = painter.viewport();
        const int width = page.width();
        int y = 0;
        // Writes one wrapped paragraph at y and moves y below it by a third of a line, so a long
        // title pushes down all that follows.
        auto line = [&](const QString& text, const QFont& font) {
            painter.setFont(font);
            const QRect box =
                painter.boundingRect(QRect(0, y, width, page.height()), Qt::TextWordWrap, text);
            painter.drawText(box, Qt::TextWordWrap, text);
            y = box.bottom() + painter.fontMetrics().height() / 3;
        };
        line(title, printedFont(16, true));
        line(classFiguresText(classFigures(students)), printedFont(11));

        {
            const QRectF target(0, y, width, width / 2.0);
            // The writer is passed as the device so that text is measured at the resolution of the
            // PDF, not of the screen.
            paintSpeedHistogram(
                painter,
                layoutSpeedHistogram(speedHistogram(students), target, printedFont(9), &writer),
                printedHistogramColors());
            y = static_cast<int>(target.bottom()) + 20;
        }

        // One line per student; the columns are the first nine of the exports (the unread line
        // goes into the state), led by the student's number where the class list has numbers.
        const bool numbers =
            std::any_of(students.begin(), students.end(),
                        [](const BoardStudent& s) { return !s.listedNumber.isEmpty(); });
        // Captions and students both go through this, so headings stay above their columns. The
        // number is the last export field and must be taken before the cut to nine; with numbers
        // the sheet has ten columns.
        const auto sheetFields = [numbers](QStringList fields) {
            const QString number = fields.last();
            fields = fields.mid(0, 9);
            if (numbers) {
                fields.prepend(number);
            }
            return fields;
        };
        const QStringList captions = sheetFields(exportCaptions());
        const int columns = static_cast<int>(captions.size());
        QList<QStringList> rows;
        rows.append(captions);
        for (const BoardStudent& student : exportOrder(students)) {
            QStringList fields = exportFields(student);
            if (!student.unreadLine.isEmpty()) {
                // Field 9 is beyond the cut made by sheetFields, so the unread line has to be
                // copied into field 8 first.
                fields[8] = QStringLiteral("无法识别：") + fields[9];
            }
            rows.append(sheetFields(fields));
        }
        // Set before measuring, because fontMetrics() follows the painter's current font.
        painter.setFont(printedFont(8, true));
        const QList<int> widths =
            classSheetColumnWidths(painter.fontMetrics(), rows, columns, width);
        paintWrappedRows(painter, writer, rows, widths, printedFont(8), y);
    };
    return writePrintedPdf(path, {title}, draw, error);
}

// Gives each column the width of its longest text when everything fits, and shrinks only the wide
// columns when it does not. `columns` must be above 0, since both branches divide by it.
QList<int> classSheetColumnWidths(const QFontMetrics& metrics, const QList<QStringList>& rows,
                                  int columns, int width) {
    constexpr int kGap = 4;
    QList<int> needed(columns, 0);
    for (const QStringList& fields : rows) {
        for (int c = 0; c < columns; ++c) {
            // value() yields an empty string past the end, so a row with fewer fields is allowed.
            needed[c] = std::max(needed[c], metrics.horizontalAdvance(fields.value(c)) + kGap + 2);
        }
    }
    const int total = std::accumulate(needed.begin(), needed.end(), 0);
    QList<int> widths = needed;
    if (total <= width) {
        // Room to spare goes to every column alike.
        const int extra = (width - total) / columns;
        // The division drops a remainder of fewer than `columns` units, which stays unused at the
        // right.
        for (int& w : widths) {
            w += extra;
        }
        return widths;
    }
    // Too wide: the columns that need more than an even share give up the difference, each in
    // proportion, and their text wraps.
    const int share = width / columns;
    // Sums of the columns within the even share and of those above it. Needs of 50, 50 and 300 in
    // a width of 300 have a share of 100, so narrow is 100, wide is 300 and the room left for the
    // wide column is 200.
    int narrow = 0;
    int wide = 0;
    for (const int w : needed) {
        (w <= share ? narrow : wide) += w;
    }
    const int room = std::max(width - narrow, 0);
    for (int& w : widths) {
        if (w > share) {
            // The product is taken in 64 bits because two widths in device units can overflow 32.
            // A wide column is never cut below the even share.
            w = std::max(share,
                         static_cast<int>(static_cast<qint64>(w) * room / std::max(wide, 1)));
        }
    }
    return widths;
}

}  // namespace dazi::board
