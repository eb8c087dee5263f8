// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "board/class_board.h"

class QPaintDevice;
class QPainter;
class QPalette;

namespace dazi::board {

// The histogram of the class's speeds is drawn by hand, not by a chart library: it is redrawn
// while the reports come in and on every test picked in the history, and a chart lays out each
// axis label as a rich-text document on every change, which cost several milliseconds a time.
// Where everything goes is worked out apart from the painting, so that the board and the class
// sheet draw the same picture and tests can read it.

struct HistogramText {
    QRectF box;
    QString text;
};

struct HistogramDrawing {
    QRectF area;
    QFont font;
    QFont titleFont;
    HistogramText title;
    QRectF plot;                            // the bars stand on its bottom edge
    std::vector<QRectF> bars;               // one per bin, no height for an empty one
    std::vector<HistogramText> countTicks;  // the counts left of the plot, a grid line at each
    std::vector<HistogramText> barCounts;   // each bar's count above it, when all of them fit
    std::vector<HistogramText> binLabels;   // the bins' speeds under the bars, as many as fit
    std::optional<HistogramText> empty;     // in place of bars when no student has a speed
};

struct HistogramColors {
    QColor background;
    QColor text;
    QColor grid;
    QColor bar;
};

// Bars of counts with a label under each, laid out as the speed histogram is: the histogram
// itself, and other counts drawn the same way (the minutes of each week of a term report).
struct BarChart {
    QString title;
    std::vector<int> counts;
    std::vector<QString> labels;  // one per bar
    QString emptyText;            // in place of bars when there are none
};
HistogramDrawing layoutBarChart(const BarChart& chart, const QRectF& area, const QFont& font,
                                QPaintDevice* device = nullptr);

// The histogram laid out in `area` with `font`, measured for `device` (the screen when null).
HistogramDrawing layoutSpeedHistogram(const SpeedHistogram& histogram, const QRectF& area,
                                      const QFont& font, QPaintDevice* device = nullptr);
// The screen's colours, and black on white for paper whatever the screen's colours are.
HistogramColors histogramColors(const QPalette& palette);
HistogramColors printedHistogramColors();
void paintSpeedHistogram(QPainter& painter, const HistogramDrawing& drawing,
                         const HistogramColors& colors);
// "from-to" of a bin, in characters per minute.
QString histogramBinText(const SpeedHistogram& histogram, int bin);

// The histogram on the board: a new histogram repaints it only when a bar changed.
class SpeedHistogramView final : public QWidget {
    Q_OBJECT

  public:
    explicit SpeedHistogramView(QWidget* parent = nullptr);

    const SpeedHistogram& histogram() const { return histogram_; }
    void setHistogram(const SpeedHistogram& histogram);
    // What is drawn at the view's present size.
    const HistogramDrawing& drawing() const;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    SpeedHistogram histogram_;
    mutable std::optional<HistogramDrawing> drawing_;
};

}  // namespace dazi::board
