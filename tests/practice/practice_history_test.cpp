// SPDX-License-Identifier: GPL-3.0-or-later
// The practice history: what a run writes as it goes, what survives a killed process, the
// ranking of the characters typed wrong, and the database's own rules.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "fakes.h"
#include "platform/program_files.h"
#include "practice/practice_history.h"
#include "practice/practice_recorder.h"
#include "practice/practice_session.h"
#include "storage/sqlite_store.h"

using dazi::programFile;
namespace program_files = dazi::program_files;
using dazi::PracticeFigures;
using dazi::PracticeHistory;
using dazi::PracticeMistake;
using dazi::WeakCharacter;
using dazi::test::gbk;

// One line of a run in a table of runs: the line's sample and what was typed.
struct TypedLine {
    const char* sample;
    const char* typed;
    int line = 0;  // the line it is typed into; 0: the one after the last
};

Q_DECLARE_METATYPE(QList<PracticeMistake>)
Q_DECLARE_METATYPE(QList<WeakCharacter>)
Q_DECLARE_METATYPE(QList<QList<TypedLine>>)

namespace {

// Writes each run, in order, through the history's own calls.
void writeRuns(PracticeHistory& history, const QList<QList<TypedLine>>& runs) {
    QDateTime start = QDateTime(QDate(2026, 3, 2), QTime(8, 0), Qt::UTC);
    for (const QList<TypedLine>& lines : runs) {
        const qint64 run = history.startRun(start, QStringLiteral("t.txt"));
        QVERIFY(run > 0);
        int number = 0;
        for (const TypedLine& line : lines) {
            number = line.line > 0 ? line.line : number + 1;
            QVERIFY(history.recordLine(run, number,
                                       dazi::lineMistakes(gbk(line.sample), gbk(line.typed)),
                                       PracticeFigures{60, 10, 10, 5}));
        }
        start = start.addSecs(3600);
    }
}

}  // namespace

class PracticeHistoryTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void lineMistakes_data();
    void lineMistakes();
    void recordedThroughARun();
    void figuresSayWhetherTheTextIsDoneAndHowRight_data();
    void figuresSayWhetherTheTextIsDoneAndHowRight();
    void killedMidRun();
    void rowInProgressAtTheEnd_data();
    void rowInProgressAtTheEnd();
    void weakCharacterRanking_data();
    void weakCharacterRanking();
    void clearForgetsEverything();
    void lockedHistoryHoldsTheRows();
    void oldLayoutIsBroughtUpToDate();
    void courseAttemptsOfTheThirdLayoutWereCompleted();
    void newerDatabaseIsLeftAlone();
    void damagedDatabaseIsMovedAside();
    void unwritableHistoryIsSaidOncePerRun();

  private:
    std::unique_ptr<QTemporaryDir> folder_;
    QString database_;
};

void PracticeHistoryTest::init() {
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    database_ = folder_->filePath(programFile(program_files::kPracticeHistory));
}

void PracticeHistoryTest::lineMistakes_data() {
    QTest::addColumn<QByteArray>("sample");
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QList<PracticeMistake>>("expected");

    QTest::newRow("all right") << gbk("中国人") << gbk("中国人") << QList<PracticeMistake>{};
    QTest::newRow("one character")
        << gbk("中国人") << gbk("中图人") << QList<PracticeMistake>{{3, gbk("国"), gbk("图")}};
    // A letter in place of a character shifts the rest: the comparison stays by position.
    QTest::newRow("shifted by a letter")
        << gbk("中国") << gbk("a中国")
        << QList<PracticeMistake>{{1, gbk("中"), QByteArray("a") + gbk("中").left(1)},
                                  {3, gbk("国"), gbk("中").mid(1) + gbk("国").left(1)}};
    QTest::newRow("ASCII characters")
        << QByteArray("ab c") << QByteArray("ax c") << QList<PracticeMistake>{{2, "b", "x"}};
    QTest::newRow("typed past the end") << gbk("中") << gbk("中国") << QList<PracticeMistake>{};
    QTest::newRow("half a character typed is not judged")
        << gbk("中国") << gbk("中") + "x" << QList<PracticeMistake>{};
    QTest::newRow("a lead byte at the end stands alone")
        << gbk("中") + "\xB9" << gbk("中") + "x" << QList<PracticeMistake>{{3, "\xB9", "x"}};
    // 0xFF leads no character: it is a character of its own, and the letter after it too.
    QTest::newRow("0xFF stands alone") << QByteArray::fromHex("ff61") << QByteArray("xa")
                                       << QList<PracticeMistake>{{1, "\xFF", "x"}};
}

void PracticeHistoryTest::lineMistakes() {
    QFETCH(QByteArray, sample);
    QFETCH(QByteArray, typed);
    QFETCH(QList<PracticeMistake>, expected);
    QCOMPARE(dazi::lineMistakes(sample, typed), expected);
}

void PracticeHistoryTest::recordedThroughARun() {
    dazi::PracticeSession session(database_);
    dazi::TypingModel& page = session.page();
    dazi::PracticeRun& run = session.run();
    dazi::PracticeRecorder& recorder = session.recorder();
    run.setTextName(QStringLiteral("练习一 常用词语.txt"));
    page.setSampleLines({gbk("春天来了"), gbk("小草绿了"), QByteArray()});
    page.StartPage();
    run.tick();
    page.RowChanged(1, QStringLiteral("春"));
    QCOMPARE(recorder.runId(), 0);  // nothing completed yet: no run
    // Nor a database: it is opened (and made) with the first line to keep, not with the page.
    QVERIFY(!QFile::exists(database_));
    page.RowChanged(1, QStringLiteral("春大来子"));
    QVERIFY(recorder.waitForWritten(10000));
    QVERIFY(recorder.runId() > 0);
    for (int i = 0; i < 9; ++i) {
        run.tick();
    }
    page.RowChanged(2, QStringLiteral("小草绿了"));
    page.RowChanged(3, QStringLiteral("x"));  // an empty sample line: nothing of it is kept
    QVERIFY(recorder.waitForWritten(10000));

    PracticeHistory history(database_);
    QVERIFY2(history.open(), qPrintable(history.lastError()));
    QList<dazi::PracticeRunRecord> runs = history.runs();
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs.at(0).text, QStringLiteral("练习一 常用词语.txt"));
    QVERIFY(qAbs(runs.at(0).started.secsTo(QDateTime::currentDateTimeUtc())) < 60);
    // As of the second line: 12 correct bytes in 10 seconds.
    QCOMPARE(runs.at(0).figures, (PracticeFigures{10, 12, 72, 36}));
    QCOMPARE(history.mistakes(recorder.runId(), 1),
             (QList<PracticeMistake>{{3, gbk("天"), gbk("大")}, {7, gbk("了"), gbk("子")}}));
    QVERIFY(history.mistakes(recorder.runId(), 2).isEmpty());

    // The line typed again, now right, replaces what it held; an untouched line writes nothing.
    page.RowChanged(1, QStringLiteral("春天来了"));
    QVERIFY(recorder.waitForWritten(10000));
    QVERIFY(history.mistakes(recorder.runId(), 1).isEmpty());
    QCOMPARE(history.runs().at(0).figures.correctBytes, 16);
    QCOMPARE(history.weakCharacters(), QList<WeakCharacter>{});

    // The same window started again is a new run.
    page.StartPage();
    page.RowChanged(1, QStringLiteral("春天来子"));
    QVERIFY(recorder.waitForWritten(10000));
    runs = history.runs();
    QCOMPARE(runs.size(), 2);
    QCOMPARE(history.weakCharacters(), (QList<WeakCharacter>{{gbk("了"), 1}}));
}

void PracticeHistoryTest::figuresSayWhetherTheTextIsDoneAndHowRight_data() {
    QTest::addColumn<QStringList>("samples");
    QTest::addColumn<QStringList>("typed");  // into lines 1, 2, ...
    QTest::addColumn<bool>("completed");
    QTest::addColumn<double>("accuracy");  // -1: none
    const QStringList text = {QStringLiteral("春天"), QStringLiteral("小草"), QString()};
    QTest::newRow("nothing typed") << text << QStringList() << false << -1.0;
    QTest::newRow("every line right")
        << text << QStringList{QStringLiteral("春天"), QStringLiteral("小草")} << true << 1.0;
    QTest::newRow("a character wrong")
        << text << QStringList{QStringLiteral("春天"), QStringLiteral("小早")} << true << 0.75;
    QTest::newRow("a line left") << text << QStringList{QStringLiteral("春天")} << false << 1.0;
    QTest::newRow("typed past a line's end")
        << text << QStringList{QStringLiteral("春天x"), QStringLiteral("小草")} << true
        << 8.0 / 9.0;
    QTest::newRow("a text of empty lines") << QStringList{QString(), QString(), QString()}
                                           << QStringList{QStringLiteral("x")} << false << 0.0;
}

void PracticeHistoryTest::figuresSayWhetherTheTextIsDoneAndHowRight() {
    QFETCH(QStringList, samples);
    QFETCH(QStringList, typed);
    QFETCH(bool, completed);
    QFETCH(double, accuracy);
    dazi::TypingModel page(3);
    QList<QByteArray> lines;
    for (const QString& sample : samples) {
        lines.append(gbk(sample));
    }
    page.setSampleLines(lines);
    page.StartPage();
    for (int line = 1; line <= typed.size(); ++line) {
        page.RowChanged(line, typed.at(line - 1));
    }
    const PracticeFigures figures = dazi::pageFigures(page, 60);
    QCOMPARE(figures.completed, completed);
    if (accuracy < 0) {
        QCOMPARE(figures.accuracy, std::nullopt);
    } else {
        QVERIFY(figures.accuracy.has_value());
        QCOMPARE(*figures.accuracy, accuracy);
    }
    QCOMPARE(figures.correctBytes, page.CorrectTotal());
}

void PracticeHistoryTest::killedMidRun() {
    QProcess helper;
    helper.start(QStringLiteral(DAZI_HISTORY_HELPER_PATH), {database_});
    QVERIFY(helper.waitForStarted(10000));
    QVERIFY(helper.waitForReadyRead(30000));
    QCOMPARE(helper.readLine().trimmed(), QByteArray("ready"));
    helper.kill();  // SIGKILL: no handler, no clean-up of any kind
    QVERIFY(helper.waitForFinished(10000));
    QCOMPARE(helper.exitStatus(), QProcess::CrashExit);

    PracticeHistory history(database_);
    QVERIFY2(history.open(), qPrintable(history.lastError()));
    const QList<dazi::PracticeRunRecord> runs = history.runs();
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs.at(0).text, QStringLiteral("default.txt"));
    QCOMPARE(runs.at(0).figures, (PracticeFigures{2, 14, 420, 210}));
    QCOMPARE(history.mistakes(runs.at(0).id, 1),
             (QList<PracticeMistake>{{3, gbk("天"), gbk("大")}}));
    QCOMPARE(history.weakCharacters(), (QList<WeakCharacter>{{gbk("天"), 1}}));
}

void PracticeHistoryTest::rowInProgressAtTheEnd_data() {
    QTest::addColumn<QStringList>("rows");     // typed into rows 1, 2, …, a second apart
    QTest::addColumn<QString>("rowOneAfter");  // then row 1 changed to this, unless empty
    QTest::addColumn<int>("runs");
    QTest::addColumn<QList<PracticeMistake>>("lineOne");
    QTest::addColumn<int>("seconds");

    QTest::newRow("nothing typed: no run")
        << QStringList{} << QString() << 0 << QList<PracticeMistake>{} << 0;
    // Written as of the end, two seconds after it was typed.
    QTest::newRow("half a line") << QStringList{"春大"} << QString() << 1
                                 << QList<PracticeMistake>{{3, gbk("天"), gbk("大")}} << 3;
    // Nothing in progress: the figures stay those of the last completed line.
    QTest::newRow("text done") << QStringList{"春天来了", "小草绿了", "花儿开了"} << QString() << 1
                               << QList<PracticeMistake>{} << 3;
    QTest::newRow("a completed line cut short keeps its record")
        << QStringList{"春天来子"} << QString("春天") << 1
        << QList<PracticeMistake>{{7, gbk("了"), gbk("子")}} << 1;
}

void PracticeHistoryTest::rowInProgressAtTheEnd() {
    QFETCH(QStringList, rows);
    QFETCH(QString, rowOneAfter);
    QFETCH(int, runs);
    QFETCH(QList<PracticeMistake>, lineOne);
    QFETCH(int, seconds);
    dazi::PracticeSession session(database_);
    session.page().setSampleLines({gbk("春天来了"), gbk("小草绿了"), gbk("花儿开了")});
    session.page().StartPage();
    for (int k = 1; k <= rows.size(); ++k) {
        session.run().tick();
        session.page().RowChanged(k, rows.at(k - 1));
    }
    if (!rowOneAfter.isEmpty()) {
        session.page().RowChanged(1, rowOneAfter);
    }
    session.run().tick();
    session.run().tick();
    session.recorder().keepRowInProgress();
    QVERIFY(session.recorder().waitForWritten(10000));

    PracticeHistory history(database_);
    QVERIFY2(history.open(), qPrintable(history.lastError()));
    const QList<dazi::PracticeRunRecord> kept = history.runs();
    QCOMPARE(kept.size(), runs);
    if (runs > 0) {
        QCOMPARE(history.mistakes(kept.at(0).id, 1), lineOne);
        QCOMPARE(kept.at(0).figures.seconds, seconds);
    }
}

void PracticeHistoryTest::weakCharacterRanking_data() {
    QTest::addColumn<QList<QList<TypedLine>>>("runs");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QList<WeakCharacter>>("expected");

    QTest::newRow("no runs") << QList<QList<TypedLine>>{} << -1 << QList<WeakCharacter>{};
    QTest::newRow("no mistakes") << QList<QList<TypedLine>>{{{"中国", "中国"}}} << -1
                                 << QList<WeakCharacter>{};
    QTest::newRow("counted over runs and lines")
        << QList<QList<TypedLine>>{{{"中国人", "中图入"}, {"人民", "入民"}},
                                   {{"中国", "种国"}, {"人", "入"}}}
        << -1 << QList<WeakCharacter>{{gbk("人"), 3}, {gbk("中"), 1}, {gbk("国"), 1}};
    // 国 and 中 both once: 中 was missed in the later run.
    QTest::newRow("ties go to the later run")
        << QList<QList<TypedLine>>{{{"国", "图"}}, {{"中", "种"}}} << -1
        << QList<WeakCharacter>{{gbk("中"), 1}, {gbk("国"), 1}};
    // The second run's line typed again, right: 中 was last missed in the first run, like 国,
    // and the lower bytes go first.
    QTest::newRow("a line typed again takes back its count and its latest run")
        << QList<QList<TypedLine>>{{{"国", "图"}, {"中", "种"}}, {{"中", "种"}, {"中", "中", 1}}}
        << -1 << QList<WeakCharacter>{{gbk("国"), 1}, {gbk("中"), 1}};
    QTest::newRow("limited") << QList<QList<TypedLine>>{{{"天地人", "夫他入"},
                                                         {"地人", "他入"},
                                                         {"人", "入"}}}
                             << 2 << QList<WeakCharacter>{{gbk("人"), 3}, {gbk("地"), 2}};
}

void PracticeHistoryTest::weakCharacterRanking() {
    QFETCH(QList<QList<TypedLine>>, runs);
    QFETCH(int, limit);
    QFETCH(QList<WeakCharacter>, expected);
    PracticeHistory history(database_);
    QVERIFY(history.open());
    writeRuns(history, runs);
    QCOMPARE(history.weakCharacters(limit), expected);
}

void PracticeHistoryTest::clearForgetsEverything() {
    {
        PracticeHistory history(database_);
        QVERIFY(history.open());
        writeRuns(history, {{{"中国", "中图"}}, {{"人", "入"}}});
        QCOMPARE(history.runs().size(), 2);
        QVERIFY(history.clear());
        QVERIFY(history.runs().isEmpty());
        QVERIFY(history.weakCharacters().isEmpty());
    }
    PracticeHistory reopened(database_);
    QVERIFY(reopened.open());
    QVERIFY(reopened.runs().isEmpty());
}

// Another program holds the file locked for writing while rows are typed key by key: the keys
// never wait for the lock, each completed row is handed to the writer once and held, nothing is
// said, and when the lock goes every row is written, in order.
void PracticeHistoryTest::lockedHistoryHoldsTheRows() {
    {
        PracticeHistory made(database_);
        QVERIFY2(made.open(), qPrintable(made.lastError()));
    }
    QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "locker");
    locker.setDatabaseName(database_);
    QVERIFY(locker.open());
    {
        QSqlQuery lock(locker);
        QVERIFY(lock.exec("BEGIN IMMEDIATE"));

        dazi::PracticeSession session(database_);
        dazi::TypingModel& page = session.page();
        dazi::PracticeRecorder& recorder = session.recorder();
        QSignalSpy recorded(&recorder, &dazi::PracticeRecorder::lineRecorded);
        QSignalSpy notices(&recorder, &dazi::PracticeRecorder::historyNotice);
        page.setSampleLines({gbk("春天来了"), gbk("小草绿了"), gbk("花儿开了")});
        page.StartPage();
        const QStringList rows{QStringLiteral("春天来了"), QStringLiteral("小早绿了"),
                               QStringLiteral("花儿开子")};
        QElapsedTimer typing;
        typing.start();
        for (int row = 1; row <= rows.size(); ++row) {
            session.run().tick();
            for (int keys = 1; keys <= rows.at(row - 1).size(); ++keys) {
                page.RowChanged(row, rows.at(row - 1).left(keys));
            }
        }
        // SQLite's own wait for a lock lasts this long: no key sat in it.
        QVERIFY2(typing.elapsed() < dazi::kSqliteBusyTimeoutMs,
                 qPrintable(QString::number(typing.elapsed())));
        QCOMPARE(session.historyWriter().pending(), 3);
        QVERIFY(!recorder.waitForWritten(300));
        QCOMPARE(recorded.size(), 0);
        QCOMPARE(notices.size(), 0);

        QVERIFY(lock.exec("COMMIT"));
        QVERIFY(recorder.waitForWritten(20000));
        QCOMPARE(recorded.size(), 3);
        for (int row = 1; row <= 3; ++row) {
            QCOMPARE(recorded.at(row - 1).at(0).toInt(), row);
        }
        QCOMPARE(notices.size(), 0);

        PracticeHistory history(database_);
        QVERIFY2(history.open(), qPrintable(history.lastError()));
        const QList<dazi::PracticeRunRecord> runs = history.runs();
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.at(0).id, recorder.runId());
        // As of the third row, typed in the third second.
        QCOMPARE(runs.at(0).figures.seconds, 3);
        QCOMPARE(runs.at(0).figures.correctBytes, 20);
        QVERIFY(history.mistakes(runs.at(0).id, 1).isEmpty());
        QCOMPARE(history.mistakes(runs.at(0).id, 2),
                 (QList<PracticeMistake>{{3, gbk("草"), gbk("早")}}));
        QCOMPARE(history.mistakes(runs.at(0).id, 3),
                 (QList<PracticeMistake>{{7, gbk("了"), gbk("子")}}));
    }
    locker.close();
    locker = QSqlDatabase();
    QSqlDatabase::removeDatabase("locker");
}

// A file of the first layout keeps its runs and mistakes; the count of each character is made
// from them, and follows what is written afterwards.
void PracticeHistoryTest::oldLayoutIsBroughtUpToDate() {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "old");
        db.setDatabaseName(database_);
        QVERIFY(db.open());
        QSqlQuery query(db);
        for (const char* statement :
             {"PRAGMA journal_mode=WAL",
              "CREATE TABLE runs (id INTEGER PRIMARY KEY, started TEXT NOT NULL, text TEXT NOT "
              "NULL,"
              " seconds INTEGER NOT NULL DEFAULT 0, correct_bytes INTEGER NOT NULL DEFAULT 0,"
              " chars_per_minute INTEGER NOT NULL DEFAULT 0,"
              " hanzi_per_minute INTEGER NOT NULL DEFAULT 0)",
              "CREATE TABLE mistakes (run INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,"
              " line INTEGER NOT NULL, position INTEGER NOT NULL, expected BLOB NOT NULL,"
              " typed BLOB NOT NULL, PRIMARY KEY (run, line, position))",
              "CREATE INDEX mistakes_expected ON mistakes(expected)",
              "INSERT INTO runs VALUES (1, '2026-03-02T08:00:00.000Z', 'a.txt', 60, 40, 40, 20)",
              "INSERT INTO runs VALUES (2, '2026-03-03T08:00:00.000Z', 'b.txt', 30, 30, 60, 30)",
              "PRAGMA user_version=1"}) {
            QVERIFY2(query.exec(QString::fromLatin1(statement)), statement);
        }
        const QList<QList<QVariant>> mistakes{{1, 1, 1, gbk("国"), gbk("图")},
                                              {1, 2, 1, gbk("中"), gbk("种")},
                                              {2, 1, 1, gbk("中"), gbk("种")}};
        for (const QList<QVariant>& row : mistakes) {
            QVERIFY(query.prepare("INSERT INTO mistakes VALUES (?, ?, ?, ?, ?)"));
            for (const QVariant& value : row) {
                query.addBindValue(value);
            }
            QVERIFY(query.exec());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("old");

    for (int opening = 0; opening < 2; ++opening) {  // brought up to date once only
        PracticeHistory history(database_);
        QVERIFY2(history.open(), qPrintable(history.lastError()));
        const QList<dazi::PracticeRunRecord> runs = history.runs();
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs.at(1).text, QStringLiteral("b.txt"));
        QCOMPARE(runs.at(1).figures, (PracticeFigures{30, 30, 60, 30}));
        // Typed before anyone signed in to practice: nobody's.
        QVERIFY(runs.at(1).studentName.isNull() && runs.at(1).studentClass.isNull());
        QCOMPARE(history.mistakes(1, 2), (QList<PracticeMistake>{{1, gbk("中"), gbk("种")}}));
        QCOMPARE(history.speeds().hanziPerMinute, (QList<qint32>{20, 30}));
        QCOMPARE(history.speeds().totalSeconds, 90);
        QCOMPARE(history.weakCharacters(), (QList<WeakCharacter>{{gbk("中"), 2}, {gbk("国"), 1}}));
    }
    PracticeHistory history(database_);
    QVERIFY(history.open());
    QVERIFY(history.recordLine(2, 1, {}, PracticeFigures{40, 36, 54, 27}));
    QCOMPARE(history.weakCharacters(), (QList<WeakCharacter>{{gbk("国"), 1}, {gbk("中"), 1}}));
}

// The course's attempts kept before an attempt could be left were all typed to their end; the
// ones written afterwards say whether they were.
void PracticeHistoryTest::courseAttemptsOfTheThirdLayoutWereCompleted() {
    {
        PracticeHistory history(database_);
        QVERIFY(history.open());
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "third");
        db.setDatabaseName(database_);
        QVERIFY(db.open());
        QSqlQuery query(db);
        // Back to the third layout's table, with one passed attempt in it.
        for (const char* statement :
             {"DROP TABLE course_attempts", "ALTER TABLE runs DROP COLUMN student_name",
              "ALTER TABLE runs DROP COLUMN student_class",
              "CREATE TABLE course_attempts (id INTEGER PRIMARY KEY, lesson TEXT NOT NULL,"
              " started TEXT NOT NULL, seconds INTEGER NOT NULL, correct_bytes INTEGER NOT NULL,"
              " chars_per_minute INTEGER NOT NULL, hanzi_per_minute INTEGER NOT NULL,"
              " accuracy REAL NOT NULL, keys_per_second REAL NOT NULL,"
              " keys_per_character REAL NOT NULL, taken_back INTEGER NOT NULL,"
              " passed INTEGER NOT NULL)",
              "INSERT INTO course_attempts VALUES (1, 'keys-home-left',"
              " '2026-03-02T08:00:00.000Z', 60, 80, 80, 0, 97.5, 2.5, 1.0, 2, 1)",
              "PRAGMA user_version=3"}) {
            QVERIFY2(query.exec(QString::fromLatin1(statement)), statement);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("third");

    PracticeHistory history(database_);
    QVERIFY2(history.open(), qPrintable(history.lastError()));
    dazi::CourseAttemptRecord left;
    left.lesson = QStringLiteral("keys-home-left");
    left.started = QDateTime::currentDateTimeUtc();
    left.figures.correctBytes = 5;
    left.passed = true;  // a left attempt never passes, whatever it is given
    left.completed = false;
    QVERIFY(history.recordCourseAttempt(left, {}));
    const QList<dazi::CourseAttemptRecord> attempts = history.courseAttempts();
    QCOMPARE(attempts.size(), 2);
    QVERIFY(attempts.at(0).completed);
    QVERIFY(attempts.at(0).passed);
    QCOMPARE(attempts.at(0).figures.correctBytes, 80);
    QCOMPARE(attempts.at(0).figures.takenBack, 2);
    QVERIFY(!attempts.at(1).completed);
    QVERIFY(!attempts.at(1).passed);
    QCOMPARE(attempts.at(1).figures.correctBytes, 5);
}

void PracticeHistoryTest::newerDatabaseIsLeftAlone() {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "newer");
        db.setDatabaseName(database_);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec("CREATE TABLE later (x)"));
        QVERIFY(query.exec("PRAGMA user_version=7"));
        db.close();
    }
    QSqlDatabase::removeDatabase("newer");
    PracticeHistory history(database_);
    QVERIFY(!history.open());
    QVERIFY2(history.lastError().contains(QStringLiteral("较新版本")),
             qPrintable(history.lastError()));
    QVERIFY(history.movedAside().isEmpty());
    QCOMPARE(history.startRun(QDateTime::currentDateTimeUtc(), "x"), 0);
}

// A damaged file is kept under a dated name, whole, and the run is kept in a new history; the
// window is told once.
void PracticeHistoryTest::damagedDatabaseIsMovedAside() {
    const QByteArray garbage = QByteArray(4096, 'x') + "\x01\xff garbage";
    dazi::test::writeBytes(database_, garbage);
    dazi::TypingModel page(3);
    dazi::PracticeRun run(&page);
    dazi::PracticeHistoryWriter writer(database_);
    dazi::PracticeRecorder recorder(&run, &page, &writer);
    QSignalSpy notices(&recorder, &dazi::PracticeRecorder::historyNotice);
    page.setSampleLines({gbk("春天"), gbk("小草"), gbk("绿了")});
    page.StartPage();
    page.RowChanged(1, QStringLiteral("春天"));
    page.RowChanged(2, QStringLiteral("小早"));
    QVERIFY(recorder.waitForWritten(10000));
    QVERIFY(recorder.runId() > 0);

    const QStringList aside =
        QDir(folder_->path())
            .entryList({programFile(program_files::kPracticeHistory) + QStringLiteral(".损坏-*")},
                       QDir::Files);
    QCOMPARE(aside.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^practice\\.sqlite\\.损坏-\\d{8}-\\d{6}$"))
                 .match(aside[0])
                 .hasMatch(),
             qPrintable(aside[0]));
    QCOMPARE(dazi::test::readBytes(folder_->filePath(aside[0])), garbage);
    QCOMPARE(notices.size(), 1);
    QVERIFY(notices[0][1].toString().contains(aside[0]));

    PracticeHistory reopened(database_);
    QVERIFY2(reopened.open(), qPrintable(reopened.lastError()));
    QCOMPARE(reopened.runs().size(), 1);
    QCOMPARE(reopened.mistakes(recorder.runId(), 2).size(), 1);
}

// A history that cannot be written is said once per run, in Chinese, however many lines fail;
// the next run says it again. (A folder where the file should be: root may write any file.)
void PracticeHistoryTest::unwritableHistoryIsSaidOncePerRun() {
    QVERIFY(QDir().mkpath(database_));
    dazi::TypingModel page(3);
    dazi::PracticeRun run(&page);
    dazi::PracticeHistoryWriter writer(database_);
    dazi::PracticeRecorder recorder(&run, &page, &writer);
    QSignalSpy notices(&recorder, &dazi::PracticeRecorder::historyNotice);
    for (int text = 0; text < 2; ++text) {
        page.setSampleLines({gbk("春天"), gbk("小草"), gbk("绿了")});
        page.StartPage();
        page.RowChanged(1, QStringLiteral("春天"));
        page.RowChanged(2, QStringLiteral("小草"));
        page.RowChanged(3, QStringLiteral("绿了"));
        QVERIFY(recorder.waitForWritten(10000));
    }
    QCOMPARE(recorder.runId(), 0);
    // Said, taken back at the next run's start, said again.
    QCOMPARE(notices.size(), 3);
    QCOMPARE(notices[0][0].toString(), QStringLiteral("本次练习未能记入练习记录。"));
    QVERIFY(notices[0][1].toString().contains(QStringLiteral("无法打开")));
    QVERIFY(notices[1][0].toString().isEmpty());
    QCOMPARE(notices[2][0].toString(), notices[0][0].toString());
    // The folder in its place is not taken for a damaged file.
    QVERIFY(QFileInfo(database_).isDir());
    QCOMPARE(QDir(folder_->path()).entryList(QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(PracticeHistoryTest)
#include "practice_history_test.moc"
