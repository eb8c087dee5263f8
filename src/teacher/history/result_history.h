// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QThread>
#include <memory>
#include <optional>
#include <vector>

#include "platform/program_files.h"
#include "results/past_results.h"

class QSqlQuery;

namespace dazi::teacher {

class ResultHistoryWriter;

// What a student machine's evidence line found, for the student's latest report in the history:
// the report of that key with those seconds takes the evidence's figures and flags.
struct EvidenceUpdate {
    QByteArray key;
    qint32 elapsedSeconds = 0;
    results::TrustNote found;
};

// The result history: every test and every report the teacher received, kept in an SQLite file
// beside the score files (which stay as they are).
//
// Writing happens on a thread of its own (ResultHistoryWriter, with its own connection), so that
// neither the disk nor another program's lock on the file ever holds up the thread that hands
// the reports over: beginTest, storeReport, setStateWord and endTest only queue what happened and
// return. The writer keeps the queue in order and writes each report whole in one transaction
// (its row, its student's row, its outbox row); reports that wait one behind the other share a
// transaction, so ending the teacher program at any moment loses at most the reports of the
// transaction being written (the report journal still holds them). A
// report that finds the file locked waits, with everything after it, until the lock goes; one
// still unwritten after lockPatience() is given up and named with writeFailed. Any other failed
// write is named with writeFailed at once and changes nothing else; the next write tries again,
// reopening the file if it could not be opened.
//
// Reading happens on the thread that owns this object, through a connection of its own: the
// file's write-ahead log lets it read what was committed while the writer writes, without
// waiting. What is still queued is not seen until it is written (waitForWrites).
class ResultHistory final : public QObject {
    Q_OBJECT

  public:
    // 1: the tables; 2: the indexes the history window's queries need; 3: a row for each
    // student of each test (what the board of a past test shows); 4: what the teacher's checks
    // found in each report and in each student's reports; 5: the students' typing logs.
    static constexpr int kSchemaVersion = 5;
    // How long a report may wait for another program's lock on the file before it is given up.
    static constexpr int kLockPatienceMs = 120'000;
    // How long the end of the program waits for a locked file before it gives up what is queued.
    static constexpr int kClosingPatienceMs = 5'000;

    // A relative path is taken from the current directory now.
    explicit ResultHistory(const QString& path = programFile(program_files::kResultHistory),
                           QObject* parent = nullptr);
    // Writes what is still queued (waiting at most kClosingPatienceMs for a lock), then ends the
    // writer's thread.
    ~ResultHistory() override;
    ResultHistory(const ResultHistory&) = delete;
    ResultHistory& operator=(const ResultHistory&) = delete;

    // Opens the file on the writer's thread and waits for it: for tools and tests, never for a
    // window. False, with writeFailed emitted, when the file cannot be opened or was written by
    // a newer version of the program. A damaged file is moved aside under a dated name, said
    // with writeFailed, and a new one started. Without this call the file is opened at the first
    // write.
    bool open();
    // Waits until everything handed over so far is written or given up, and delivers the
    // writeFailed messages of it. False when that took longer than timeoutMs (a lock). For tools,
    // tests and the end of a run, never for a window.
    bool waitForWrites(int timeoutMs = 30'000);
    // Whether everything handed over so far is written or given up; never waits.
    bool isIdle() const;
    int lockPatience() const;
    void setLockPatience(int ms);
    QString path() const { return path_; }

    // The tests newest first. At most limit of them (all for a negative limit), starting after
    // the test given (in this order), for a list that is read as it is scrolled.
    QList<results::PastTest> tests(int limit = -1, const results::PastTest* after = nullptr);
    std::optional<results::PastTest> test(qint64 id);
    // Every report of a test in the order received.
    QList<results::PastReport> reports(qint64 testId);
    // The students of a test, one for each score key, as the board shows them, in the order
    // they first reported: as tallyReports(reports(testId)), without reading every report.
    std::vector<results::ReportTally> students(qint64 testId);
    // A student's speed in every test with a readable report under that key, oldest test first.
    QList<results::SpeedInTest> speedsOf(const QByteArray& key);

    // A student's typing log of a test, as the history keeps it (the latest one the student sent).
    struct StoredTypingLog {
        QByteArray key;
        QByteArray log;
        qint32 elapsedSeconds = 0;
        QDateTime received;
    };
    // The typing log kept for that student of that test; nothing when none is.
    std::optional<StoredTypingLog> typingLog(qint64 testId, const QByteArray& key);
    // The score keys of a test that have a typing log.
    QList<QByteArray> keysWithTypingLogs(qint64 testId);

    // From now on every report and test end is also put, in the same transaction, in the outbox
    // for the school's results server, under this machine's name; empty stops it.
    void setForwardingMachine(const QString& machine);
    // The room's name on the results server for the tests from now on; empty: the teacher's name
    // the test was begun with.
    void setForwardingRoom(const QString& room);

  public slots:
    void beginTest(const QByteArray& sample, const QString& teacherHost, const QDateTime& started);
    // The reports from now on belong to a test already in the file (a test a teacher program
    // that was killed had begun), as if it had just been begun.
    void resumeTest(const dazi::results::PastTest& test);
    void storeReport(const QByteArray& line, const QDateTime& received,
                     const results::TrustNote& trust = {});
    void setStateWord(const QByteArray& word, const QDateTime& at);
    // Keeps a student's typing log under the current test, in place of an earlier one that
    // reached no later second of the test (a log asked for in the middle, then the whole one).
    void storeTypingLog(const QByteArray& key, const QByteArray& log, qint32 elapsedSeconds,
                        const QDateTime& received);
    void endTest(const QDateTime& ended);
    // Evidence that came after its report: each report it names (in the current test, by key and
    // seconds) takes the figures and adds the flags, and so does its student's row; with a
    // results server the report goes to the outbox again with them. A report not there (yet)
    // is left alone. One transaction for them all.
    void storeEvidence(const std::vector<dazi::teacher::EvidenceUpdate>& updates);

  signals:
    // A message for the teacher, in Chinese, naming what could not be kept.
    void writeFailed(const QString& message);

  private:
    friend class ResultHistoryWriter;
    // The reading connection, opened when first needed; false while there is no file to read.
    bool readable();
    void closeReader();
    // Runs what the writer left for this thread (its messages, the reader to close).
    void takeWriterNotices();

    QString path_;
    QString reader_;
    bool readerOpen_ = false;
    int readerVersion_ = 0;  // the layout of the file as the reader opened it
    QThread thread_;
    std::unique_ptr<ResultHistoryWriter> writer_;
};

}  // namespace dazi::teacher
