// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QRectF>
#include <QString>
#include <vector>

#include "board/speed_histogram.h"

class QPaintDevice;
class QPainter;

namespace dazi::board {

// What the hand-drawn charts (the histogram and the speed trend) lay out and paint alike: the
// title across the top in bold, and left of the plot a scale from 0 in round steps with a grid
// line across the plot at each.

struct ChartHeading {
    QFont font;
    QFont titleFont;
    QFontMetricsF metrics;  // of `font`, for the device drawn on
    qreal line = 0;         // a line of `font`
    HistogramText title;
};
// `font` measured for `device` (the screen when null), and the title at the top of `area`.
ChartHeading layoutChartHeading(const QString& title, const QRectF& area, const QFont& font,
                                QPaintDevice* device);

struct ChartScale {
    qint64 top = 1;              // the value at the plot's top
    std::vector<QString> ticks;  // 0 and each step up to `top`
    qreal width = 0;             // of the widest tick
};
// Steps of 1, 2 or 5 times a power of ten, at most `mostTicks` of them up to `most`.
ChartScale layoutChartScale(qint64 most, int mostTicks, const QFontMetricsF& metrics);

// The plot from `top` to `bottom` of `area`, right of the scale.
QRectF layoutChartPlot(const QRectF& area, qreal top, qreal bottom, const ChartScale& scale);
// The scale's ticks left of the plot, 0 at its bottom.
std::vector<HistogramText> layoutChartTicks(const ChartScale& scale, const QRectF& area,
                                            const QRectF& plot, qreal line);

// The background, the title and the ticks with their grid lines; the painter is left with the
// text's pen and `font`.
void paintChartFrame(QPainter& painter, const QRectF& area, const QFont& titleFont,
                     const HistogramText& title, const QFont& font,
                     const std::vector<HistogramText>& ticks, const QRectF& plot,
                     const HistogramColors& colors);
// A line across the plot at `y`.
void paintChartRule(QPainter& painter, const QRectF& plot, qreal y, const QColor& color);

}  // namespace dazi::board
