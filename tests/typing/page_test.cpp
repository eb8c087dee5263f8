// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "fakes.h"
#include "page_fixture.h"

using namespace dazi;
using namespace dazi::test;

namespace {

const QString kGuard = QStringLiteral("禁止粘贴");

// Types text into row k as key presses, after clicking the box like a user.
void typeInto(TypingPage* page, int k, const QString& text) {
    QTest::mouseClick(page->input(k), Qt::LeftButton);
    typeKeys(page->input(k), text);
}

// What an input method sends: a commit, a preedit, or both.
void sendInputMethod(QWidget* box, const QString& commit, const QString& preedit = QString()) {
    QInputMethodEvent event(preedit, {});
    event.setCommitString(commit);
    QApplication::sendEvent(box, &event);
}

QList<QByteArray> gbkLines(const QStringList& lines) {
    QList<QByteArray> bytes;
    for (const QString& line : lines) {
        bytes.append(toGbk(line));
    }
    return bytes;
}

// Stands in for an input method that commits what it holds when the focus leaves a box, as the
// Qt frontends do: the commit reaches the box it was composed in.
class CommitOnFocusOut : public QObject {
  public:
    CommitOnFocusOut(QWidget* box, QString pending) : box_(box), pending_(std::move(pending)) {
        box_->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == box_ && event->type() == QEvent::FocusOut && !pending_.isEmpty()) {
            sendInputMethod(box_, std::exchange(pending_, QString()));
        }
        return false;
    }

  private:
    QWidget* box_;
    QString pending_;
};

}  // namespace

class TypingPageTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { services_ = std::make_unique<FakeServices>(); }
    void cleanup() { services_.reset(); }

    void exactlyRowCountLines_data() {
        QTest::addColumn<int>("rows");
        QTest::newRow("practice page") << 3;
        QTest::newRow("test page") << 8;
    }
    void exactlyRowCountLines() {
        QFETCH(int, rows);
        auto host = makePage(rows, numberedLines(rows));
        TypingPage* page = host->page;
        host->window.show();
        QVERIFY(QTest::qWaitForWindowActive(&host->window));
        QVERIFY(page->StartPage());
        QCOMPARE(page->scrollBar()->minimum(), 1);
        QCOMPARE(page->scrollBar()->maximum(), 1);
        for (int k = 1; k <= rows; ++k) {
            QCOMPARE(page->sampleLabel(k)->text(), QStringLiteral("L%1").arg(k));
            typeKeys(QApplication::focusWidget(), QStringLiteral("L%1").arg(k));
            // A complete line hands the focus on; the last row keeps it and never advances.
            QCOMPARE(QApplication::focusWidget(), page->input(qMin(k + 1, rows)));
        }
        QCOMPARE(page->TopLine(), 1);
        QCOMPARE(page->CorrectTotal(), 2 * rows);
        QVERIFY(services_->speaker.beeps.isEmpty());
    }

    void oneLineMoreThanRows_data() {
        QTest::addColumn<int>("rows");
        QTest::newRow("practice page") << 3;
        QTest::newRow("test page") << 8;
    }
    void oneLineMoreThanRows() {
        QFETCH(int, rows);
        QList<QByteArray> lines;
        for (int i = 1; i <= rows + 1; ++i) {
            lines.append(toGbk(QStringLiteral("中国%1").arg(i)));
        }
        auto host = makePage(rows, lines);
        TypingPage* page = host->page;
        host->window.show();
        QVERIFY(QTest::qWaitForWindowActive(&host->window));
        QVERIFY(page->StartPage());
        QCOMPARE(page->scrollBar()->maximum(), 2);
        for (int k = 1; k <= rows; ++k) {
            typeInto(page, k, QStringLiteral("中国%1").arg(k));
        }
        // Completing the last row advanced the page: the completed line moved up a row,
        // counted in full, and the last row shows the next line, empty, with the focus.
        QCOMPARE(page->TopLine(), 2);
        QCOMPARE(page->scrollBar()->value(), 2);
        QCOMPARE(page->input(rows - 1)->text(), QStringLiteral("中国%1").arg(rows));
        QCOMPARE(page->markerLabel(rows - 1)->text(), QStringLiteral("     "));
        QCOMPARE(page->LineCorrect(rows), 5);
        QCOMPARE(page->input(rows)->text(), QString());
        QCOMPARE(page->sampleLabel(rows)->text(), QStringLiteral("中国%1").arg(rows + 1));
        QCOMPARE(QApplication::focusWidget(), page->input(rows));
        QCOMPARE(page->CorrectTotal(), 5 * rows);
        // The text's last line never advances.
        typeKeys(page->input(rows), QStringLiteral("中国%1").arg(rows + 1));
        QCOMPARE(page->TopLine(), 2);
    }

    void pagerBackToOneCascadesForward() {
        auto host = makePage(3, numberedLines(6));
        TypingPage* page = host->page;
        host->window.show();
        QVERIFY(QTest::qWaitForWindowActive(&host->window));
        page->StartPage();
        for (int i = 1; i <= 5; ++i) {
            typeKeys(QApplication::focusWidget(), QStringLiteral("L%1").arg(i));
        }
        QCOMPARE(page->TopLine(), 4);
        page->scrollBar()->setValue(1);
        // Every position whose last row shows a completed line moves on at once.
        QCOMPARE(page->TopLine(), 4);
        QCOMPARE(page->scrollBar()->value(), 4);
        QCOMPARE(page->sampleLabel(3)->text(), QStringLiteral("L6"));
        QCOMPARE(page->CorrectTotal(), 10);
        QVERIFY(page->beepBox()->isChecked());
    }

    void repaintIsSilentAndKeepsBeepBoxState_data() {
        QTest::addColumn<bool>("ticked");
        QTest::newRow("ticked") << true;
        QTest::newRow("unticked") << false;
    }
    void repaintIsSilentAndKeepsBeepBoxState() {
        QFETCH(bool, ticked);
        auto host = makePage(3, numberedLines(4));
        TypingPage* page = host->page;
        host->window.show();
        QVERIFY(QTest::qWaitForWindowActive(&host->window));
        page->StartPage();
        typeInto(page, 1, QStringLiteral("xx"));
        typeInto(page, 2, QStringLiteral("yy"));
        page->beepBox()->setChecked(ticked);
        services_->speaker.beeps.clear();
        QSignalSpy toggles(page->beepBox(), &QCheckBox::toggled);
        page->scrollBar()->setValue(2);  // rows 1 and 2 get new wrong texts to compare
        QVERIFY(services_->speaker.beeps.isEmpty());
        QCOMPARE(page->beepBox()->isChecked(), ticked);
        QCOMPARE(toggles.count(), ticked ? 2 : 0);
        QCOMPARE(page->markerLabel(1)->text(), QStringLiteral("--"));
    }

    void shortTextRunsDegraded() {
        auto host = makePage(3, {"ab", "cd"});
        TypingPage* page = host->page;
        host->window.show();
        QVERIFY(QTest::qWaitForWindowActive(&host->window));
        QVERIFY(!page->StartPage());
        QCOMPARE(services_->speaker.beeps, (QList<FakeSpeaker::Beep>{{2000, 480}}));
        QCOMPARE(services_->dialogs.texts(), QStringList{QStringLiteral("too short")});
        QCOMPARE(page->LineCount(), 3);
        QCOMPARE(page->scrollBar()->maximum(), 1);
        for (int k = 1; k <= 3; ++k) {
            QVERIFY(page->sampleLabel(k)->isHidden());
            QVERIFY(page->markerLabel(k)->isHidden());
            QVERIFY(!page->input(k)->isHidden());
        }
        typeInto(page, 3, QStringLiteral("z"));
        QCOMPARE(page->markerLabel(3)->text(), QStringLiteral("-"));
        QCOMPARE(page->CorrectTotal(), 0);
    }

    void beepOnlyForWrongLastByte_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("beeps");
        QTest::newRow("all right") << QStringLiteral("abc") << 0;
        QTest::newRow("wrong then right") << QStringLiteral("xbc") << 1;
        QTest::newRow("past the end") << QStringLiteral("abcz") << 1;
        QTest::newRow("every wrong byte") << QStringLiteral("xyz") << 3;
    }
    void beepOnlyForWrongLastByte() {
        QFETCH(QString, keys);
        QFETCH(int, beeps);
        auto host = makePage(3, {"1", "2", "abc"});
        TypingPage* page = host->page;
        host->window.show();
        QVERIFY(QTest::qWaitForWindowActive(&host->window));
        page->StartPage();
        typeInto(page, 3, keys);
        QCOMPARE(services_->speaker.beeps.size(), beeps);
        for (const FakeSpeaker::Beep& beep : services_->speaker.beeps) {
            QCOMPARE(beep, (FakeSpeaker::Beep{2000, 30}));
        }
    }

    void deletingAfterWrongByteBeeps() {
        auto host = makePage(3, {"1", "2", "abc"});
        TypingPage* page = host->page;
        host->window.show();
        QVERIFY(QTest::qWaitForWindowActive(&host->window));
        page->StartPage();
        typeInto(page, 3, QStringLiteral("xb"));
        services_->speaker.beeps.clear();
        QTest::keyClick(page->input(3), Qt::Key_Backspace);
        QCOMPARE(page->input(3)->text(), QStringLiteral("x"));
        QCOMPARE(services_->speaker.beeps.size(), 1);
        page->beepBox()->setChecked(false);
        typeKeys(page->input(3), QStringLiteral("q"));
        QCOMPARE(services_->speaker.beeps.size(), 1);
    }

    void keyPressPutsGuardOnClipboard() {
        auto host = makePage(3, numberedLines(3));
        host->window.show();
        QVERIFY(QTest::qWaitForWindowActive(&host->window));
        host->page->StartPage();
        QApplication::clipboard()->setText(QStringLiteral("copied elsewhere"));
        QTest::keyClick(host->page->input(2), Qt::Key_A);
        QCOMPARE(QApplication::clipboard()->text(), kGuard);
        QCOMPARE(QApplication::focusWidget(), host->page->input(2));
        QVERIFY(host->page->pasteGuard()->isHidden());
    }

    void pasteInsertsGuardText_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("ctrl+v") << int(Qt::Key_V) << int(Qt::ControlModifier);
        QTest::newRow("shift+insert") << int(Qt::Key_Insert) << int(Qt::ShiftModifier);
    }
    void pasteInsertsGuardText() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        auto host = makePage(3, {"abcdefghij", "2", "3"});
        host->window.show();
        QVERIFY(QTest::qWaitForWindowActive(&host->window));
        host->page->StartPage();
        QApplication::clipboard()->setText(QStringLiteral("abcdefghij"));
        QTest::mouseClick(host->page->input(1), Qt::LeftButton);
        QApplication::clipboard()->setText(QStringLiteral("abcdefghij"));
        QTest::keyClick(host->page->input(1), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(host->page->input(1)->text(), kGuard);
        QCOMPARE(host->page->TypedLine(1), toGbk(kGuard));
        QCOMPARE(host->page->markerLabel(1)->text(), QStringLiteral("--------"));
        QCOMPARE(host->page->LineCorrect(1), 0);
    }

    void mousePressMovesFocusAndGuards_data() {
        QTest::addColumn<int>("button");
        QTest::newRow("left") << int(Qt::LeftButton);
        QTest::newRow("middle") << int(Qt::MiddleButton);
    }
    void mousePressMovesFocusAndGuards() {
        QFETCH(int, button);
        auto host = makePage(3, numberedLines(3));
        host->window.show();
        QVERIFY(QTest::qWaitForWindowActive(&host->window));
        host->page->StartPage();
        host->page->input(1)->setFocus();
        QApplication::clipboard()->setText(QStringLiteral("elsewhere"));
        QTest::mousePress(host->page->input(3), Qt::MouseButton(button));
        QCOMPARE(QApplication::focusWidget(), host->page->input(3));
        QCOMPARE(QApplication::clipboard()->text(), kGuard);
        QTest::mouseRelease(host->page->input(3), Qt::MouseButton(button));
    }

    void editingKeysWorkAsUsual() {
        auto host = makePage(3, {"abcdef", "2", "3"});
        host->window.show();
        QVERIFY(QTest::qWaitForWindowActive(&host->window));
        host->page->StartPage();
        QLineEdit* box = host->page->input(1);
        typeInto(host->page, 1, QStringLiteral("abd"));
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClick(box, Qt::Key_Home);
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClick(box, Qt::Key_Right);
        typeKeys(box, QStringLiteral("X"));
        QTest::keyClick(box, Qt::Key_End);
        typeKeys(box, QStringLiteral("c"));
        QCOMPARE(box->text(), QStringLiteral("bXc"));
        QCOMPARE(host->page->markerLabel(1)->text(), QStringLiteral("-- "));
    }

    // The page's widgets after the worst repaint show what the model holds, row for row, and
    // the beep box went off and on once, although the repaint nested a hundred and ninety times.
    void widgetsShowTheModelAfterTheWorstCascade() {
        auto host = makePage(8, numberedLines(200));
        TypingPage* page = host->page;
        host->window.show();
        QVERIFY(QTest::qWaitForWindowActive(&host->window));
        page->StartPage();
        for (int i = 1; i <= 200; ++i) {
            page->input(qMin(i, 8))->setText(QStringLiteral("L%1").arg(i));
        }
        QCOMPARE(page->TopLine(), 193);
        page->input(3)->setFocus();
        QSignalSpy toggles(page->beepBox(), &QCheckBox::toggled);
        QSignalSpy texts(page->input(1), &QLineEdit::textChanged);
        page->scrollBar()->setValue(1);
        QCOMPARE(page->TopLine(), 193);
        QCOMPARE(page->scrollBar()->value(), 193);
        QCOMPARE(toggles.count(), 2);
        QVERIFY(page->beepBox()->isChecked());
        // The box ends with the text it had: it never changed on the way.
        QCOMPARE(texts.count(), 0);
        QCOMPARE(QApplication::focusWidget(), page->input(8));
        for (int k = 1; k <= 8; ++k) {
            const QString line = QStringLiteral("L%1").arg(192 + k);
            QCOMPARE(page->input(k)->text(), line);
            QCOMPARE(page->input(k)->cursorPosition(), line.size());
            QCOMPARE(page->sampleLabel(k)->text(), line);
            QCOMPARE(page->markerLabel(k)->text(), QString(line.size(), u' '));
        }
        QCOMPARE(page->CorrectTotal(), 9 * 2 + 90 * 3 + 101 * 4);
        QVERIFY(services_->speaker.beeps.isEmpty());
    }

    // An input method's preedit is no text of the box; its commit is, like typed keys.
    void inputMethodCommitReachesTheRow() {
        auto host = makePage(3, {toGbk(QStringLiteral("中国人")), "2", "3"});
        TypingPage* page = host->page;
        host->window.show();
        QVERIFY(QTest::qWaitForWindowActive(&host->window));
        page->StartPage();
        QLineEdit* box = page->input(1);
        box->setFocus();
        QInputMethodEvent preedit(QStringLiteral("zhongguo"), {});
        QApplication::sendEvent(box, &preedit);
        QCOMPARE(page->TypedLine(1), QByteArray());
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("中国"));
        QApplication::sendEvent(box, &commit);
        QCOMPARE(box->text(), QStringLiteral("中国"));
        QCOMPARE(page->TypedLine(1), toGbk(QStringLiteral("中国")));
        QCOMPARE(page->markerLabel(1)->text(), QStringLiteral("    "));
        QCOMPARE(page->LineCorrect(1), 4);
        QInputMethodEvent wrong;
        wrong.setCommitString(QStringLiteral("任"));
        QApplication::sendEvent(box, &wrong);
        // 任 shares its first byte with 人.
        QCOMPARE(page->markerLabel(1)->text(), QStringLiteral("     -"));
        QCOMPARE(page->LineCorrect(1), 5);
        QCOMPARE(services_->speaker.beeps, (QList<FakeSpeaker::Beep>{{2000, 30}}));
        // The line is complete: the focus goes on to the next row once the input method has
        // nothing open.
        QTRY_COMPARE(QApplication::focusWidget(), page->input(2));
    }

    // Everything that reaches a row puts the guard text on the clipboard again: a commit, as
    // the keys typed through an input method never reach the box, and the focus coming in.
    void guardOnFocusAndCommit_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("focus in") << QStringLiteral("focus");
        QTest::newRow("commit") << QStringLiteral("commit");
        QTest::newRow("preedit") << QStringLiteral("preedit");
    }
    void guardOnFocusAndCommit() {
        QFETCH(QString, action);
        auto host = makePage(3, numberedLines(3));
        TypingPage* page = host->page;
        host->window.show();
        QVERIFY(QTest::qWaitForWindowActive(&host->window));
        page->StartPage();
        page->input(1)->setFocus();
        QApplication::clipboard()->setText(QStringLiteral("copied elsewhere"));
        if (action == QLatin1String("focus")) {
            page->input(2)->setFocus();
        } else if (action == QLatin1String("commit")) {
            sendInputMethod(page->input(1), QStringLiteral("L"));
            QCOMPARE(page->TypedLine(1), QByteArray("L"));
        } else {
            sendInputMethod(page->input(1), QString(), QStringLiteral("aaaa"));
            // Only preedit: the clipboard is left as it is.
            QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("copied elsewhere"));
            return;
        }
        QCOMPARE(QApplication::clipboard()->text(), kGuard);
    }

    // A commit longer than anyone composes at once is a paste, from the input method's
    // clipboard history or sent as one: refused with the wrong-byte beep, nothing of it stored.
    void longCommitRefused_data() {
        QTest::addColumn<int>("length");  // the commit: so many characters of the line
        QTest::addColumn<bool>("refused");
        QTest::newRow("a phrase") << 6 << false;
        QTest::newRow("twelve characters") << 12 << false;
        QTest::newRow("thirteen characters") << 13 << true;
        QTest::newRow("the rest of the line") << 20 << true;
    }
    void longCommitRefused() {
        QFETCH(int, length);
        QFETCH(bool, refused);
        const QString line = QStringLiteral("中华人民共和国").repeated(3);
        const QString commit = line.mid(1, length);
        auto host = makePage(3, gbkLines({line, QStringLiteral("2"), QStringLiteral("3")}));
        TypingPage* page = host->page;
        host->window.show();
        QVERIFY(QTest::qWaitForWindowActive(&host->window));
        page->StartPage();
        typeInto(page, 1, QStringLiteral("中"));
        QApplication::clipboard()->setText(line);
        sendInputMethod(page->input(1), commit);
        QCOMPARE(QApplication::clipboard()->text(), kGuard);
        if (refused) {
            QCOMPARE(page->input(1)->text(), QStringLiteral("中"));
            QCOMPARE(page->TypedLine(1), toGbk(QStringLiteral("中")));
            QCOMPARE(page->LineCorrect(1), 2);
            QCOMPARE(services_->speaker.beeps, (QList<FakeSpeaker::Beep>{{2000, 30}}));
        } else {
            QCOMPARE(page->input(1)->text(), QStringLiteral("中") + commit);
            QCOMPARE(page->LineCorrect(1), 2 + 2 * length);
            QVERIFY(services_->speaker.beeps.isEmpty());
        }
        QCOMPARE(QApplication::focusWidget(), page->input(1));
    }

    void longCommitRefusedSilentlyWithBeepBoxUnticked() {
        auto host = makePage(3, numberedLines(3));
        host->window.show();
        QVERIFY(QTest::qWaitForWindowActive(&host->window));
        host->page->StartPage();
        host->page->beepBox()->setChecked(false);
        host->page->input(1)->setFocus();
        sendInputMethod(host->page->input(1), QString(20, u'x'));
        QCOMPARE(host->page->input(1)->text(), QString());
        QVERIFY(services_->speaker.beeps.isEmpty());
    }

    // The part of a commit past the end of a row goes on into the row that takes over, as if
    // typed there, with the preedit of the next code; the finished row keeps its line.
    void commitRunsOnIntoNextRow_data() {
        QTest::addColumn<int>("lineCount");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("commit");
        QTest::addColumn<QStringList>("typedLines");  // lines 1 to 4 afterwards
        QTest::addColumn<int>("topLine");
        QTest::addColumn<int>("focusRow");
        QTest::addColumn<int>("correct");
        // Lines: 中国, 人民, 万岁, 你好.
        QTest::newRow("into the next row")
            << 4 << 1 << "中"
            << "国人" << QStringList{"中国", "人", "", ""} << 1 << 2 << 6;
        QTest::newRow("across every row and the advance")
            << 4 << 1 << ""
            << "中国人民万岁你" << QStringList{"中国", "人民", "万岁", "你"} << 2 << 3 << 14;
        QTest::newRow("last row pages on")
            << 4 << 3 << "万"
            << "岁你好" << QStringList{"", "", "万岁", "你好"} << 2 << 3 << 8;
        QTest::newRow("text's last line keeps it")
            << 3 << 3 << "万"
            << "岁你" << QStringList{"", "", "万岁你", ""} << 1 << 3 << 4;
    }
    void commitRunsOnIntoNextRow() {
        QFETCH(int, lineCount);
        QFETCH(int, row);
        QFETCH(QString, typed);
        QFETCH(QString, commit);
        QFETCH(QStringList, typedLines);
        QFETCH(int, topLine);
        QFETCH(int, focusRow);
        QFETCH(int, correct);
        const QStringList lines{QStringLiteral("中国"), QStringLiteral("人民"),
                                QStringLiteral("万岁"), QStringLiteral("你好")};
        auto host = makePage(3, gbkLines(lines.mid(0, lineCount)));
        TypingPage* page = host->page;
        host->window.show();
        QVERIFY(QTest::qWaitForWindowActive(&host->window));
        page->StartPage();
        typeInto(page, row, typed);
        // The next code's preedit comes with the commit, as when a Wubi table commits by itself
        // on the key that begins the next code.
        QWidget* composing = QApplication::focusWidget();
        sendInputMethod(composing, commit, QStringLiteral("wq"));
        for (int i = 1; i <= 4; ++i) {
            QCOMPARE(fromGbk(page->TypedLine(i)), typedLines.at(i - 1));
        }
        QCOMPARE(page->TopLine(), topLine);
        for (int k = 1; k <= 3; ++k) {
            QCOMPARE(page->input(k)->text(), typedLines.at(topLine + k - 2));
        }
        QCOMPARE(page->CorrectTotal(), correct);
        // Only typing past the text's last line is wrong.
        QCOMPARE(services_->speaker.beeps.size(), lineCount == 3 ? 1 : 0);
        // The focus stays while that code is open, so that the input method keeps it; its
        // commit goes to the row that took over, which then gets the focus.
        QTest::qWait(60);
        QCOMPARE(QApplication::focusWidget(), composing);
        sendInputMethod(composing, QStringLiteral("x"));
        QVERIFY(page->input(focusRow)->text().endsWith(u'x'));
        if (focusRow != row) {
            QCOMPARE(page->input(row)->text(), typedLines.at(topLine + row - 2));
        }
        QTRY_COMPARE(QApplication::focusWidget(), page->input(focusRow));
    }

    // A key that the input method lets through while the focus waits goes to the row that
    // took over.
    void keyWhileFocusWaitsGoesOn() {
        auto host = makePage(
            3, gbkLines({QStringLiteral("中"), QStringLiteral("国人"), QStringLiteral("3")}));
        TypingPage* page = host->page;
        host->window.show();
        QVERIFY(QTest::qWaitForWindowActive(&host->window));
        page->StartPage();
        page->input(1)->setFocus();
        sendInputMethod(page->input(1), QStringLiteral("中"), QStringLiteral("l"));
        sendInputMethod(page->input(1), QString(), QString());
        typeKeys(page->input(1), QStringLiteral("1"));
        QCOMPARE(page->input(1)->text(), QStringLiteral("中"));
        QCOMPARE(page->input(2)->text(), QStringLiteral("1"));
        QCOMPARE(QApplication::focusWidget(), page->input(2));
    }

    // A commit within a row that is not at the end: the row keeps the text after the caret,
    // and the caret stays after what the row took.
    void commitInTheMiddleKeepsCaret() {
        auto host = makePage(
            3, gbkLines({QStringLiteral("中国人"), QStringLiteral("民"), QStringLiteral("3")}));
        TypingPage* page = host->page;
        host->window.show();
        QVERIFY(QTest::qWaitForWindowActive(&host->window));
        page->StartPage();
        typeInto(page, 1, QStringLiteral("中人"));
        page->input(1)->setCursorPosition(1);
        page->input(1)->setFocus();
        sendInputMethod(page->input(1), QStringLiteral("国民"));
        QCOMPARE(page->input(1)->text(), QStringLiteral("中国人"));
        QCOMPARE(page->input(1)->cursorPosition(), 2);
        QCOMPARE(page->input(2)->text(), QStringLiteral("民"));
        QCOMPARE(page->CorrectTotal(), 8);
    }

    // Leaving a composition by clicking another row or by paging discards it: the code letters
    // that an input method commits as the focus moves, or answers the reset with, reach no row.
    void leavingACompositionDiscardsIt_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("left click on another row") << QStringLiteral("click");
        QTest::newRow("paging") << QStringLiteral("page");
    }
    void leavingACompositionDiscardsIt() {
        QFETCH(QString, how);
        auto host = makePage(3, numberedLines(5));
        TypingPage* page = host->page;
        host->window.show();
        QVERIFY(QTest::qWaitForWindowActive(&host->window));
        page->StartPage();
        typeInto(page, 1, QStringLiteral("L"));
        sendInputMethod(page->input(1), QString(), QStringLiteral("aaaa"));
        if (how == QLatin1String("page")) {
            page->scrollBar()->setValue(2);
            // The input method answers the reset late with what it held.
            sendInputMethod(QApplication::focusWidget(), QStringLiteral("工"));
            QCOMPARE(page->TypedLine(1), QByteArray("L"));
            QCOMPARE(page->TypedLine(2), QByteArray());
        } else {
            const CommitOnFocusOut flush(page->input(1), QStringLiteral("aaaa"));
            QTest::mouseClick(page->input(2), Qt::LeftButton);
            QCOMPARE(QApplication::focusWidget(), page->input(2));
            sendInputMethod(page->input(2), QStringLiteral("工"));
            QCOMPARE(page->input(1)->text(), QStringLiteral("L"));
            QCOMPARE(page->TypedLine(1), QByteArray("L"));
            QCOMPARE(page->input(2)->text(), QString());
        }
        QCOMPARE(page->CorrectTotal(), 1);
        // A new composition afterwards reaches the row as usual.
        QTest::qWait(200);
        QWidget* focused = QApplication::focusWidget();
        sendInputMethod(focused, QString(), QStringLiteral("aa"));
        sendInputMethod(focused, QStringLiteral("工"));
        QCOMPARE(qobject_cast<QLineEdit*>(focused)->text(), QStringLiteral("工"));
    }

    // Dragged text is pasted text: a drop into a row is refused.
    void dropRefused() {
        auto host = makePage(3, numberedLines(3));
        TypingPage* page = host->page;
        host->window.show();
        QVERIFY(QTest::qWaitForWindowActive(&host->window));
        page->StartPage();
        QVERIFY(!page->input(1)->acceptDrops());
        QMimeData data;
        data.setText(QStringLiteral("L1"));
        const QPoint at = page->input(1)->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(page->input(1), &enter);
        QVERIFY(!enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(page->input(1), &drop);
        QVERIFY(!drop.isAccepted());
        QCOMPARE(page->input(1)->text(), QString());
        QCOMPARE(page->TypedLine(1), QByteArray());
        QCOMPARE(page->CorrectTotal(), 0);
    }

    // The input method is told a cursor rectangle that reaches past the next row's sample line,
    // so that a candidate window below it leaves that line in view; the last row's is its own.
    void cursorRectangleClearsNextSampleLine_data() {
        QTest::addColumn<int>("query");
        QTest::newRow("cursor") << int(Qt::ImCursorRectangle);
        QTest::newRow("anchor") << int(Qt::ImAnchorRectangle);
    }
    void cursorRectangleClearsNextSampleLine() {
        QFETCH(int, query);
        auto host = makePage(3, numberedLines(3));
        TypingPage* page = host->page;
        host->window.show();
        QVERIFY(QTest::qWaitForWindowActive(&host->window));
        page->StartPage();
        typeInto(page, 1, QStringLiteral("L"));
        const auto rectOf = [&](int k) {
            QLineEdit* box = page->input(k);
            const QRect rect = box->inputMethodQuery(Qt::InputMethodQuery(query)).toRect();
            return QRect(box->mapTo(&host->window, rect.topLeft()), rect.size());
        };
        const QRect first = rectOf(1);
        // It starts at the caret, within the box.
        QVERIFY(page->input(1)->geometry().contains(first.topLeft()));
        QVERIFY(first.left() > page->input(1)->geometry().left());
        QCOMPARE(first.bottom(), page->sampleLabel(2)->geometry().bottom());
        QCOMPARE(rectOf(2).bottom(), page->sampleLabel(3)->geometry().bottom());
        QVERIFY(rectOf(3).bottom() <= page->input(3)->geometry().bottom());
    }

  private:
    std::unique_ptr<FakeServices> services_;
};

QTEST_MAIN(TypingPageTest)
#include "page_test.moc"
