// SPDX-License-Identifier: GPL-3.0-or-later
// Where the speed across a span of days puts its points, ticks and dates.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include "board/speed_trend.h"

using namespace dazi::board;

namespace {

// Checks the geometry of two charts, the speed trend over a span of days and the bar chart,
// without looking at pixels. The layout functions turn data, an area and a font into a drawing of
// points, boxes and texts, and the tests compare these with positions worked out by hand. Painting
// is a separate step that takes the finished drawing, and one test runs it once. The span from
// kFrom to kTo is 121 days in local time, shared by the tests that do not choose their own end.
const QDateTime kFrom(QDate(2026, 9, 1), QTime(0, 0));
const QDateTime kTo(QDate(2026, 12, 31), QTime(0, 0));
const QRectF kArea(0, 0, 800, 300);

// Only the name and the points matter to these tests, so the other members have the same values in
// every series.
TrendSeries series(const QString& name, const std::vector<TrendPoint>& points) {
    return TrendSeries{name, Qt::blue, false, points};
}

}  // namespace

class SpeedTrendTest : public QObject {
    Q_OBJECT

  private slots:
    void pointsFallOnTheirDayAndSpeed();
    void datesNeverOverlap_data();
    void datesNeverOverlap();
    void sayHowItIsWithoutPoints();
    void barsCarryTheirOwnLabels();
};

void SpeedTrendTest::pointsFallOnTheirDayAndSpeed() {
    // The points are chosen so that their places are easy to work out: start, middle and end of
    // the span at 0, half of 190 and 190. The two at 500 lie one day outside it.
    const TrendDrawing drawing = layoutSpeedTrend(
        QStringLiteral("速度"),
        {series(QStringLiteral("测试"), {{kFrom, 0},
                                         {kFrom.addSecs(kFrom.secsTo(kTo) / 2), 95},
                                         {kTo, 190},
                                         {kTo.addDays(1), 500},  // after the span
                                         {kFrom.addDays(-1), 500}}),
         series(QStringLiteral("练习"), {})},
        kFrom, kTo, kArea, QFont());
    QVERIFY(!drawing.empty);
    // The empty series has no line, but keeps its place in the legend.
    QCOMPARE(drawing.lines.size(), 1u);
    QCOMPARE(drawing.legend.size(), 2u);
    const std::vector<QPointF>& points = drawing.lines[0].points;
    // Three of the five points remain; those before and after the span are dropped, not moved to
    // its edge.
    QCOMPARE(points.size(), 3u);
    const QRectF& plot = drawing.plot;
    QCOMPARE(points[0], plot.bottomLeft());
    QCOMPARE(points[1].x(), plot.center().x());
    QCOMPARE(points[2].x(), plot.right());
    // The top tick is a round speed at or above the fastest point in the span.
    const qreal top = drawing.speedTicks.back().text.toDouble();
    // The upper limit shows that the dropped points at 500 do not stretch the scale either.
    QVERIFY(top >= 190 && top < 250);
    // The y axis points down, so a speed is measured upwards from the bottom. With a top tick of
    // 200, the point at 190 would lie 95% of the height above it.
    QCOMPARE(points[2].y(), plot.bottom() - plot.height() * 190 / top);
    QVERIFY(kArea.contains(drawing.legend.back().text.box));

    QImage image(kArea.size().toSize(), QImage::Format_RGB32);
    // Declared after the image, so it is destroyed first; a painter must not outlive the device it
    // paints on.
    QPainter painter(&image);
    // Nothing in the image is compared. This only shows that the drawing can be painted to the
    // end.
    paintSpeedTrend(painter, drawing, printedHistogramColors());
}

void SpeedTrendTest::datesNeverOverlap_data() {
    QTest::addColumn<int>("days");
    QTest::addColumn<int>("width");
    // The rows run from roomy to crowded: 7 days on 800 pixels leave at most about 114 for each
    // day, while 365 days on 150 leave less than half a pixel, so most days cannot have a label.
    QTest::newRow("a week, wide") << 7 << 800;
    QTest::newRow("a term, wide") << 140 << 800;
    QTest::newRow("a term, narrow") << 140 << 200;
    QTest::newRow("a year, narrow") << 365 << 150;
}

void SpeedTrendTest::datesNeverOverlap() {
    QFETCH(int, days);
    QFETCH(int, width);
    const QRectF area(0, 0, width, 200);
    const TrendDrawing drawing = layoutSpeedTrend(
        QStringLiteral("速度"), {series(QStringLiteral("测试"), {{kFrom.addDays(1), 80}})}, kFrom,
        kFrom.addDays(days), area, QFont());
    // Guards the call to front() below, which is undefined on an empty list.
    QVERIFY(!drawing.dateLabels.empty());
    QCOMPARE(drawing.dateLabels.front().text, QStringLiteral("09-01"));
    for (std::size_t i = 0; i < drawing.dateLabels.size(); ++i) {
        QVERIFY(area.contains(drawing.dateLabels[i].box));
        if (i > 0) {
            // Strictly greater, so labels that merely touch fail too. It also requires the labels
            // to be stored from left to right.
            QVERIFY(drawing.dateLabels[i].box.left() > drawing.dateLabels[i - 1].box.right());
        }
    }
}

void SpeedTrendTest::sayHowItIsWithoutPoints() {
    const TrendDrawing drawing = layoutSpeedTrend(
        QStringLiteral("速度"), {series(QStringLiteral("测试"), {})}, kFrom, kTo, kArea, QFont());
    // Must hold before the text is read through it on the next line; QVERIFY leaves the test when
    // it fails.
    QVERIFY(drawing.empty);
    QCOMPARE(drawing.empty->text, QStringLiteral("暂无速度"));
    QVERIFY(drawing.lines.empty());
}

void SpeedTrendTest::barsCarryTheirOwnLabels() {
    BarChart chart;
    chart.title = QStringLiteral("每周练习");
    chart.counts = {12, 0, 30};
    chart.labels = {QStringLiteral("08-31"), QStringLiteral("09-07"), QStringLiteral("09-14")};
    const HistogramDrawing drawing = layoutBarChart(chart, kArea, QFont());
    QCOMPARE(drawing.title.text, QStringLiteral("每周练习"));
    QCOMPARE(drawing.bars.size(), 3u);
    // A count of zero keeps its bar, with no height, so the bars still match the labels by index.
    QCOMPARE(drawing.bars[1].height(), 0.0);
    QVERIFY(drawing.bars[2].height() > drawing.bars[0].height());
    QCOMPARE(drawing.binLabels.size(), 3u);
    QCOMPARE(drawing.binLabels[1].text, QStringLiteral("09-07"));
    // Each count over its bar; none over an empty one.
    QCOMPARE(drawing.barCounts.size(), 2u);
    // This list skips the empty bar, so its index is not the bar's: entry 1 belongs to the third
    // bar, with 30.
    QCOMPARE(drawing.barCounts[1].text, QStringLiteral("30"));

    chart.counts.clear();
    chart.labels.clear();
    // With no counts left, the chart's own text is shown in place of the bars.
    chart.emptyText = QStringLiteral("没有练习");
    QCOMPARE(layoutBarChart(chart, kArea, QFont()).empty->text, QStringLiteral("没有练习"));
}

QTEST_MAIN(SpeedTrendTest)
#include "speed_trend_test.moc"
