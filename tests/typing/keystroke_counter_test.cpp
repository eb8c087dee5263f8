// SPDX-License-Identifier: GPL-3.0-or-later
// The keystroke counts from the events a page sees: keys typed straight into a box, input
// methods that show their keys to the program and those that do not, deletions, pauses and the
// window's focus. And the same counting reached through a real typing page.
#include <QApplication>
#include <QInputMethodEvent>
#include <QTest>

#include "fakes.h"
#include "page_fixture.h"
#include "typing/keystroke_counter.h"

using namespace dazi;
using dazi::typing::KeystrokeCounter;
using dazi::typing::KeystrokeCounts;

Q_DECLARE_METATYPE(dazi::typing::KeystrokeCounts)

namespace {

// Runs a script of events on a counter whose clock starts at 0. Steps, separated by blanks:
//   k        a key press the program saw
//   p:TEXT   the input method's preedit is now TEXT ("_" stands for a blank)
//   p:       the preedit emptied
//   c:TEXT   the input method commits TEXT
//   r:TEXT   TEXT typed straight into a box
//   d:N      N characters deleted
//   x        the program throws the preedit away
//   P R      a refused paste, a refused commit
//   out in   the window loses, regains the focus
//   @N       N ms pass
KeystrokeCounts runScript(const QString& script) {
    KeystrokeCounter counter;
    qint64 now = 0;
    counter.start(now);
    for (const QString& step : script.split(u' ', Qt::SkipEmptyParts)) {
        const QString arg = step.mid(2).replace(u'_', u' ');
        if (step == u"k") {
            counter.keyPressed(now);
        } else if (step.startsWith(u"p:")) {
            counter.preeditChanged(arg, now);
        } else if (step.startsWith(u"c:")) {
            counter.committed(arg, true, now);
        } else if (step.startsWith(u"r:")) {
            counter.committed(arg, false, now);
        } else if (step.startsWith(u"d:")) {
            counter.deleted(arg.toLongLong(), now);
        } else if (step == u"x") {
            counter.preeditDiscarded(now);
        } else if (step == u"P") {
            counter.pasteRefused(now);
        } else if (step == u"R") {
            counter.commitRefused(now);
        } else if (step == u"out") {
            counter.focusLost(now);
        } else if (step == u"in") {
            counter.focusRegained(now);
        } else if (step.startsWith(u'@')) {
            now += step.mid(1).toLongLong();
        } else {
            qFatal("unknown step %s", qPrintable(step));
        }
    }
    return counter.counts(now);
}

}  // namespace

class KeystrokeCounterTest : public QObject {
    Q_OBJECT

  private slots:
    // keys, committed, taken back, input-method commits, largest commit.
    void keysAndCharacters_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QList<qint64>>("expected");
        using L = QList<qint64>;
        QTest::newRow("raw keys") << "k r:a k r:b k r:c" << L{3, 3, 0, 0, 0};
        // fcitx5 and ibus under X: the program sees each key before the input method answers.
        QTest::newRow("wubi, keys seen, auto commit at the fourth letter")
            << "k p:a k p:aa k p:aaa k c:工 p:" << L{4, 1, 0, 1, 1};
        QTest::newRow("wubi, keys seen ahead of the input method")
            << "k k k k p:a p:aa p:aaa c:工 p:" << L{4, 1, 0, 1, 1};
        // An input method that the program sees nothing of but its preedit and commits.
        QTest::newRow("wubi, keys unseen")
            << "p:a @80 p:aa @80 p:aaa @80 c:工 p:" << L{4, 1, 0, 1, 1};
        QTest::newRow("wubi, short code chosen with space, unseen")
            << "p:g @80 @80 c:一" << L{2, 1, 0, 1, 1};
        // A fifth letter commits the full code and begins the next one.
        QTest::newRow("wubi fifth letter, one event, unseen")
            << "p:w @80 p:wq @80 p:wqv @80 p:wqvb @80 c:你 p:w" << L{5, 1, 0, 1, 1};
        QTest::newRow("wubi fifth letter, two events, unseen")
            << "p:w @80 p:wq @80 p:wqv @80 p:wqvb @80 c:你 @5 p:w" << L{5, 1, 0, 1, 1};
        QTest::newRow("wubi fifth letter, keys seen")
            << "k p:w k p:wq k p:wqv k p:wqvb k c:你 p:w" << L{5, 1, 0, 1, 1};
        QTest::newRow("a new code long after a commit is a key of its own")
            << "p:w @80 c:人 @200 p:w" << L{3, 1, 0, 1, 1};
        // Pinyin: the separators and the candidate shown in the preedit are no keys.
        QTest::newRow("pinyin, unseen") << "p:n @80 p:ni @80 p:ni_h @80 p:ni_ha @80 "
                                           "p:ni_hao @80 c:你好 p:"
                                        << L{6, 2, 0, 1, 2};
        QTest::newRow("pinyin with the candidate in the preedit")
            << "p:y @80 p:yi @80 p:银h @80 p:银ha @80 p:银hang @80 c:银行" << L{7, 2, 0, 1, 2};
        QTest::newRow("pinyin, keys seen")
            << "k p:y k p:yi k p:yi'h k p:yi'ha k c:以后" << L{5, 2, 0, 1, 2};
        QTest::newRow("backspace in the input method, unseen")
            << "p:a @80 p:ab @80 p:a @80 p:ak @80 c:基" << L{5, 1, 0, 1, 1};
        QTest::newRow("a thrown-away preedit is no key") << "p:a @80 p:ab x" << L{2, 0, 0, 0, 0};
        QTest::newRow("punctuation from the input method") << "c:， @80 c:。" << L{2, 2, 0, 2, 1};
        QTest::newRow("largest commit") << "c:你好 @80 c:中华人民 @80 c:了" << L{3, 7, 0, 3, 4};
        QTest::newRow("surrogate pair is one character") << "c:𠀀" << L{1, 1, 0, 1, 1};
        QTest::newRow("deletions") << "k r:a k r:b k d:1 k r:c" << L{4, 3, 1, 0, 0};
        QTest::newRow("selection replaced") << "k r:ab k d:2 r:x" << L{2, 3, 2, 0, 0};
        // A key the box handled itself is used up: it explains no later preedit.
        QTest::newRow("a used key explains no later preedit")
            << "k d:1 @80 p:a" << L{2, 0, 1, 0, 0};
        QTest::newRow("refused commit counts no character") << "p:a @80 R" << L{1, 0, 0, 0, 0};
    }
    void keysAndCharacters() {
        QFETCH(QString, script);
        QFETCH(QList<qint64>, expected);
        const KeystrokeCounts counts = runScript(script);
        const QList<qint64> actual{counts.keysPressed, counts.charactersCommitted,
                                   counts.charactersTakenBack, counts.imeCommits,
                                   counts.largestCommit};
        QCOMPARE(actual, expected);
    }

    // pause, focus losses, ms away, refused pastes, refused commits, elapsed.
    void timesAndRefusals_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QList<qint64>>("expected");
        using L = QList<qint64>;
        QTest::newRow("nothing typed: the whole time is one pause")
            << "@1500" << L{1500, 0, 0, 0, 0, 1500};
        QTest::newRow("longest pause between keys")
            << "@100 k @3000 k r:a @200" << L{3000, 0, 0, 0, 0, 3300};
        QTest::newRow("a pause still running counts")
            << "k @100 k @4000" << L{4000, 0, 0, 0, 0, 4100};
        QTest::newRow("preedit steps are typing")
            << "p:a @900 p:ab @900 c:工 @10" << L{900, 0, 0, 0, 0, 1810};
        QTest::newRow("focus away twice")
            << "out @5000 in @100 out @300" << L{5400, 2, 5300, 0, 0, 5400};
        QTest::newRow("a second loss while away is the same loss")
            << "out @100 out @100 in" << L{200, 1, 200, 0, 0, 200};
        QTest::newRow("refusals") << "P @10 P R" << L{10, 0, 0, 2, 1, 10};
    }
    void timesAndRefusals() {
        QFETCH(QString, script);
        QFETCH(QList<qint64>, expected);
        const KeystrokeCounts counts = runScript(script);
        const QList<qint64> actual{counts.longestPauseMs, counts.focusLosses,    counts.msAway,
                                   counts.refusedPastes,  counts.refusedCommits, counts.elapsedMs};
        QCOMPARE(actual, expected);
    }

    void derivedFigures_data() {
        QTest::addColumn<qint64>("keys");
        QTest::addColumn<qint64>("characters");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<double>("perSecond");
        QTest::addColumn<double>("perCharacter");
        QTest::newRow("wubi pace") << qint64(10) << qint64(4) << qint64(4000) << 2.5 << 2.5;
        QTest::newRow("no time yet") << qint64(3) << qint64(1) << qint64(0) << 0.0 << 3.0;
        QTest::newRow("no character yet") << qint64(3) << qint64(0) << qint64(1000) << 3.0 << 0.0;
    }
    void derivedFigures() {
        QFETCH(qint64, keys);
        QFETCH(qint64, characters);
        QFETCH(qint64, elapsedMs);
        QFETCH(double, perSecond);
        QFETCH(double, perCharacter);
        KeystrokeCounts counts;
        counts.keysPressed = keys;
        counts.charactersCommitted = characters;
        counts.elapsedMs = elapsedMs;
        QCOMPARE(typing::keysPerSecond(counts), perSecond);
        QCOMPARE(typing::keysPerCharacter(counts), perCharacter);
    }

    // The page feeds its counter from what its boxes get: key events, input-method events, edits
    // and refused commits, with the page's clock.
    void pageCountsWhatItsBoxesGet() {
        test::FakeServices services;
        auto host = test::makePage(3, test::numberedLines(5));
        qint64 now = 1000;
        TypingModel* model = host->page->model();
        model->setClock([&now] { return now; });
        host->window.show();
        host->page->StartPage();
        QLineEdit* box = host->page->input(1);
        QTest::mouseClick(box, Qt::LeftButton);

        // Two keys straight into the box, one taken back.
        QTest::keyClick(box, 'L');
        now += 100;
        QTest::keyClick(box, 'x');
        now += 100;
        QTest::keyClick(box, Qt::Key_Backspace);
        now += 2000;
        // An input method composes "ab" and commits one character in one event.
        auto send = [box](const QString& commit, const QString& preedit) {
            QInputMethodEvent event(preedit, {});
            event.setCommitString(commit);
            QApplication::sendEvent(box, &event);
        };
        send(QString(), QStringLiteral("a"));
        now += 100;
        send(QString(), QStringLiteral("ab"));
        now += 100;
        send(QStringLiteral("1"), QString());
        now += 100;
        // A commit too long to have been composed.
        send(QStringLiteral("一二三四五六七八九十一二三"), QString());

        const KeystrokeCounts counts = model->keystrokeCounts();
        QCOMPARE(counts.keysPressed, 6);
        QCOMPARE(counts.charactersCommitted, 3);
        QCOMPARE(counts.charactersTakenBack, 1);
        QCOMPARE(counts.imeCommits, 1);
        QCOMPARE(counts.refusedCommits, 1);
        QCOMPARE(counts.longestPauseMs, 2000);
        QCOMPARE(counts.elapsedMs, 2500);
        QCOMPARE(host->page->input(1)->text(), QStringLiteral("L1"));

        // Starting the page again starts the counts afresh.
        host->page->StartPage();
        QCOMPARE(model->keystrokeCounts().keysPressed, 0);
    }
};

QTEST_MAIN(KeystrokeCounterTest)
#include "keystroke_counter_test.moc"
