// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

#include "board/speed_histogram.h"

class QPaintDevice;
class QPainter;

namespace dazi::board {

// Speeds over a span of days, several series on one time axis (a student's tests, the class's
// median, the weekly practice), drawn by hand as the histogram is and for the same reasons: it
// is laid out apart from the painting, so that the screen and paper draw one picture and tests
// can read where everything went.

struct TrendPoint {
    QDateTime when;
    double charsPerMinute = 0;
};

struct TrendSeries {
    QString name;  // in the legend
    QColor color;
    bool dashed = false;
    std::vector<TrendPoint> points;  // oldest first
};

struct TrendLine {
    QColor color;
    bool dashed = false;
    std::vector<QPointF> points;
};

struct TrendLegend {
    HistogramText text;
    QRectF swatch;
    QColor color;
    bool dashed = false;
};

struct TrendDrawing {
    QRectF area;
    QFont font;
    QFont titleFont;
    HistogramText title;
    QRectF plot;
    std::vector<HistogramText> speedTicks;  // left of the plot, a grid line at each
    std::vector<HistogramText> dateLabels;  // under the plot, as many as fit
    std::vector<TrendLine> lines;           // one per series that has points
    std::vector<TrendLegend> legend;        // one per series, under the dates
    std::optional<HistogramText> empty;     // in place of the lines when no series has a point
};

// The series laid out in `area` from `from` to `to` with `font`, measured for `device` (the
// screen when null). Points outside the span are left out.
TrendDrawing layoutSpeedTrend(const QString& title, const std::vector<TrendSeries>& series,
                              const QDateTime& from, const QDateTime& to, const QRectF& area,
                              const QFont& font, QPaintDevice* device = nullptr);
void paintSpeedTrend(QPainter& painter, const TrendDrawing& drawing, const HistogramColors& colors);

}  // namespace dazi::board
