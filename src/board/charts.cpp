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
#include "board/speed_histogram.h"
#include "platform/files.h"
#include "platform/gbk.h"

namespace dazi::board {

namespace {

QFont sheetFont(int pointSize, bool bold = false) {
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Zen Hei"),
                      QStringLiteral("WenQuanYi Zen Hei Mono")});
    font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}

}  // namespace

QChart* makeSpeedHistoryChart(const QString& student, const QList<results::SpeedInTest>& speeds) {
    auto* chart = new QChart;
    chart->setTitle(QStringLiteral("%1 历次测试的速度（字符/分钟）").arg(student));
    chart->legend()->hide();
    chart->setAnimationOptions(QChart::NoAnimation);
    auto* series = new QLineSeries;
    series->setPointsVisible(true);
    qint32 fastest = 0;
    for (const results::SpeedInTest& speed : speeds) {
        series->append(static_cast<qreal>(speed.started.toMSecsSinceEpoch()), speed.charsPerMinute);
        fastest = std::max(fastest, speed.charsPerMinute);
    }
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
    if (figures.withFigures > 0) {
        text += QStringLiteral("；最快 %1（%2 字符/分钟）")
                    .arg(fromGbk(figures.fastestName))
                    .arg(figures.fastestCharsPerMinute);
    }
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
    // QPdfWriter says nothing when a write fails: it writes into a new file whose device is
    // checked at the end, and which takes the old file's place only when it is whole.
    ReplacementFile file(path);
    if (!file.open(error)) {
        return false;
    }
    QPdfWriter writer(&file.device());
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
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
    auto line = [&](const QString& text, const QFont& font) {
        painter.setFont(font);
        const QRect box =
            painter.boundingRect(QRect(0, y, width, page.height()), Qt::TextWordWrap, text);
        painter.drawText(box, Qt::TextWordWrap, text);
        y = box.bottom() + painter.fontMetrics().height() / 3;
    };
    line(title, sheetFont(16, true));
    line(classFiguresText(classFigures(students)), sheetFont(11));

    {
        const QRectF target(0, y, width, width / 2.0);
        paintSpeedHistogram(
            painter, layoutSpeedHistogram(speedHistogram(students), target, sheetFont(9), &writer),
            printedHistogramColors());
        y = static_cast<int>(target.bottom()) + 20;
    }

    // One line per student; the columns are the first nine of the exports (the unread line goes
    // into the state), led by the student's number where the class list has numbers.
    const bool numbers = std::any_of(students.begin(), students.end(), [](const BoardStudent& s) {
        return !s.listedNumber.isEmpty();
    });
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
            fields[8] = QStringLiteral("无法识别：") + fields[9];
        }
        rows.append(sheetFields(fields));
    }
    const QFont cellFont = sheetFont(8);
    painter.setFont(sheetFont(8, true));
    const QList<int> widths = classSheetColumnWidths(painter.fontMetrics(), rows, columns, width);
    painter.setFont(cellFont);
    const int lineHeight = painter.fontMetrics().height();
    constexpr int kGap = 4;
    auto row = [&](const QStringList& fields, bool bold) {
        painter.setFont(bold ? sheetFont(8, true) : cellFont);
        // A text wider than its column wraps within it: nothing is cut off.
        int height = lineHeight;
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
    };
    bool first = true;
    for (const QStringList& fields : rows) {
        row(fields, first);
        first = false;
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

QList<int> classSheetColumnWidths(const QFontMetrics& metrics, const QList<QStringList>& rows,
                                  int columns, int width) {
    constexpr int kGap = 4;
    QList<int> needed(columns, 0);
    for (const QStringList& fields : rows) {
        for (int c = 0; c < columns; ++c) {
            needed[c] = std::max(needed[c], metrics.horizontalAdvance(fields.value(c)) + kGap + 2);
        }
    }
    const int total = std::accumulate(needed.begin(), needed.end(), 0);
    QList<int> widths = needed;
    if (total <= width) {
        // Room to spare goes to every column alike.
        const int extra = (width - total) / columns;
        for (int& w : widths) {
            w += extra;
        }
        return widths;
    }
    // Too wide: the columns that need more than an even share give up the difference, each in
    // proportion, and their text wraps.
    const int share = width / columns;
    int narrow = 0;
    int wide = 0;
    for (const int w : needed) {
        (w <= share ? narrow : wide) += w;
    }
    const int room = std::max(width - narrow, 0);
    for (int& w : widths) {
        if (w > share) {
            w = std::max(share,
                         static_cast<int>(static_cast<qint64>(w) * room / std::max(wide, 1)));
        }
    }
    return widths;
}

}  // namespace dazi::board
