// SPDX-License-Identifier: GPL-3.0-or-later
// The course window as a user meets it: a lesson of keys typed through the real typing page, the
// keyboard's mark and flash, its repaints, the live figures and the outcome; and a Wubi lesson
// typed through input-method events as fcitx5 and ibus send them.
#include <QApplication>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "course_fixture.h"
#include "fakes.h"
#include "platform/gbk.h"
#include "practice/course_keyboard.h"
#include "practice/course_session.h"
#include "practice/course_window.h"
#include "practice/lesson_list.h"
#include "practice/lesson_list_delegate.h"
#include "practice/practice_history.h"
#include "practice/practice_history_writer.h"
#include "typing/typing_page.h"

using namespace dazi;

namespace {

struct Fixture {
    Fixture()
        : history(dir.filePath(QStringLiteral("practice.sqlite"))),
          writer(dir.filePath(QStringLiteral("practice.sqlite"))),
          session(history, writer),
          window(session) {
        session.setTables(test::courseFixtureTables());
        session.page().setClock([this] { return now; });
        window.setSeed(11);
        window.show();
        window.activateWindow();
    }

    QLineEdit* focusedBox() const {
        for (int k = 1; k <= CourseSession::kRows; ++k) {
            if (window.page()->input(k)->hasFocus()) {
                return window.page()->input(k);
            }
        }
        return nullptr;
    }

    void sendInputMethod(const QString& commit, const QString& preedit) {
        QInputMethodEvent event(preedit, {});
        event.setCommitString(commit);
        QApplication::sendEvent(focusedBox(), &event);
    }

    test::FakeServices services;
    QTemporaryDir dir;
    PracticeHistory history;
    PracticeHistoryWriter writer;
    CourseSession session;
    CourseWindow window;
    qint64 now = 1000;
};

}  // namespace

class CourseWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void keysLessonThroughTheWindow() {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        // No lines to page through before a lesson, so no bar for them.
        QVERIFY(!f.window.page()->scrollBar()->isVisible());
        QVERIFY(f.window.startLesson(0));
        QTRY_VERIFY(f.focusedBox() == f.window.page()->input(1));
        QVERIFY(f.session.text().lines.size() > CourseSession::kRows);
        QVERIFY(f.window.page()->scrollBar()->isVisible());
        CourseKeyboard* keyboard = f.window.keyboard();
        const QStringList lines = f.session.text().lines;
        QCOMPARE(keyboard->markedKey(), lines.first().at(0));

        // A wrong key flashes on the key that should have been pressed; it is taken back.
        const QChar wrong = lines.first().at(0) == u'a' ? u's' : u'a';
        QTest::keyClick(f.focusedBox(), wrong.toLatin1());
        QCOMPARE(keyboard->flashingKey(), lines.first().at(0));
        QTest::keyClick(f.focusedBox(), Qt::Key_Backspace);

        for (const QString& line : lines) {
            for (const QChar c : line) {
                f.now += 400;
                QLineEdit* box = f.focusedBox();
                QVERIFY(box);
                QTest::keyClick(box, c.toLatin1());
            }
        }
        QVERIFY(f.session.finished());
        // 400 ms a key: 150 characters a minute, 2.5 keys a second, one key a character but
        // the two taken back.
        QVERIFY2(f.window.resultLabel()->text().contains(QStringLiteral("达到目标")),
                 qPrintable(f.window.resultLabel()->text()));
        const QString figures = f.window.figuresLabel()->text();
        QVERIFY2(figures.contains(QStringLiteral("速度 ")) &&
                     figures.contains(QStringLiteral("回改 1")) &&
                     figures.contains(QStringLiteral("击键 2.5 次/秒")),
                 qPrintable(figures));
        QVERIFY(keyboard->markedKey().isNull());
        QTreeWidgetItem* first = f.window.lessonList()->topLevelItem(0)->child(0);
        QCOMPARE(first->text(1), QStringLiteral("已通过"));
        QCOMPARE(f.window.lessonList()->topLevelItem(0)->child(1)->text(1),
                 QStringLiteral("可以学"));
        QVERIFY(f.writer.waitForWritten(10000));
    }

    // Closing the window during a lesson keeps the attempt as it stands, not passed; the list
    // counts it when the window is shown again.
    void windowClosedDuringALesson() {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QVERIFY(f.window.startLesson(0));
        QTRY_VERIFY(f.focusedBox() == f.window.page()->input(1));
        const QString first = f.session.text().lines.first();
        for (int c = 0; c < 4; ++c) {
            f.now += 300;
            QTest::keyClick(f.focusedBox(), first.at(c).toLatin1());
        }
        QTest::mouseClick(f.window.findChild<QPushButton*>(QStringLiteral("CloseButton")),
                          Qt::LeftButton);
        QVERIFY(!f.window.isVisible());
        QVERIFY(!f.session.running());
        QVERIFY(f.writer.waitForWritten(10000));
        QVERIFY(f.history.open());
        const QList<CourseAttemptRecord> attempts = f.history.courseAttempts();
        QCOMPARE(attempts.size(), 1);
        QVERIFY(!attempts.first().completed);
        QVERIFY(!attempts.first().passed);
        QCOMPARE(attempts.first().figures.correctBytes, 4);
        f.window.show();
        QVERIFY(f.window.resultLabel()->text().contains(QStringLiteral("不算通过")));
        QCOMPARE(f.window.lessonList()->topLevelItem(0)->child(0)->text(1),
                 QStringLiteral("练过1次"));
        QVERIFY(!f.session.unlocked(1));
    }

    void keyboardRepaintsOnlyTheKeysThatChange() {
        Fixture f;
        CourseKeyboard* keyboard = f.window.keyboard();
        QTRY_VERIFY(keyboard->pendingRepaint().isEmpty());
        keyboard->setMarkedKey(u'a');
        QCOMPARE(keyboard->pendingRepaint(), QRegion(keyboard->keyRect(u'a')));
        QTRY_VERIFY(keyboard->pendingRepaint().isEmpty());
        keyboard->setMarkedKey(u's');
        QCOMPARE(keyboard->pendingRepaint(),
                 QRegion(keyboard->keyRect(u'a')) + keyboard->keyRect(u's'));
        QTRY_VERIFY(keyboard->pendingRepaint().isEmpty());
        keyboard->setMarkedKey(u's');
        QVERIFY(keyboard->pendingRepaint().isEmpty());
        QVERIFY(keyboard->keyRect(u'\b').isValid());
        QVERIFY(keyboard->keyRect(u' ').isValid());
        QVERIFY(keyboard->keyRect(QChar(0x4E2D)).isEmpty());
        QCOMPARE(CourseKeyboard::finger(u'f'), CourseKeyboard::finger(u'g'));
        QVERIFY(CourseKeyboard::finger(u'f') != CourseKeyboard::finger(u'j'));
    }

    // The keys at rest are drawn once and kept; what is drawn after marks, flashes and new
    // labels must be what a keyboard drawn afresh in the same state shows.
    void keyboardDrawsAsIfAfresh() {
        QWidget holder;
        CourseKeyboard changed(&holder);
        changed.resize(changed.sizeHint());
        const QHash<QChar, QString> roots{{u'g', QStringLiteral("王一五")},
                                          {u'f', QStringLiteral("土士二")}};
        changed.grab();
        changed.setMarkedKey(u'a');
        changed.flashKey(u'k');
        changed.grab();
        changed.setKeyLabels(roots);
        changed.setMarkedKey(u'g');
        changed.flashKey(u'j');
        CourseKeyboard fresh(&holder);
        fresh.resize(fresh.sizeHint());
        fresh.setKeyLabels(roots);
        fresh.setMarkedKey(u'g');
        fresh.flashKey(u'j');
        QCOMPARE(changed.grab().toImage(), fresh.grab().toImage());
        // The labels taken away again, and the flash over.
        changed.setKeyLabels({});
        QTRY_VERIFY(changed.flashingKey().isNull());
        CourseKeyboard plain(&holder);
        plain.resize(plain.sizeHint());
        plain.setMarkedKey(u'g');
        QCOMPARE(changed.grab().toImage(), plain.grab().toImage());
    }

    // The lesson list keeps its texts laid out, and must look the same as the style's own
    // drawing: gray locked lessons, the selection, the focus frame, and titles cut short.
    void lessonListDrawsAsTheStyleDoes_data() {
        QTest::addColumn<bool>("focused");
        QTest::addColumn<int>("progressWidth");
        QTest::newRow("as opened") << false << 0;
        QTest::newRow("focused, a lesson started") << true << 0;
        QTest::newRow("titles cut short") << true << 150;
    }
    void lessonListDrawsAsTheStyleDoes() {
        QFETCH(bool, focused);
        QFETCH(int, progressWidth);
        Fixture f;
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QTreeWidget* list = f.window.lessonList();
        QVERIFY(qobject_cast<LessonListDelegate*>(list->itemDelegate()));
        // Nothing to scroll sideways: the columns fit the list.
        QVERIFY(!list->horizontalScrollBar()->isVisible());
        QCOMPARE(list->header()->length(), list->viewport()->width());
        if (focused) {
            QVERIFY(f.window.startLesson(0));
            list->setFocus();
            QTRY_VERIFY(list->hasFocus());
        }
        if (progressWidth > 0) {
            list->header()->resizeSection(1, progressWidth);
        }
        const QImage cached = list->viewport()->grab().toImage();
        QStyledItemDelegate styled;
        list->setItemDelegate(&styled);
        QCOMPARE(cached, list->viewport()->grab().toImage());
        list->setItemDelegate(new LessonListDelegate(list));
    }

    // The list's kept drawing is used only while nothing it shows has changed.
    void lessonListKeepsItsDrawingTrue_data() {
        QTest::addColumn<QString>("change");
        for (const char* change : {"none", "another lesson chosen", "a progress changed",
                                   "a stage closed", "focus moved", "scrolled", "made narrower"}) {
            QTest::newRow(change) << QString::fromLatin1(change);
        }
    }
    void lessonListKeepsItsDrawingTrue() {
        QFETCH(QString, change);
        Fixture f;
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        auto* list = qobject_cast<LessonList*>(f.window.lessonList());
        QVERIFY(list);
        if (change == u"scrolled") {
            // Short enough to scroll.
            list->resize(list->width(), 200);
        }
        list->viewport()->grab();
        const int drawn = list->keptDrawings();
        QTreeWidgetItem* fingering = list->topLevelItem(0);
        if (change == u"another lesson chosen") {
            list->setCurrentItem(fingering->child(3));
        } else if (change == u"a progress changed") {
            fingering->child(1)->setText(1, QStringLiteral("已通过"));
        } else if (change == u"a stage closed") {
            list->collapseItem(fingering);
        } else if (change == u"focus moved") {
            const bool had = list->hasFocus();
            if (had) {
                f.window.page()->input(1)->setFocus();
            } else {
                list->setFocus();
            }
            QTRY_VERIFY(list->hasFocus() != had);
        } else if (change == u"scrolled") {
            QVERIFY(list->verticalScrollBar()->maximum() > 4);
            list->verticalScrollBar()->setValue(4);
        } else if (change == u"made narrower") {
            list->resize(list->width() - 40, list->height());
        }
        const QImage kept = list->viewport()->grab().toImage();
        QCOMPARE(list->keptDrawings(), change == u"none" ? drawn : drawn + 1);
        list->setDrawingKept(false);
        QCOMPARE(kept, list->viewport()->grab().toImage());
    }

    void wubiLessonThroughAnInputMethod_data() {
        QTest::addColumn<bool>("commitWithNextCode");
        // fcitx5's Wubi: the key after a full code commits it and begins the next code in one
        // event. ibus's table: the full code stands in the preedit, the commit comes alone.
        QTest::newRow("fcitx5") << true;
        QTest::newRow("ibus") << false;
    }
    void wubiLessonThroughAnInputMethod() {
        QFETCH(bool, commitWithNextCode);
        Fixture f;
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        const int index = lessonIndex(QStringLiteral("wubi-key-names"));
        QVERIFY(f.history.open());
        for (int i = 0; i < index; ++i) {
            CourseAttemptRecord attempt;
            attempt.lesson = courseLessons().at(i).id;
            attempt.started = QDateTime::currentDateTimeUtc();
            attempt.passed = true;
            QVERIFY(f.history.recordCourseAttempt(attempt, {}));
        }
        f.session.reloadProgress();
        QVERIFY(f.window.startLesson(index));
        QTRY_VERIFY(f.focusedBox() != nullptr);
        CourseKeyboard* keyboard = f.window.keyboard();
        // The roots are on their keys.
        QVERIFY(f.window.annotation(1)->above().first().size() == 4);

        const CourseText text = f.session.text();
        QString pending;  // a full code waiting for the key that commits it
        QString pendingCharacter;
        for (int l = 0; l < text.lines.size(); ++l) {
            for (int c = 0; c < text.lines.at(l).size(); ++c) {
                const QString code = text.keys.at(l).at(c).first();
                for (int n = 1; n <= 4; ++n) {
                    f.now += 150;
                    if (n == 1 && !pending.isEmpty()) {
                        f.sendInputMethod(pendingCharacter, code.left(1));
                        pending.clear();
                    } else {
                        f.sendInputMethod(QString(), code.left(n));
                    }
                    // The mark moves on with the preedit.
                    QCOMPARE(keyboard->markedKey(), n < 4 ? code.at(n) : QChar(u' '));
                }
                if (commitWithNextCode) {
                    pending = code;
                    pendingCharacter = text.lines.at(l).mid(c, 1);
                } else {
                    f.now += 150;
                    f.sendInputMethod(text.lines.at(l).mid(c, 1), QString());
                }
            }
        }
        if (!pending.isEmpty()) {
            f.sendInputMethod(pendingCharacter, QString());
        }
        QTRY_VERIFY(f.session.finished());
        QVERIFY2(f.window.resultLabel()->text().contains(QStringLiteral("达到目标")),
                 qPrintable(f.window.resultLabel()->text()));
        // Four letters and a commit key for each character where the commit came alone; four
        // where the next code's first letter made it, and the last one's commit key.
        qint64 characters = 0;
        for (const QString& line : text.lines) {
            characters += line.size();
        }
        const typing::KeystrokeCounts counts = f.session.page().keystrokeCounts();
        QCOMPARE(counts.keysPressed, commitWithNextCode ? 4 * characters + 1 : 5 * characters);
        QCOMPARE(counts.imeCommits, characters);
        QCOMPARE(f.session.figures().accuracy, 100.0);
        QVERIFY(f.session.figures().keysPerCharacter >= 4.0);
        QVERIFY(f.writer.waitForWritten(10000));
    }
};

QTEST_MAIN(CourseWindowTest)
#include "course_window_test.moc"
