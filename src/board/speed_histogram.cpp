// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/speed_histogram.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QPalette>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "board/chart_frame.h"

namespace dazi::board {

namespace {

// Lays out a bar chart as plain rectangles and texts, then paints that drawing without measuring
// anything again. layoutSpeedHistogram turns the speed bins into a general BarChart, and
// layoutBarChart places the title, scale, bars and labels. The widget keeps its last drawing in
// drawing_, which paintEvent and the tooltip share. A change of histogram, size, font or palette
// drops it, and the next call to drawing() lays it out again.
constexpr qreal kGap = 6;         // between a label and what it labels
constexpr qreal kBarShare = 0.8;  // of its bin's width, the rest is the gap between bars
constexpr int kMostTicks = 10;
const QColor kBarColor(0x3c, 0x7d, 0xd0);

}  // namespace

// Both ends belong to the bin: bin 2 of width 20 reads "40-59". The product is taken in 64 bits so
// that a large bin number cannot overflow an int.
QString histogramBinText(const SpeedHistogram& histogram, int bin) {
    const qint64 from = static_cast<qint64>(bin) * histogram.width;
    return QStringLiteral("%1-%2").arg(from).arg(from + histogram.width - 1);
}

HistogramDrawing layoutSpeedHistogram(const SpeedHistogram& histogram, const QRectF& area,
                                      const QFont& font, QPaintDevice* device) {
    BarChart chart;
    chart.title = QStringLiteral("速度分布（字符/分钟）");
    chart.counts = histogram.counts;
    for (int bin = 0; bin < static_cast<int>(histogram.counts.size()); ++bin) {
        chart.labels.push_back(histogramBinText(histogram, bin));
    }
    chart.emptyText = QStringLiteral("暂无速度");
    return layoutBarChart(chart, area, font, device);
}

HistogramDrawing layoutBarChart(const BarChart& chart, const QRectF& area, const QFont& font,
                                QPaintDevice* device) {
    HistogramDrawing drawing;
    drawing.area = area;
    const ChartHeading heading = layoutChartHeading(chart.title, area, font, device);
    drawing.font = heading.font;
    drawing.titleFont = heading.titleFont;
    drawing.title = heading.title;
    const QFontMetricsF& metrics = heading.metrics;
    const qreal line = heading.line;

    const auto bins = static_cast<int>(chart.counts.size());
    // A chart may come with fewer labels than counts; the bars without one get an empty text
    // instead of a read past the end.
    const auto labelOf = [&chart](int bin) {
        const auto index = static_cast<std::size_t>(bin);
        return index < chart.labels.size() ? chart.labels[index] : QString();
    };
    qint64 most = 0;
    for (const int count : chart.counts) {
        most = std::max<qint64>(most, count);
    }
    const ChartScale scale = layoutChartScale(most, kMostTicks, metrics);
    const qint64 top = scale.top;

    // Room under the title for the count over the tallest bar.
    drawing.plot = layoutChartPlot(area, drawing.title.box.bottom() + kGap / 2 + line,
                                   area.bottom() - kGap - line, scale);
    const QRectF& plot = drawing.plot;
    // The ticks are placed before the check for bins, so a chart without bars still has its axis.
    drawing.countTicks = layoutChartTicks(scale, area, plot, line);

    // Returning here also keeps the slot width below from being divided by zero.
    if (bins == 0) {
        drawing.empty = HistogramText{plot, chart.emptyText};
        return drawing;
    }
    const qreal slot = plot.width() / bins;
    const qreal barWidth = slot * kBarShare;
    qreal widestBin = 0;
    qreal widestCount = 0;
    for (int bin = 0; bin < bins; ++bin) {
        const int count = chart.counts[static_cast<std::size_t>(bin)];
        // Heights are shares of the scale's top, not of the tallest bar, so bars and grid lines
        // agree: with a top of 10 and a plot 200 high, a count of 4 is 80 high.
        const qreal height = plot.height() * count / static_cast<qreal>(top);
        // Half of the spare width goes on each side of the bar: a slot of 50 holds a bar of 40
        // with 5 left and right.
        drawing.bars.emplace_back(plot.left() + slot * bin + (slot - barWidth) / 2,
                                  plot.bottom() - height, barWidth, height);
        widestBin = std::max(widestBin, metrics.horizontalAdvance(labelOf(bin)));
        widestCount = std::max(widestCount, metrics.horizontalAdvance(QString::number(count)));
    }
    // The counts over the bars, when every one of them fits over its bar.
    if (widestCount <= slot) {
        for (int bin = 0; bin < bins; ++bin) {
            const int count = chart.counts[static_cast<std::size_t>(bin)];
            if (count == 0) {
                continue;
            }
            const QRectF& bar = drawing.bars[static_cast<std::size_t>(bin)];
            const QString text = QString::number(count);
            const qreal width = metrics.horizontalAdvance(text);
            drawing.barCounts.push_back(
                {QRectF(bar.center().x() - width / 2, bar.top() - line, width, line), text});
        }
    }
    // Every bin's speeds when they fit side by side, else every second, third… bin's, never
    // one cut short or laid over the next. A label kept inside the drawing at either end may be
    // pushed onto its neighbour in a very narrow window; it is then left out.
    if (slot <= 0) {
        return drawing;
    }
    // The step is rounded up until a label and its gap fit: a widest label of 44 plus 6 over slots
    // of 30 gives 1.67, so every second bin is labelled.
    const int every = std::max(1, static_cast<int>(std::ceil((widestBin + kGap) / slot)));
    for (int bin = 0; bin < bins; bin += every) {
        const QString text = labelOf(bin);
        const qreal width = metrics.horizontalAdvance(text);
        qreal left = plot.left() + slot * (bin + 0.5) - width / 2;
        // The inner max matters when the label is wider than the area: std::clamp needs an upper
        // bound that is not below the lower one. Such a label starts at the left edge.
        left = std::clamp(left, area.left(), std::max(area.left(), area.right() - width));
        // The comparison is with the last label placed, not the last one tried, so one that was
        // left out takes no room.
        if (!drawing.binLabels.empty() && left < drawing.binLabels.back().box.right() + kGap) {
            continue;
        }
        drawing.binLabels.push_back({QRectF(left, plot.bottom() + kGap / 2, width, line), text});
    }
    return drawing;
}

HistogramColors histogramColors(const QPalette& palette) {
    // A faint line: the text's colour a sixth of the way from the background's. Opaque, since
    // a translucent colour takes a slower path to fill.
    const QColor text = palette.color(QPalette::Text);
    const QColor background = palette.color(QPalette::Base);
    // Works on one colour channel in whole numbers: from 255 towards 0 the step is -42, which
    // gives 213.
    const auto mix = [](int from, int to) { return from + (to - from) / 6; };
    const QColor grid(mix(background.red(), text.red()), mix(background.green(), text.green()),
                      mix(background.blue(), text.blue()));
    return {background, text, grid, kBarColor};
}

HistogramColors printedHistogramColors() {
    return {Qt::white, Qt::black, QColor(0xd8, 0xd8, 0xd8), kBarColor};
}

void paintSpeedHistogram(QPainter& painter, const HistogramDrawing& drawing,
                         const HistogramColors& colors) {
    // The fonts, pens and other state set while painting are put back by the restore at the end,
    // so the caller can go on drawing on the same page.
    painter.save();
    paintChartFrame(painter, drawing.area, drawing.titleFont, drawing.title, drawing.font,
                    drawing.countTicks, drawing.plot, colors);
    for (const QRectF& bar : drawing.bars) {
        painter.fillRect(bar, colors.bar);
    }
    // Drawn after the bars, so that the base line lies over their lower edges.
    paintChartRule(painter, drawing.plot, drawing.plot.bottom(), colors.text);
    for (const auto* texts : {&drawing.barCounts, &drawing.binLabels}) {
        for (const HistogramText& text : *texts) {
            painter.drawText(text.box, Qt::AlignCenter | Qt::TextSingleLine, text.text);
        }
    }
    if (drawing.empty) {
        painter.drawText(drawing.empty->box, Qt::AlignCenter | Qt::TextSingleLine,
                         drawing.empty->text);
    }
    painter.restore();
}

SpeedHistogramView::SpeedHistogramView(QWidget* parent) : QWidget(parent) {
    // Qt no longer clears the background before paintEvent, so the painting has to cover the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("速度分布"));
}

void SpeedHistogramView::setHistogram(const SpeedHistogram& histogram) {
    // An equal histogram keeps the present drawing and asks for no repaint.
    if (histogram == histogram_) {
        return;
    }
    histogram_ = histogram;
    drawing_.reset();
    update();
}

// Lays out on first use and then returns the kept drawing. The reference holds only until drawing_
// is next reset, so callers should not keep it across a change or a resize.
const HistogramDrawing& SpeedHistogramView::drawing() const {
    if (!drawing_) {
        // Measured as the widget's own font metrics are: at the screen's logical resolution.
        drawing_ = layoutSpeedHistogram(histogram_, QRectF(rect()), font());
    }
    return *drawing_;
}

bool SpeedHistogramView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const HistogramDrawing& shown = drawing();
        const auto bins = static_cast<int>(shown.bars.size());
        if (bins > 0 && shown.plot.contains(help->pos())) {
            // The position is scaled to a bin number: 130 into a plot 300 wide with 6 bins gives
            // 2.6, so bin 2. The clamp covers the right edge, which contains() accepts and which
            // would otherwise give a bin one past the last.
            const int bin = std::clamp(
                static_cast<int>((help->pos().x() - shown.plot.left()) * bins / shown.plot.width()),
                0, bins - 1);
            QToolTip::showText(help->globalPos(),
                               QStringLiteral("%1 字符/分钟：%2 人")
                                   .arg(histogramBinText(histogram_, bin))
                                   .arg(histogram_.counts[static_cast<std::size_t>(bin)]),
                               this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QWidget::event(event);
}

void SpeedHistogramView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // The colours are not part of the kept drawing but are read from the palette at each paint.
    paintSpeedHistogram(painter, drawing(), histogramColors(palette()));
}

void SpeedHistogramView::resizeEvent(QResizeEvent* event) {
    // The layout was made for the old rectangle, so it goes before the next paint asks for it.
    drawing_.reset();
    QWidget::resizeEvent(event);
}

void SpeedHistogramView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        drawing_.reset();
        update();
    }
    QWidget::changeEvent(event);
}

}  // namespace dazi::board
