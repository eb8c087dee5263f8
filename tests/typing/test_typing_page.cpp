/*
 * Drives a typing page in a real window through keys, clicks, pager moves and input method events,
 * then compares its boxes, marker labels, focus and byte counts with expected values. Each test
 * builds the page with makePage, shows it, waits until the window is active and only then calls
 * StartPage, because focus widgets exist only in an active window. Beeps and dialogs end up in
 * fake services, which are renewed for each run so that counts start from nothing. The clipboard
 * belongs to the whole application, so tests that look at it first put their own text there.
 */
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "fakes.h"
#include "page_fixture.h"

using namespace dazi;
using namespace dazi::test;

namespace {

// The text a paste yields instead of what was copied. Its four characters take two GBK bytes each,
// so a pasted guard fills eight marker columns.
const QString kGuard = QStringLiteral("禁止粘贴");

// Types text into row k as key presses, after clicking the box like a user.
void typeInto(TypingPage* page, int k, const QString& text) {
    // The click gives the row the focus and, as mousePressMovesFocusAndGuards checks, also puts
    // the guard text on the clipboard. A test that needs other clipboard contents must set them
    // after this call.
    QTest::mouseClick(page->input(k), Qt::LeftButton);
    typeKeys(page->input(k), text);
}

}  // namespace

// Qt Test runs init and cleanup around each test function, and once for each data row where a
// function with the suffix _data supplies rows.
class TestTypingPage : public QObject {
    Q_OBJECT

  private slots:
    // The fakes have to exist before a test calls makePage. The host is a local of the test
    // function, so the page is gone before cleanup drops the fakes.
    void init() { services_ = std::make_unique<FakeServices>(); }
    void cleanup() { services_.reset(); }

    // Both page sizes take the same path; the text has just as many lines as the page has rows, so
    // there is nothing to page to.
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
        // The highest pager position is the line count less the rows plus one, here 1, so the
        // pager cannot move.
        QCOMPARE(page->scrollBar()->maximum(), 1);
        for (int k = 1; k <= rows; ++k) {
            QCOMPARE(page->sampleLabel(k)->text(), QStringLiteral("L%1").arg(k));
            // The keys go to whichever box has the focus, not to row k by name. This also proves
            // that StartPage focuses row 1 and that each completed line passes the focus on.
            typeKeys(QApplication::focusWidget(), QStringLiteral("L%1").arg(k));
            // A complete line hands the focus on; the last row keeps it and never advances.
            QCOMPARE(QApplication::focusWidget(), page->input(qMin(k + 1, rows)));
        }
        QCOMPARE(page->TopLine(), 1);
        // Counts are in bytes: L1 to L8 are two bytes each, so three rows give 6 and eight rows
        // give 16.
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
            // Two GBK characters and a digit make 2 + 2 + 1 = 5 bytes, which is where the five
            // marker spaces and the factor 5 below come from. The digit stays single because there
            // are at most nine lines.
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
        // The total covers lines by their place in the text, not by the row showing them, so
        // paging neither loses nor repeats the bytes: 15 for three rows, 40 for eight.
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
        // Rows 1 to 3 take L1 to L3, and completing L3 moves the top line to 2. L4 and L5 are then
        // typed in the last row and move it to 3 and 4.
        QCOMPARE(page->TopLine(), 4);
        page->scrollBar()->setValue(1);
        // Every position whose last row shows a completed line moves on at once.
        QCOMPARE(page->TopLine(), 4);
        QCOMPARE(page->scrollBar()->value(), 4);
        QCOMPARE(page->sampleLabel(3)->text(), QStringLiteral("L6"));
        // Five lines of two bytes, the same as before the pager moved: repainting completed lines
        // must not count them again.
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
        // Wrong text of full length still completes a line. The wrong bytes beep, which is why the
        // recorded beeps are cleared before the pager moves.
        typeInto(page, 1, QStringLiteral("xx"));
        typeInto(page, 2, QStringLiteral("yy"));
        page->beepBox()->setChecked(ticked);
        services_->speaker.beeps.clear();
        // The spy is created after setChecked, so unticking the box for the second data row is not
        // counted as a toggle of the repaint.
        QSignalSpy toggles(page->beepBox(), &QCheckBox::toggled);
        page->scrollBar()->setValue(2);  // rows 1 and 2 get new wrong texts to compare
        QVERIFY(services_->speaker.beeps.isEmpty());
        QCOMPARE(page->beepBox()->isChecked(), ticked);
        // A ticked box is switched off for the repaint and on again afterwards, giving two
        // toggles. An unticked box must be left alone, since switching it on at the end would
        // change the typist's choice.
        QCOMPARE(toggles.count(), ticked ? 2 : 0);
        QCOMPARE(page->markerLabel(1)->text(), QStringLiteral("--"));
    }

    // Two lines cannot fill three rows. StartPage reports this with false, a long beep and a
    // dialog, yet the page stays usable: its line count is raised to the row count and the boxes
    // accept typing.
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
        // There is no sample text for this row, so the typed byte has nothing to match and is
        // marked wrong. The marker text is kept up to date even though its label is hidden.
        typeInto(page, 3, QStringLiteral("z"));
        QCOMPARE(page->markerLabel(3)->text(), QStringLiteral("-"));
        QCOMPARE(page->CorrectTotal(), 0);
    }

    // The beep depends on the last byte of the row after each change, not on whether the row holds
    // an error somewhere. With xbc only the x beeps; xb and xbc end in a right byte and stay
    // silent.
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
        // The tested line is the last one, in the last row, so completing it moves neither focus
        // nor page. That lets the fourth key of abcz land in the same box, beyond the end of the
        // sample.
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

    // Deleting is a change like typing: xb becomes x, whose last byte is wrong, so it beeps again.
    // With the beep box unticked the next wrong key, q, adds nothing to the count.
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

    // One ordinary letter is enough to replace text copied in another program. The typed box must
    // hold the focus afterwards and the guard widget must stay hidden, or the next keys would go
    // astray.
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
        // The click has already replaced the clipboard text with the guard, so it is set again.
        // Now the paste key itself has to bring the guard back before the box reads the clipboard.
        QApplication::clipboard()->setText(QStringLiteral("abcdefghij"));
        QTest::keyClick(host->page->input(1), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(host->page->input(1)->text(), kGuard);
        QCOMPARE(host->page->TypedLine(1), toGbk(kGuard));
        // The clipboard held exactly the sample line, so an unguarded paste would have scored ten
        // right bytes. The guard gives eight wrong ones instead, and being shorter than the line
        // it does not complete it.
        QCOMPARE(host->page->markerLabel(1)->text(), QStringLiteral("--------"));
        QCOMPARE(host->page->LineCorrect(1), 0);
    }

    // The middle button is included because on some platforms it pastes by itself, without a key
    // press.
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
        // Only the press is sent before the checks, so focus and guard must be in place by then;
        // waiting for the release would be too late.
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
        // The box goes from abd to ab with Backspace, to b with Home and Delete, to bX after Right
        // and X, and to bXc after End and c. Against abcdef, b and X are wrong while c happens to
        // stand in its right column.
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
        // The focus is put on another row so that the later check on row 8 shows that the cascade
        // moved it there.
        page->input(3)->setFocus();
        QSignalSpy toggles(page->beepBox(), &QCheckBox::toggled);
        QSignalSpy texts(page->input(1), &QLineEdit::textChanged);
        // Position 1 shows completed lines only, so the page moves on step by step to 193. The
        // steps nest inside one another, and only the outermost may switch the beep box, hence two
        // toggles in all.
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
        // L1 to L9 have two bytes, L10 to L99 three and L100 to L200 four: 18 + 270 + 404 = 692.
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
        // Markers have one column per GBK byte, so two right characters show as four spaces.
        QCOMPARE(page->markerLabel(1)->text(), QStringLiteral("    "));
        QCOMPARE(page->LineCorrect(1), 4);
        QInputMethodEvent wrong;
        wrong.setCommitString(QStringLiteral("任"));
        QApplication::sendEvent(box, &wrong);
        // 任 shares its first byte with 人.
        QCOMPARE(page->markerLabel(1)->text(), QStringLiteral("     -"));
        // Four bytes from the first commit and the shared first byte of the third character are
        // right; the sixth byte is wrong and causes the single beep.
        QCOMPARE(page->LineCorrect(1), 5);
        QCOMPARE(services_->speaker.beeps, (QList<FakeSpeaker::Beep>{{2000, 30}}));
        // The line is complete: the focus went on to the next row.
        QCOMPARE(QApplication::focusWidget(), page->input(2));
    }

  private:
    // Tests read recorded beeps and dialogs from here; makePage is not handed this object,
    // although the page's sounds arrive in it.
    std::unique_ptr<FakeServices> services_;
};

// Supplies main with a QApplication and runs the class. As the Q_OBJECT class is defined in a
// source file, its generated moc code must be included after it.
QTEST_MAIN(TestTypingPage)
#include "test_typing_page.moc"
