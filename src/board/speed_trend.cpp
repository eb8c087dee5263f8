// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/speed_trend.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

#include "board/chart_frame.h"

namespace dazi::board {

namespace {

// Lays out several series of speeds on a shared time and speed axis, then paints the result.
// layoutSpeedTrend first finds the fastest point inside the span, because the scale fixes the plot
// and every position is worked out from the plot. Date labels, lines and legend entries follow.
// paintSpeedTrend only draws what the TrendDrawing holds, so the two can run at different times
// and on any painter that suits the measured device.
constexpr qreal kGap = 6;
constexpr int kMostTicks = 8;
constexpr qreal kDot = 3;  // half a point's side

}  // namespace

TrendDrawing layoutSpeedTrend(const QString& title, const std::vector<TrendSeries>& series,
                              const QDateTime& from, const QDateTime& to, const QRectF& area,
                              const QFont& font, QPaintDevice* device) {
    TrendDrawing drawing;
    drawing.area = area;
    const ChartHeading heading = layoutChartHeading(title, area, font, device);
    drawing.font = heading.font;
    drawing.titleFont = heading.titleFont;
    drawing.title = heading.title;
    const QFontMetricsF& metrics = heading.metrics;
    const qreal line = heading.line;

    // At least one second, since xOf divides by it: a span with equal ends puts its points at the
    // left edge.
    const qint64 span = std::max<qint64>(1, from.secsTo(to));
    // Both ends count as inside. The scale and the lines use this same test, so a point left out
    // of the drawing cannot stretch the speed axis.
    const auto inSpan = [&](const TrendPoint& point) {
        return point.when >= from && point.when <= to;
    };
    double fastest = 0;
    bool anyPoint = false;
    for (const TrendSeries& one : series) {
        for (const TrendPoint& point : one.points) {
            if (inSpan(point)) {
                fastest = std::max(fastest, point.charsPerMinute);
                anyPoint = true;
            }
        }
    }
    const ChartScale scale =
        layoutChartScale(static_cast<qint64>(std::ceil(fastest)), kMostTicks, metrics);
    const qint64 top = scale.top;

    // The legend takes one line under the dates.
    drawing.plot = layoutChartPlot(area, drawing.title.box.bottom() + kGap + line / 2,
                                   area.bottom() - kGap - 2 * line - kGap, scale);
    const QRectF& plot = drawing.plot;
    drawing.speedTicks = layoutChartTicks(scale, area, plot, line);

    const auto xOf = [&](const QDateTime& when) {
        return plot.left() +
               plot.width() * static_cast<qreal>(from.secsTo(when)) / static_cast<qreal>(span);
    };
    // Painter coordinates grow downwards, so the height is taken away from the bottom edge: speed
    // 0 lies on the base line and the scale's top on the upper edge.
    const auto yOf = [&](double speed) {
        return plot.bottom() - plot.height() * speed / static_cast<qreal>(top);
    };

    // Dates a whole number of days (of weeks, past a week) apart, as many as fit side by side.
    const QString format = QStringLiteral("MM-dd");
    // Every date is measured as the same sample text, so the step does not depend on which dates
    // come up.
    const qreal labelWidth = metrics.horizontalAdvance(QStringLiteral("00-00")) + kGap;
    const qint64 days = std::max<qint64>(1, from.date().daysTo(to.date()));
    const qint64 fit = std::max<qint64>(1, static_cast<qint64>(plot.width() / labelWidth));
    // Divides rounding up, so that the labels do not outnumber the places by more than the one at
    // the far end: 30 days with room for 8 gives a step of 4.
    qint64 every = std::max<qint64>(1, (days + fit - 1) / fit);
    if (every > 1) {
        // Any step over one day is rounded up to whole weeks, so the labels fall on the same
        // weekday: 4 becomes 7, and 8 becomes 14.
        every = (every + 6) / 7 * 7;
    }
    const QDate firstDay = from.toLocalTime().date();
    for (qint64 day = 0; day <= days; day += every) {
        const QDateTime when(firstDay.addDays(day), QTime(0, 0));
        // The labels stand at midnight. A span that starts during the day has its first midnight
        // before the start, and that one is skipped.
        if (when < from || when > to) {
            continue;
        }
        const QString text = when.toString(format);
        const qreal width = metrics.horizontalAdvance(text);
        // A label near either end is shifted to stay inside the area, and the inner max keeps the
        // bounds in order when the area is narrower than the label.
        const qreal left = std::clamp(xOf(when) - width / 2, area.left(),
                                      std::max(area.left(), area.right() - width));
        // Shifting can push a label towards its neighbour; the later one then gives way.
        if (!drawing.dateLabels.empty() && left < drawing.dateLabels.back().box.right() + kGap) {
            continue;
        }
        drawing.dateLabels.push_back({QRectF(left, plot.bottom() + kGap / 2, width, line), text});
    }

    qreal legendLeft = plot.left();
    const qreal legendTop = plot.bottom() + kGap + line + kGap / 2;
    for (const TrendSeries& one : series) {
        TrendLine drawn;
        drawn.color = one.color;
        drawn.dashed = one.dashed;
        for (const TrendPoint& point : one.points) {
            if (inSpan(point)) {
                drawn.points.emplace_back(xOf(point.when), yOf(point.charsPerMinute));
            }
        }
        // A series without points in the span adds no line but still gets its legend entry below,
        // so lines and legend cannot be matched by index.
        if (!drawn.points.empty()) {
            drawing.lines.push_back(std::move(drawn));
        }
        const qreal width = metrics.horizontalAdvance(one.name);
        TrendLegend legend;
        // A flat strip two text lines long, centred on the height of its name. The painting uses
        // its ends and middle for a sample stroke.
        legend.swatch = QRectF(legendLeft, legendTop + line / 2 - 1, 2 * line, 2);
        legend.text = {QRectF(legend.swatch.right() + kGap / 2, legendTop, width, line), one.name};
        legend.color = one.color;
        legend.dashed = one.dashed;
        // Each entry starts where the one before it ended, so the legend runs on in a single row
        // and does not wrap.
        legendLeft = legend.text.box.right() + 2 * kGap;
        drawing.legend.push_back(legend);
    }
    if (!anyPoint) {
        drawing.empty = HistogramText{plot, QStringLiteral("暂无速度")};
    }
    return drawing;
}

void paintSpeedTrend(QPainter& painter, const TrendDrawing& drawing,
                     const HistogramColors& colors) {
    painter.save();
    paintChartFrame(painter, drawing.area, drawing.titleFont, drawing.title, drawing.font,
                    drawing.speedTicks, drawing.plot, colors);
    paintChartRule(painter, drawing.plot, drawing.plot.bottom(), colors.text);
    for (const HistogramText& label : drawing.dateLabels) {
        painter.drawText(label.box, Qt::AlignCenter | Qt::TextSingleLine, label.text);
    }
    // Turned on only after the frame, base line and dates are drawn; it smooths the slanting lines
    // that follow.
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const TrendLine& line : drawing.lines) {
        QPen pen(line.color, 2);
        pen.setStyle(line.dashed ? Qt::DashLine : Qt::SolidLine);
        painter.setPen(pen);
        // One point makes no line, but the loop below still marks it with its square.
        if (line.points.size() > 1) {
            painter.drawPolyline(line.points.data(), static_cast<int>(line.points.size()));
        }
        for (const QPointF& point : line.points) {
            painter.fillRect(QRectF(point.x() - kDot, point.y() - kDot, 2 * kDot, 2 * kDot),
                             line.color);
        }
    }
    for (const TrendLegend& legend : drawing.legend) {
        QPen pen(legend.color, 2);
        pen.setStyle(legend.dashed ? Qt::DashLine : Qt::SolidLine);
        painter.setPen(pen);
        painter.drawLine(QPointF(legend.swatch.left(), legend.swatch.center().y()),
                         QPointF(legend.swatch.right(), legend.swatch.center().y()));
        // The pen goes back to the text colour for the name, and the next entry sets its own
        // colour again.
        painter.setPen(colors.text);
        painter.drawText(legend.text.box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         legend.text.text);
    }
    if (drawing.empty) {
        painter.setPen(colors.text);
        painter.drawText(drawing.empty->box, Qt::AlignCenter | Qt::TextSingleLine,
                         drawing.empty->text);
    }
    painter.restore();
}

}  // namespace dazi::board
