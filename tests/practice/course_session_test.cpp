// SPDX-License-Identifier: GPL-3.0-or-later
// The course's session without windows: the progress kept in the practice history and the
// lessons it opens, a lesson typed to its end with its figures and outcome, and the key it marks
// for a key typed straight on, a preedit step and a commit.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "course_fixture.h"
#include "platform/gbk.h"
#include "practice/course_session.h"
#include "practice/practice_history.h"
#include "practice/practice_history_writer.h"

using namespace dazi;

namespace {

// A session on a history of its own, its clock in the test's hands.
struct Fixture {
    Fixture()
        : history(dir.filePath(QStringLiteral("practice.sqlite"))),
          writer(dir.filePath(QStringLiteral("practice.sqlite"))),
          session(history, writer) {
        session.setTables(test::courseFixtureTables());
        session.page().setClock([this] { return now; });
        session.reloadProgress();
    }

    // Every lesson before index passed.
    void passBefore(int index) {
        QVERIFY(history.open());
        for (int i = 0; i < index; ++i) {
            CourseAttemptRecord attempt;
            attempt.lesson = courseLessons().at(i).id;
            attempt.started = QDateTime::currentDateTimeUtc();
            attempt.passed = true;
            QVERIFY(history.recordCourseAttempt(attempt, {}));
        }
        session.reloadProgress();
    }

    // Types the lesson's lines as a user does, one character at a time, ms apart; the row that
    // takes a line is the one the page moved the typing to.
    void typeLesson(int ms, const QString& wrongFirst = QString()) {
        TypingModel& page = session.page();
        const QStringList lines = session.text().lines;
        for (int l = 0; l < lines.size() && session.running(); ++l) {
            const int row = qMin(l + 1, page.RowCount());
            QString typed;
            if (l == 0 && !wrongFirst.isEmpty()) {
                now += ms;
                page.RowChanged(row, wrongFirst);
                now += ms;
                page.RowChanged(row, QString());
            }
            for (const QChar c : lines.at(l)) {
                now += ms;
                typed += c;
                page.RowChanged(row, typed);
            }
        }
    }

    QTemporaryDir dir;
    PracticeHistory history;
    PracticeHistoryWriter writer;
    CourseSession session;
    qint64 now = 1000;
};

}  // namespace

class CourseSessionTest : public QObject {
    Q_OBJECT

  private slots:
    void onlyOpenLessonsStart() {
        Fixture f;
        QVERIFY(f.session.unlocked(0));
        QVERIFY(!f.session.unlocked(1));
        QVERIFY(!f.session.startLesson(1, 1));
        QCOMPARE(f.session.nextLesson(), 0);
        QVERIFY(f.session.startLesson(0, 1));
        QVERIFY(f.session.running());
        QVERIFY(f.session.text().lines.size() >= CourseSession::kRows);
    }

    void lessonTypedToItsEnd_data() {
        QTest::addColumn<int>("msPerCharacter");
        QTest::addColumn<bool>("passed");
        // 60 characters a minute are asked for: one a second.
        QTest::newRow("fast enough") << 500 << true;
        QTest::newRow("too slow") << 1500 << false;
    }
    void lessonTypedToItsEnd() {
        QFETCH(int, msPerCharacter);
        QFETCH(bool, passed);
        Fixture f;
        QSignalSpy finished(&f.session, &CourseSession::lessonFinished);
        QSignalSpy wrong(&f.session, &CourseSession::wrongKey);
        QVERIFY(f.session.startLesson(0, 42));
        const QString first = f.session.text().lines.first();
        QCOMPARE(f.session.markedKey(), first.at(0));
        // A wrong key first, taken back: the key that should have been pressed flashes.
        f.typeLesson(msPerCharacter, QStringLiteral("j"));
        QCOMPARE(wrong.size(), 1);
        QCOMPARE(wrong.first().first().value<QChar>(), first.at(0));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(1).toBool(), passed);
        QVERIFY(f.session.finished());
        QVERIFY(f.session.markedKey().isNull());

        const CourseFigures figures = f.session.figures();
        qint64 characters = 0;
        for (const QString& line : f.session.text().lines) {
            characters += line.size();
        }
        QCOMPARE(figures.correctBytes, qint32(characters));
        QCOMPARE(figures.takenBack, 1);
        // All right but the one taken back.
        QCOMPARE(figures.accuracy, 100.0 * double(characters) / double(characters + 1));
        // The time runs from the first key to the last.
        const qint64 ms = (characters + 1) * msPerCharacter;
        QCOMPARE(figures.seconds, qint32((ms + 500) / 1000));

        // The attempt is kept, and its outcome opens the next lesson or not.
        QVERIFY(f.writer.waitForWritten(10000));
        PracticeHistory reader(f.dir.filePath(QStringLiteral("practice.sqlite")));
        CourseSession again(reader, f.writer);
        again.reloadProgress();
        QCOMPARE(again.unlocked(1), passed);
        QCOMPARE(again.progress(courseLessons().first().id).attempts, 1);
        QCOMPARE(again.progress(courseLessons().first().id).best, figures);
        QVERIFY(reader.open());
        const KeyStats keys = reader.courseKeyStats();
        QCOMPARE(keys.value(first.at(0)).wrong, 1);
        qint64 typed = 0;
        for (const KeyStat& stat : keys) {
            typed += stat.typed;
        }
        // Every character once, and the first one twice: wrong, then right.
        QCOMPARE(typed, characters + 1);
    }

    // A lesson left before its end, fast as it went, is kept with its figures and keys but
    // neither passes nor becomes the lesson's best; one left with nothing typed is not kept.
    void lessonLeftBeforeItsEnd_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("charactersTyped");
        QTest::newRow("left") << QStringLiteral("left") << 6;
        QTest::newRow("another lesson started") << QStringLiteral("restarted") << 6;
        QTest::newRow("left with nothing typed") << QStringLiteral("left") << 0;
    }
    void lessonLeftBeforeItsEnd() {
        QFETCH(QString, how);
        QFETCH(int, charactersTyped);
        Fixture f;
        const QString lesson = courseLessons().first().id;
        // Typed to the end too slowly to pass.
        QVERIFY(f.session.startLesson(0, 42));
        f.typeLesson(1500);
        QVERIFY(f.session.finished());
        const CourseFigures slow = f.session.figures();

        QSignalSpy finished(&f.session, &CourseSession::lessonFinished);
        QVERIFY(f.session.startLesson(0, 43));
        const QString first = f.session.text().lines.first();
        QVERIFY(first.size() > charactersTyped);
        for (int c = 1; c <= charactersTyped; ++c) {
            f.now += 100;
            f.session.page().RowChanged(1, first.left(c));
        }
        const CourseFigures partial = f.session.figures();
        const bool kept = charactersTyped > 0;
        if (how == u"left") {
            QCOMPARE(f.session.leaveLesson(), kept);
        } else {
            QVERIFY(f.session.startLesson(0, 44));
            QVERIFY(f.session.running());
        }
        QCOMPARE(finished.size(), 0);
        QVERIFY(!f.session.unlocked(1));
        QCOMPARE(f.session.progress(lesson).attempts, kept ? 2 : 1);
        QCOMPARE(f.session.progress(lesson).best, slow);
        if (how == u"left") {
            QVERIFY(!f.session.running());
            QVERIFY(f.session.markedKey().isNull());
        }

        QVERIFY(f.writer.waitForWritten(10000));
        PracticeHistory reader(f.dir.filePath(QStringLiteral("practice.sqlite")));
        QVERIFY(reader.open());
        const QList<CourseAttemptRecord> attempts = reader.courseAttempts();
        QCOMPARE(attempts.size(), kept ? 2 : 1);
        QVERIFY(attempts.first().completed);
        if (kept) {
            const CourseAttemptRecord& left = attempts.last();
            QVERIFY(!left.completed);
            QVERIFY(!left.passed);
            QCOMPARE(left.figures.correctBytes, qint32(charactersTyped));
            QCOMPARE(left.figures, partial);
            QVERIFY(lessonSpeed(courseLessons().first(), left.figures) >
                    courseLessons().first().targetSpeed);
        }
        // Read back, the progress is the same: the slow attempt stays the best.
        CourseSession again(reader, f.writer);
        again.reloadProgress();
        QCOMPARE(again.progress(lesson).attempts, kept ? 2 : 1);
        QCOMPARE(again.progress(lesson).completed, 1);
        QCOMPARE(again.progress(lesson).best, slow);
        QVERIFY(!again.unlocked(1));
    }

    // Through an input method: the mark follows the preedit through the code and moves on with
    // the commit; a letter off the code flashes the one that should have been typed.
    void markFollowsTheInputMethod() {
        Fixture f;
        const int index = lessonIndex(QStringLiteral("wubi-key-names"));
        f.passBefore(index);
        QVERIFY(f.session.startLesson(index, 9));
        TypingModel& page = f.session.page();
        const QString line = f.session.text().lines.first();
        const QChar letter = f.session.text().keys.first().first().first().at(0);
        QCOMPARE(f.session.markedKey(), letter);
        QSignalSpy wrong(&f.session, &CourseSession::wrongKey);
        for (int n = 1; n <= 3; ++n) {
            page.countPreedit(QString(letter).repeated(n));
            QCOMPARE(f.session.markedKey(), letter);
        }
        page.countPreedit(QString(letter).repeated(4));
        QCOMPARE(f.session.markedKey(), QChar(u' '));
        // A wrong fifth letter.
        const QChar other = letter == u'a' ? u'b' : u'a';
        page.countPreedit(QString(letter).repeated(4) + other);
        QCOMPARE(f.session.markedKey(), QChar(u'\b'));
        QCOMPARE(wrong.size(), 1);
        QCOMPARE(wrong.first().first().value<QChar>(), QChar(u' '));
        page.countPreedit(QString(letter).repeated(4));
        // The commit, as the page hands it on.
        page.countInputMethodCommit(line.left(1));
        page.countPreedit(QString());
        page.RowChanged(1, line.left(1), 0, 1);
        const QChar second = f.session.text().keys.first().at(1).first().at(0);
        QCOMPARE(f.session.markedKey(), second);
        QCOMPARE(f.session.currentCharacter(), 1);
        const typing::KeystrokeCounts counts = page.keystrokeCounts();
        QCOMPARE(counts.imeCommits, 1);
        QCOMPARE(counts.keysPressed, 7);
    }

    // ibus's Wubi table shows its first candidate in the preedit, not the code: the mark follows
    // the keys the program saw instead.
    void markFromTheKeysWhereThePreeditShowsACandidate() {
        Fixture f;
        const int index = lessonIndex(QStringLiteral("wubi-key-names"));
        f.passBefore(index);
        QVERIFY(f.session.startLesson(index, 9));
        TypingModel& page = f.session.page();
        const QString line = f.session.text().lines.first();
        const QChar letter = f.session.text().keys.first().first().first().at(0);
        page.countKeyPress(letter);
        QCOMPARE(f.session.markedKey(), letter);  // the input method has not answered yet
        page.countPreedit(line.left(1));
        QCOMPARE(f.session.markedKey(), letter);
        page.countKeyPress(letter);
        page.countKeyPress(letter);
        page.countPreedit(line.left(1));
        QCOMPARE(f.session.markedKey(), letter);
        page.countKeyPress(u'\b');
        page.countKeyPress(letter);
        page.countKeyPress(letter);
        page.countPreedit(line.left(1) + u' ');
        QCOMPARE(f.session.markedKey(), QChar(u' '));
        page.countKeyPress(QChar());
        page.countInputMethodCommit(line.left(1));
        page.countPreedit(QString());
        page.RowChanged(1, line.left(1), 0, 1);
        QCOMPARE(f.session.markedKey(), f.session.text().keys.first().at(1).first().at(0));
        QCOMPARE(page.keystrokeCounts().keysPressed, 7);
    }
};

QTEST_GUILESS_MAIN(CourseSessionTest)
#include "course_session_test.moc"
