// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/chart_frame.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace dazi::board {

namespace {

// Lays out and paints the parts that charts share: a bold title, a scale of round values, the plot
// rectangle and its grid. The layout functions only compute boxes and strings; nothing is drawn
// until the paint functions run. The scale has to come before the plot, since its label width sets
// the plot's left edge, and the ticks need both.
constexpr qreal kGap = 6;  // between a label and what it labels

QFontMetricsF measured(const QFont& font, QPaintDevice* device) {
    return device ? QFontMetricsF(font, device) : QFontMetricsF(font);
}

QFont boldOf(QFont font) {
    font.setBold(true);
    return font;
}

}  // namespace

ChartHeading layoutChartHeading(const QString& title, const QRectF& area, const QFont& font,
                                QPaintDevice* device) {
    ChartHeading heading{font, boldOf(font), measured(font, device), 0, {}};
    heading.line = heading.metrics.height();
    const QFontMetricsF titleMetrics = measured(heading.titleFont, device);
    heading.title.text = title;
    heading.title.box =
        QRectF(area.left(), area.top() + kGap / 2, area.width(), titleMetrics.height());
    return heading;
}

// Tries 1, 2, 5, 10, 20, 50 and so on, and keeps the first step that covers `most` in no more than
// `mostTicks` steps, rounding up. For 230 and 5 ticks, 20 needs 12 steps but 50 needs 5, so the
// step is 50 and the top 250. `mostTicks` must be at least 1, as a positive `most` needs at least
// one step of whatever size.
ChartScale layoutChartScale(qint64 most, int mostTicks, const QFontMetricsF& metrics) {
    qint64 step = 0;
    for (qint64 magnitude = 1; step == 0; magnitude *= 10) {
        for (const qint64 factor : {1, 2, 5}) {
            if ((most + factor * magnitude - 1) / (factor * magnitude) <= mostTicks) {
                step = factor * magnitude;
                break;
            }
        }
    }
    ChartScale scale;
    // At least one step even when `most` is 0, so there are two or more ticks and layoutChartTicks
    // can divide by their number less one.
    scale.top = std::max<qint64>(1, (most + step - 1) / step) * step;
    for (qint64 value = 0; value <= scale.top; value += step) {
        scale.ticks.push_back(QString::number(value));
        scale.width = std::max(scale.width, metrics.horizontalAdvance(scale.ticks.back()));
    }
    return scale;
}

QRectF layoutChartPlot(const QRectF& area, qreal top, qreal bottom, const ChartScale& scale) {
    const qreal left = area.left() + kGap + scale.width + kGap;
    const qreal right = area.right() - 2 * kGap;
    // An area too small for the scale gives an empty plot, not one of negative size.
    return QRectF(QPointF(left, top), QPointF(std::max(left, right), std::max(top, bottom)));
}

std::vector<HistogramText> layoutChartTicks(const ChartScale& scale, const QRectF& area,
                                            const QRectF& plot, qreal line) {
    std::vector<HistogramText> ticks;
    for (std::size_t tick = 0; tick < scale.ticks.size(); ++tick) {
        const qreal y = plot.bottom() - plot.height() * static_cast<qreal>(tick) /
                                            static_cast<qreal>(scale.ticks.size() - 1);
        // Each box is centred on its tick's height, and paintChartFrame takes the grid line's y
        // back from that centre.
        ticks.push_back(
            {QRectF(area.left() + kGap, y - line / 2, scale.width, line), scale.ticks[tick]});
    }
    return ticks;
}

void paintChartFrame(QPainter& painter, const QRectF& area, const QFont& titleFont,
                     const HistogramText& title, const QFont& font,
                     const std::vector<HistogramText>& ticks, const QRectF& plot,
                     const HistogramColors& colors) {
    painter.fillRect(area, colors.background);
    painter.setPen(colors.text);
    painter.setFont(titleFont);
    painter.drawText(title.box, Qt::AlignCenter | Qt::TextSingleLine, title.text);
    painter.setFont(font);
    for (const HistogramText& tick : ticks) {
        paintChartRule(painter, plot, tick.box.center().y(), colors.grid);
        painter.drawText(tick.box, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                         tick.text);
    }
}

void paintChartRule(QPainter& painter, const QRectF& plot, qreal y, const QColor& color) {
    // A filled strip one pixel high: the raster engine fills a solid rectangle far faster than
    // it strokes a line.
    painter.fillRect(QRectF(plot.left(), std::round(y), plot.width(), 1), color);
}

}  // namespace dazi::board
