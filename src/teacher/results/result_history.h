#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

#include "platform/program_files.h"
#include "teacher/results/report_figures.h"

namespace dazi::teacher {

// One test as the history keeps it.
struct PastTest {
    qint64 id = 0;
    QDateTime started;
    QDateTime ended;  // invalid while the test runs, or when the teacher program was ended first
    QByteArray sampleFirstLine;
    QByteArray sampleHash;  // SHA-256 of the sample's bytes, in hex
    QString teacherHost;
};

// One report as the history keeps it.
struct PastReport {
    qint64 id = 0;
    QDateTime received;
    QByteArray key;
    QByteArray line;
    bool afterEnd = false;  // answered with the end word
    std::optional<ReportFigures> figures;
};

// A student's speed in one past test: the figures of the last report that could be read.
struct SpeedInTest {
    qint64 testId = 0;
    QDateTime started;
    qint32 charsPerMinute = 0;
    qint32 hanziPerMinute = 0;
};

// The result history: every test and every report the teacher received, kept in an SQLite file
// beside the score files (which stay as they are). Each report is written in a transaction of
// its own as it comes, so ending the teacher program at any moment loses at most the report that
// was being written. A write that fails is reported by writeFailed and changes nothing else; the
// next write tries again, reopening the file if it could not be opened.
class ResultHistory final : public QObject {
    Q_OBJECT

  public:
    static constexpr int kSchemaVersion = 1;

    // A relative path is taken from the current directory now.
    explicit ResultHistory(const QString& path = programFile(program_files::kResultHistory),
                           QObject* parent = nullptr);
    ~ResultHistory() override;

    // Opens the file, creating the tables the first time. False, with writeFailed emitted, when
    // the file cannot be opened or was written by a newer version of the program. A damaged file
    // is moved aside under a dated name, said with writeFailed, and a new one started.
    bool open();
    bool isOpen() const { return open_; }
    QString path() const { return path_; }
    // The test the reports are written to; 0 before the first start.
    qint64 currentTest() const { return currentTest_; }

    QList<PastTest> tests();
    std::optional<PastTest> test(qint64 id);
    // Every report of a test in the order received.
    QList<PastReport> reports(qint64 testId);
    // A student's speed in every test with a readable report under that key, oldest test first.
    QList<SpeedInTest> speedsOf(const QByteArray& key);

    // From now on every report and test end is also put, in the same transaction, in the outbox
    // for the school's results server, under this machine's name; empty stops it.
    void setForwardingMachine(const QString& machine) { forwardingMachine_ = machine; }

  public slots:
    void beginTest(const QByteArray& sample, const QString& teacherHost, const QDateTime& started);
    void storeReport(const QByteArray& line, const QDateTime& received);
    void setStateWord(const QByteArray& word, const QDateTime& at);
    void endTest(const QDateTime& ended);

  signals:
    // A message for the teacher, in Chinese, naming what could not be kept.
    void writeFailed(const QString& message);

  private:
    bool ensureTestRow();
    void fail(const QString& what, const QString& reason);

    QString path_;
    QString connection_;
    bool open_ = false;
    qint64 currentTest_ = 0;
    bool ended_ = false;
    // The test as started, kept until its row is written (the file may open only later).
    std::optional<PastTest> pendingTest_;
    QString forwardingMachine_;
};

}  // namespace dazi::teacher
