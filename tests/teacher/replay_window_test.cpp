// SPDX-License-Identifier: GPL-3.0-or-later
// The replay of a student's test as the teacher sees it: the flagged reports become marks at
// their seconds, a newer log of the same student keeps the place, playing at 4× moves on four
// times the time that passed, and the window shows the rows of the moment, moves the replay where
// the time bar is clicked and names the marks' reasons.
#include <QApplication>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

#include "fakes.h"
#include "platform/gbk.h"
#include "teacher/trust/replay_window.h"
#include "typing/typing_model.h"

using namespace dazi;
using teacher::ReplayWindow;
using teacher::TestReplay;

namespace {

// A log of "中国" typed a character a second into row 1 of a page of two lines, from second 1,
// then 57 s of nothing: a minute in all.
QByteArray minuteLog() {
    TypingModel page(2);
    qint64 now = 0;
    page.setClock([&now] { return now; });
    page.setSampleLines({toGbk(QStringLiteral("中国")), "ab"});
    page.StartPage();
    now = 1000;
    page.RowChanged(1, QStringLiteral("中"));
    now = 2000;
    page.RowChanged(1, QStringLiteral("中果"));
    now = 3000;
    page.RowChanged(1, QStringLiteral("中"));
    page.RowChanged(1, QStringLiteral("中国"));
    now = 60'000;
    return page.typingLog();
}

results::PastReport reportAt(const QByteArray& key, qint32 seconds, quint32 flags,
                             const QString& reason) {
    results::PastReport report;
    report.key = key;
    results::ReportFigures figures;
    figures.elapsedSeconds = seconds;
    report.figures = figures;
    report.trust.checked = true;
    if (flags != 0) {
        report.trust.add(results::TrustFlag(flags), reason);
    }
    return report;
}

}  // namespace

class ReplayWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { services_ = std::make_unique<test::FakeServices>(); }
    void cleanup() { services_.reset(); }

    void flaggedReportsOfTheStudentBecomeMarks() {
        const QByteArray zhang = "zhang   ";
        const QList<results::PastReport> reports{
            reportAt(zhang, 30, 0, {}),
            reportAt("li      ", 30, results::kOtherAddress, QStringLiteral("李四的")),
            reportAt(zhang, 90, results::kInhumanPace, QStringLiteral("太快")),
            reportAt(zhang, 60, results::kOtherAddress, QStringLiteral("别处")),
        };
        const QList<TestReplay::FlagMark> marks = TestReplay::marksOf(reports, zhang);
        QCOMPARE(marks, (QList<TestReplay::FlagMark>{{60'000, QStringLiteral("别处")},
                                                     {90'000, QStringLiteral("太快")}}));
    }

    void playsAtItsSpeedAndKeepsThePlaceForANewerLog() {
        TestReplay replay;
        replay.show("zhang   ", QStringLiteral("张三"), minuteLog(), {});
        QVERIFY(replay.status().isEmpty());
        QCOMPARE(replay.durationMs(), 60'000);
        replay.setSpeed(4);
        QElapsedTimer clock;
        clock.start();
        replay.play();
        QTRY_VERIFY(replay.positionMs() >= 2000);
        replay.pause();
        const qint64 played = replay.positionMs();
        // Never ahead of four times the time that passed.
        QVERIFY(played <= 4 * clock.elapsed() + 4 * TestReplay::kStepMs);
        QCOMPARE(replay.replay()->page().rowText(1).isEmpty(), false);

        replay.show("zhang   ", QStringLiteral("张三"), minuteLog(), {});
        QCOMPARE(replay.positionMs(), played);
        replay.show("li      ", QStringLiteral("李四"), minuteLog(), {});
        QCOMPARE(replay.positionMs(), 0);
        replay.show("li      ", QStringLiteral("李四"), "not a log", {});
        QVERIFY(!replay.replay());
        QVERIFY(replay.status().startsWith(QStringLiteral("打字记录无法读取")));
    }

    void windowShowsTheMomentAndSeeksOnTheBar() {
        TestReplay replay;
        replay.show("zhang   ", QStringLiteral("张三：本次测试"), minuteLog(),
                    {{30'000, QStringLiteral("报告来自别处")}});
        ReplayWindow window(replay);
        window.resize(700, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.rowCount(), 2);
        QCOMPARE(window.sampleLabel(1)->text(), QStringLiteral("中国"));
        QVERIFY(window.typedLabel(1)->text().isEmpty());

        teacher::ReplayTimeBar* bar = window.timeBar();
        // Halfway: everything was typed by then.
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->xOf(30'000), bar->height() / 2));
        QVERIFY(qAbs(replay.positionMs() - 30'000) < 1000);
        QCOMPARE(window.typedLabel(1)->text(), QStringLiteral("中国"));
        QCOMPARE(window.markerLabel(1)->text(), QStringLiteral("    "));
        // At 2.5 s the wrong character was there, marked byte by byte: 果 (B9 FB) shares its
        // first byte with 国 (B9 FA).
        replay.seek(2500);
        QCOMPARE(window.typedLabel(1)->text(), QStringLiteral("中果"));
        QCOMPARE(window.markerLabel(1)->text(), QStringLiteral("   -"));

        // The flag's mark names its reason.
        QHelpEvent help(QEvent::ToolTip, QPoint(bar->xOf(30'000), 4),
                        bar->mapToGlobal(QPoint(bar->xOf(30'000), 4)));
        QApplication::sendEvent(bar, &help);
        QTRY_VERIFY(QToolTip::text().contains(QStringLiteral("报告来自别处")));

        window.speedButton(4)->click();
        QCOMPARE(replay.speed(), 4);
        window.playButton()->click();
        QVERIFY(replay.playing());
        QCOMPARE(window.playButton()->text(), QStringLiteral("暂停"));
        window.playButton()->click();
        QVERIFY(!replay.playing());

        replay.showNone("li      ", QStringLiteral("李四"), QStringLiteral("没有记录"));
        QCOMPARE(window.rowCount(), 0);
        QCOMPARE(window.statusLabel()->text(), QStringLiteral("没有记录"));
        QVERIFY(!window.playButton()->isEnabled());
    }

  private:
    std::unique_ptr<test::FakeServices> services_;
};

QTEST_MAIN(ReplayWindowTest)
#include "replay_window_test.moc"
