// SPDX-License-Identifier: GPL-3.0-or-later
// A replay plays back what was typed: a real typing page is typed into (keys, an input method's
// preedit and commits, a commit that runs on into the next row and pages on, the pager moved by
// hand, a refused paste, the window left and regained), its log is decoded and played, and at
// every chosen moment, and at the end, the replayed rows are those the page showed then.
#include <QApplication>
#include <QInputMethodEvent>
#include <QScrollBar>
#include <QTest>

#include "fakes.h"
#include "page_fixture.h"
#include "typing/typing_replay.h"

using namespace dazi;
using namespace dazi::test;

namespace {

// What the page shows at one moment.
struct Shown {
    qint64 atMs = 0;
    QStringList rows;
    QList<QByteArray> markers;
    QList<int> sampleLines;
    int pager = 0;
    qint32 correct = 0;
    int preedit = 0;
    bool away = false;

    bool operator==(const Shown&) const = default;
};

Shown shownBy(const TypingModel& page, qint64 atMs, int preedit, bool away) {
    Shown shown;
    shown.atMs = atMs;
    for (int k = 1; k <= page.RowCount(); ++k) {
        shown.rows.append(page.rowText(k));
        shown.markers.append(page.markerLine(k));
        shown.sampleLines.append(page.sampleLabelLine(k));
    }
    shown.pager = page.pagerPosition();
    shown.correct = page.CorrectTotal();
    shown.preedit = preedit;
    shown.away = away;
    return shown;
}

QString describe(const Shown& shown) {
    QStringList parts;
    for (qsizetype i = 0; i < shown.rows.size(); ++i) {
        parts.append(QStringLiteral("[%1|%2|L%3]")
                         .arg(shown.rows.at(i), QString::fromLatin1(shown.markers.at(i)))
                         .arg(shown.sampleLines.at(i)));
    }
    return QStringLiteral("@%1 pager %2 correct %3 preedit %4 away %5 %6")
        .arg(shown.atMs)
        .arg(shown.pager)
        .arg(shown.correct)
        .arg(shown.preedit)
        .arg(shown.away)
        .arg(parts.join(u' '));
}

void sendInputMethod(QWidget* box, const QString& commit, const QString& preedit = QString()) {
    QInputMethodEvent event(preedit, {});
    event.setCommitString(commit);
    QApplication::sendEvent(box, &event);
}

}  // namespace

class TypingReplayTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { services_ = std::make_unique<FakeServices>(); }
    void cleanup() { services_.reset(); }

    void replayShowsWhatWasTyped() {
        const QStringList text{QStringLiteral("中国人民"), QStringLiteral("abc def"),
                               QStringLiteral("第三行"), QStringLiteral("第四行文字"),
                               QStringLiteral("五")};
        QList<QByteArray> lines;
        for (const QString& line : text) {
            lines.append(toGbk(line));
        }
        auto host = makePage(3, lines);
        TypingPage* page = host->page;
        TypingModel* model = page->model();
        qint64 now = 5000;  // the page's clock; the log counts from its start
        model->setClock([&now] { return now; });
        host->window.show();
        QVERIFY(QTest::qWaitForWindowActive(&host->window));
        page->StartPage();
        const qint64 started = now;

        // The page as the typist saw it after each step, and the preedit and focus the test
        // sent, which the page's rows do not show.
        QList<Shown> seen;
        int preedit = 0;
        bool away = false;
        const auto after = [&](qint64 ms) {
            now += ms;
            return now;
        };
        const auto look = [&] { seen.append(shownBy(*model, now - started, preedit, away)); };

        QWidget* row1 = page->input(1);
        row1->setFocus();
        after(700);
        sendInputMethod(row1, QString(), QStringLiteral("kh"));
        preedit = 2;
        look();
        after(300);
        sendInputMethod(row1, QStringLiteral("中国"));
        preedit = 0;
        look();
        after(400);
        QTest::keyClick(row1, Qt::Key_X);  // a letter straight into the box, wrong
        look();
        after(250);
        QTest::keyClick(row1, Qt::Key_Backspace);
        look();
        after(900);
        // The last two characters complete row 1; the focus moves on to row 2.
        sendInputMethod(row1, QStringLiteral("人民"));
        look();
        after(1200);
        QTRY_COMPARE(QApplication::focusWidget(), page->input(2));
        QTest::keyClicks(page->input(2), QStringLiteral("abc dex"));
        look();
        after(150);
        QTest::keyClick(page->input(2), Qt::Key_Backspace);
        QTest::keyClick(page->input(2), Qt::Key_F);
        look();
        after(2000);
        model->countFocusLost();
        away = true;
        look();
        after(8000);
        model->countFocusRegained();
        away = false;
        look();
        after(500);
        QTRY_COMPARE(QApplication::focusWidget(), page->input(3));
        model->countRefusedPaste();
        // One commit finishes row 3, which pages on, and goes on into the row that takes over.
        sendInputMethod(page->input(3), QStringLiteral("第三行第四"), QStringLiteral("x"));
        preedit = 1;
        look();
        after(600);
        sendInputMethod(QApplication::focusWidget(), QStringLiteral("行"));
        preedit = 0;
        look();
        after(1000);
        // The typist looks back a line and returns.
        page->scrollBar()->setValue(1);
        look();
        after(1500);
        page->scrollBar()->setValue(2);
        look();
        after(2000);
        const QByteArray bytes = model->typingLog();
        look();

        QString why;
        const std::optional<typing::TypingLog> log = typing::TypingLog::decode(bytes, &why);
        QVERIFY2(log, qPrintable(why));
        QCOMPARE(log->durationMs, now - started);
        QVERIFY(!log->truncated);
        typing::TypingReplay replay(*log);
        const auto replayed = [&replay](qint64 atMs) {
            replay.seek(atMs);
            return shownBy(replay.page(), atMs, replay.preeditCharacters(), replay.away());
        };
        for (const Shown& expected : seen) {
            const Shown got = replayed(expected.atMs);
            QVERIFY2(got == expected, qPrintable(QStringLiteral("\nreplayed %1\nexpected %2")
                                                     .arg(describe(got), describe(expected))));
        }
        QCOMPARE(replay.misfit(), -1);
        QCOMPARE(replay.refusedPastes(), 1);
        // Back in time and forth again, in any order.
        for (const int i : {7, 2, 11, 0, 13, 5}) {
            QCOMPARE(replayed(seen.at(i).atMs), seen.at(i));
        }
        // At the end every line holds exactly what was typed into it.
        replay.seek(replay.durationMs());
        for (int i = 1; i <= model->LineCount(); ++i) {
            QCOMPARE(replay.page().TypedLine(i), model->TypedLine(i));
            QCOMPARE(replay.page().LineCorrect(i), model->LineCorrect(i));
        }
        QCOMPARE(fromGbk(replay.page().TypedLine(4)), QStringLiteral("第四行"));
        QCOMPARE(replay.page().TopLine(), 2);
        QCOMPARE(model->TopLine(), 2);
        // Before the first step the page is as it started.
        const Shown start = replayed(0);
        QCOMPARE(start.rows, QStringList(3, QString()));
        QCOMPARE(start.correct, 0);
    }

    // A log whose edit takes out more than its row holds (a log of another page, or made up)
    // stops the replay there instead of showing something that was never typed.
    void stopsAtAStepThatDoesNotFit() {
        typing::TypingLog log;
        log.rowCount = 2;
        log.lines = {"ab", "cd"};
        log.durationMs = 100;
        typing::TypingLogEvent typed;
        typed.kind = typing::TypingLogEvent::Kind::Edit;
        typed.row = 1;
        typed.atMs = 10;
        typed.inserted = "a";
        typing::TypingLogEvent impossible = typed;
        impossible.atMs = 20;
        impossible.value = 1;
        impossible.removed = 5;
        typing::TypingLogEvent later = typed;
        later.atMs = 30;
        log.events = {typed, impossible, later};
        typing::TypingReplay replay(log);
        replay.seek(100);
        QCOMPARE(replay.misfit(), 1);
        QCOMPARE(replay.page().rowText(1), QStringLiteral("a"));
        QCOMPARE(replay.stepsGiven(), 1);
    }

  private:
    std::unique_ptr<FakeServices> services_;
};

QTEST_MAIN(TypingReplayTest)
#include "replay_test.moc"
