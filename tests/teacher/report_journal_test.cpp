// SPDX-License-Identifier: GPL-3.0-or-later
// The journal of answered reports: what a killed program leaves is read back up to its last
// whole record, whatever bytes the lines hold; it stays within its bound; it lets go of what the
// score files and the history hold once it grows; and a sitting made over it writes the reports
// whose score files were not yet written.

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTest>
#include <memory>

#include "exchange_client.h"
#include "fakes.h"
#include "teacher/console/teacher_sitting.h"
#include "teacher/servers/report_journal.h"
#include "teacher/servers/score_files.h"
#include "teacher_driver.h"
#include "temporary_program_folder.h"

using namespace dazi;
using dazi::teacher::ReportJournal;
using dazi::test::readBytes;
using dazi::test::writeBytes;

namespace {

const QString kPath = QStringLiteral("qv30cj/.report-journal");

// Lines with bytes that look like the journal's own records.
const std::vector<QByteArray> kLines = {
    "plain   1",
    "",
    "R 7 0 3\rabc",
    QByteArray("nul\0and\rcr", 10),
};

}  // namespace

class ReportJournalTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        folder_ = std::make_unique<test::TemporaryProgramFolder>();
        QVERIFY(folder_->isValid());
    }
    void cleanup() { folder_.reset(); }

    void readsBackToTheLastWholeRecord_data();
    void readsBackToTheLastWholeRecord();
    void staysWithinItsBound();
    void lettingGoKeepsWhatIsNotYetKept();
    void sittingWritesWhatTheScoreFilesMiss();
    void testGoesOnWithTheWordItHad_data();
    void testGoesOnWithTheWordItHad();

  private:
    std::unique_ptr<test::TemporaryProgramFolder> folder_;
};

void ReportJournalTest::readsBackToTheLastWholeRecord_data() {
    QTest::addColumn<int>("cut");      // bytes cut off the end; -1: all but the header, -2: more
    QTest::addColumn<int>("entries");  // whole reports left; -1: no journal at all
    QTest::newRow("whole") << 0 << 4;
    QTest::newRow("the end mark's line break") << 1 << 4;
    QTest::newRow("inside the last line") << 4 << 3;
    QTest::newRow("inside a record's head") << 16 << 3;
    QTest::newRow("all but the header") << -1 << 0;
    QTest::newRow("inside the header") << -2 << -1;
}

// A journal cut anywhere reads back as its whole records, and goes on after them: the next
// report is numbered after the last whole one.
void ReportJournalTest::readsBackToTheLastWholeRecord() {
    QFETCH(int, cut);
    QFETCH(int, entries);
    qint64 at = 0;
    qint64 firstAt = 0;
    qsizetype header = 0;
    {
        ReportJournal journal(kPath);
        QString error;
        QVERIFY2(journal.begin(1700000000123, "abcd", &error), qPrintable(error));
        header = QFile(kPath).size();
        QCOMPARE(journal.append({kLines[0], kLines[1]}, &firstAt), 2);
        journal.markStored(2);
        QCOMPARE(journal.append({kLines[2], kLines[3]}, &at), 4);
        journal.close();
    }
    QByteArray bytes = readBytes(kPath);
    bytes.truncate(cut >= 0 ? bytes.size() - cut : header + (cut == -1 ? 0 : -3));
    writeBytes(kPath, bytes);

    const std::optional<ReportJournal::Contents> contents = ReportJournal::read(kPath);
    if (entries < 0) {
        QVERIFY(!contents);
        return;
    }
    QVERIFY(contents);
    QCOMPARE(contents->startedMs, 1700000000123);
    QCOMPARE(contents->sampleHash, QByteArray("abcd"));
    QCOMPARE(contents->entries.size(), size_t(entries));
    for (int i = 0; i < entries; ++i) {
        QCOMPARE(contents->entries[size_t(i)].number, i + 1);
        QCOMPARE(contents->entries[size_t(i)].line, kLines[size_t(i)]);
        QCOMPARE(contents->entries[size_t(i)].receivedMs, i < 2 ? firstAt : at);
    }
    QCOMPARE(contents->storedThrough, entries >= 3 ? 2 : 0);
    QCOMPARE(contents->closed, cut == 0);

    ReportJournal again(kPath);
    QVERIFY(again.resume(*contents, nullptr));
    QCOMPARE(again.append({"next    1"}, &at), entries + 1);
    const auto resumed = ReportJournal::read(kPath);
    QVERIFY(resumed && !resumed->closed);
    QCOMPARE(resumed->entries.size(), size_t(entries + 1));
    QCOMPARE(resumed->entries.back().line, QByteArray("next    1"));
}

// Past its bound the journal takes no more, counts what it missed, and says so.
void ReportJournalTest::staysWithinItsBound() {
    ReportJournal journal(kPath);
    QVERIFY(journal.begin(1, "h", nullptr));
    journal.setLimitBytes(220);
    qint64 at = 0;
    const QByteArray line(60, 'x');
    QCOMPARE(journal.append({line, line}, &at), 2);
    QVERIFY(!journal.limitPassed());
    QCOMPARE(journal.append({line}, &at), 0);
    QCOMPARE(journal.append({"a"}, &at), 3);  // a short one still fits
    QVERIFY(journal.limitPassed());
    QCOMPARE(journal.missedLines(), 1);
    QVERIFY(QFile(kPath).size() <= 220);
    QCOMPARE(ReportJournal::read(kPath)->entries.size(), size_t(3));
}

// Once the journal has grown, the reports both the score files and the history hold leave it;
// the others stay, and the numbers go on.
void ReportJournalTest::lettingGoKeepsWhatIsNotYetKept() {
    ReportJournal journal(kPath);
    QVERIFY(journal.begin(5, "h", nullptr));
    const QByteArray line(64 * 1024, 'y');
    const int count = static_cast<int>(ReportJournal::kCompactBytes / line.size()) + 2;
    qint64 at = 0;
    for (int i = 1; i <= count; ++i) {
        QCOMPARE(journal.append({line}, &at), i);
        if (i == 5) {
            journal.markStored(5);
            journal.setHistoryKeptThrough(3);  // the history lags behind the score files
        }
    }
    const auto contents = ReportJournal::read(kPath);
    QVERIFY(contents);
    QCOMPARE(contents->startedMs, 5);
    QCOMPARE(contents->storedThrough, 5);
    QCOMPARE(contents->entries.front().number, 4);
    QCOMPARE(contents->entries.back().number, count);
    QCOMPARE(contents->entries.size(), size_t(count - 3));
    QVERIFY(!QFile::exists(kPath + QStringLiteral(".new")));
}

// A killed program's journal: the reports after the last mark are written to their score files
// at the next start, in order, and a new score file it left half done is removed; the test is
// offered to go on with only while its sample is still the one it began with.
void ReportJournalTest::sittingWritesWhatTheScoreFilesMiss() {
    const QByteArray sample = "sample\r\n";
    writeBytes(QStringLiteral("fayang.txt"), sample);
    writeBytes(QStringLiteral("qv30cj/cj/a       .txt"), "a       1\r\n");
    writeBytes(QStringLiteral("qv30cj/cj/b       .txt.00ff00ff.new"), "b       ");
    {
        ReportJournal journal(kPath);
        QVERIFY(journal.begin(
            9, QCryptographicHash::hash(sample, QCryptographicHash::Sha256).toHex(), nullptr));
        qint64 at = 0;
        journal.append({"a       1"}, &at);
        journal.markStored(1);
        journal.append({"b       2", "a/b     3", "a       4"}, &at);
    }
    {
        teacher::TeacherSitting sitting;
        QCOMPARE(readBytes(QStringLiteral("qv30cj/cj/a       .txt")), QByteArray("a       4\r\n"));
        QCOMPARE(readBytes(QStringLiteral("qv30cj/cj/b       .txt")), QByteArray("b       2\r\n"));
        QCOMPARE(readBytes(teacher::scoreFilePath("a/b     ")), QByteArray("a/b     3\r\n"));
        QCOMPARE(QDir(QStringLiteral("qv30cj/cj")).entryList(QDir::Files).size(), 3);
        QVERIFY(sitting.lastTest());
        QVERIFY(sitting.canContinueLastTest());
    }
    writeBytes(QStringLiteral("fayang.txt"), "another sample\r\n");
    teacher::TeacherSitting changed;
    QVERIFY(!changed.canContinueLastTest());
}

void ReportJournalTest::testGoesOnWithTheWordItHad_data() {
    QTest::addColumn<QList<bool>>("ends");  // the teacher's ends (true) and take-backs (false)
    QTest::addColumn<QByteArray>("word");
    QTest::newRow("running") << QList<bool>{} << QByteArray("ceshi");
    QTest::newRow("ended") << QList<bool>{true} << QByteArray("jieshuok");
    QTest::newRow("ended, taken back") << QList<bool>{true, false} << QByteArray("ceshi");
}

// A test taken up again is answered with the word it had when the program was killed.
void ReportJournalTest::testGoesOnWithTheWordItHad() {
    QFETCH(QList<bool>, ends);
    QFETCH(QByteArray, word);
    const QByteArray sample = test::sampleOf(8);
    writeBytes(QStringLiteral("fayang.txt"), sample);
    {
        ReportJournal journal(kPath);
        QVERIFY(journal.begin(
            7, QCryptographicHash::hash(sample, QCryptographicHash::Sha256).toHex(), nullptr));
        qint64 at = 0;
        journal.append({"a       1"}, &at);
        for (const bool end : ends) {
            journal.markEnded(end);
        }
    }
    teacher::TeacherServers::Ports ports{};
    auto sitting = test::makeTeacherSitting(&ports);
    QVERIFY(sitting->canContinueLastTest());
    QString error;
    QCOMPARE(sitting->continueLastTest(&error), teacher::TeacherSitting::StartOutcome::Started);
    QCOMPARE(sitting->stateWord(), word);
    QCOMPARE(sitting->step(), word == "ceshi" ? teacher::TeacherSitting::Step::Started
                                              : teacher::TeacherSitting::Step::Ended);
    QCOMPARE(test::report(ports[3], "b       2"), std::optional<QByteArray>(word));
    QTRY_COMPARE(readBytes(teacher::scoreFilePath("b       ")), QByteArray("b       2\r\n"));
}

QTEST_GUILESS_MAIN(ReportJournalTest)
#include "report_journal_test.moc"
