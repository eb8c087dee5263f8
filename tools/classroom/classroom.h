// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A room of simulated student machines. Each one fetches the sample through the port rotation of
// a student machine, then reports its typing progress on a randomly drawn report port, round
// after round, until the teacher answers "jieshuok", it has sent its reports, or the time is up.
// Everything runs on the calling thread's event loop; the teacher may run on the same thread.

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QRandomGenerator>
#include <QString>
#include <array>
#include <functional>
#include <vector>

class QTimer;

namespace dazi::classroom {

struct Endpoints {
    QHostAddress address;
    std::array<quint16, 3> samplePorts{};
    std::array<quint16, 3> reportPorts{};
    // Where the evidence of the typing goes after each report, as a student machine sends it;
    // 0: none is sent.
    quint16 evidencePort = 0;
};

// The installation's ports (2001 ... 2051) when base is 0; otherwise the same pattern from base:
// base, base + 10, base + 20 for the sample and base + 30, base + 40, base + 50 for the reports,
// base + 70 for the evidence (2071).
Endpoints endpointsAt(const QHostAddress& address, quint16 base);

struct Options {
    Endpoints endpoints;
    int students = 30;
    int intervalMs = 30000;  // between report rounds
    int durationMs = 0;      // no new report after this; 0: no limit
    int maxReports = 0;      // per student; 0: no limit
    int connectTimeoutMs = 3000;
    int exchangeTimeoutMs = 10000;
    quint32 seed = 0;  // 0: drawn from the system
    // When set, a round that is due waits until this says yes: a test uses it to let the
    // teacher store a burst before the next, as 30 seconds between real reports always do.
    std::function<bool()> roundGate;
};

// "xm" + name + four blanks + class, as a student machine's sign-in record begins; the names
// differ within their first 8 bytes, so every student gets a score file of its own.
QByteArray loginLine(int student, int students);

struct Report {
    int student = 0;
    int number = 0;  // 1 for a student's first report
    quint16 port = 0;
    QByteArray line;
    QByteArray reply;  // valid when answered
    bool answered = false;
    QString failure;
    qint64 startNs = 0;
    qint64 endNs = 0;
};

struct Student {
    QByteArray login;
    bool sampleFetched = false;
    QByteArray sample;
    QList<quint16> sampleRotation;  // the sample ports to try, in order, until one completes
    QList<quint16> samplePortsTried;
    QString sampleFailure;  // of the last attempt
    int reportsSent = 0;
    bool ended = false;  // the teacher answered "jieshuok"
    bool inFlight = false;
    // Typing progress: bytes per minute and the progress reported last.
    double bytesPerMinute = 0;
    qint32 correctTotal = 0;
    qint32 elapsedSeconds = 0;
    // How the simulated typist types, for the evidence: keys per character (an input method's
    // 码长) and the share of characters taken back again.
    double keysPerCharacter = 2.5;
    double takenBackShare = 0.03;
    int evidenceSent = 0;
};

struct Summary {
    int students = 0;
    int samplesFetched = 0;
    int sampleAttempts = 0;
    qint64 sampleBytesMin = 0;
    qint64 sampleBytesMax = 0;
    int reportsSent = 0;
    int reportsAnswered = 0;
    QMap<QByteArray, int> repliesPerWord;
    QMap<QString, int> failures;  // reason -> count
    int roundsSkipped = 0;        // a student's previous report still in flight at its round
    int studentsEnded = 0;
    // Report latencies of answered reports, milliseconds, from connect to answer.
    double latencyP50 = 0, latencyP90 = 0, latencyP99 = 0, latencyMax = 0;
    double wallSeconds = 0;
};

class Classroom final : public QObject {
    Q_OBJECT

  public:
    explicit Classroom(const Options& options, QObject* parent = nullptr);

    void start();
    // Sends no further report; finished() follows once the exchanges in flight are over.
    void stop();
    bool isFinished() const { return finished_; }
    // Nanoseconds since start(), the clock of all time stamps.
    qint64 nowNs() const { return clock_.nsecsElapsed(); }

    const std::vector<Student>& students() const { return students_; }
    const std::vector<Report>& reports() const { return reports_; }
    Summary summary() const;

  signals:
    void reportDone(int index);  // an entry of reports() got its outcome
    void finished();

  private:
    // Attempt number attempt of the student's sample rotation; past its end the student gives up.
    void fetchSample(int student, int attempt);
    void sampleDone(int student);
    void round();
    void sendReport(int student);
    QByteArray nextReportLine(Student& student);
    // The evidence line after a report of the student, with the counts a typist of its speed
    // and 码长 would have made by then.
    QByteArray evidenceLine(const Student& student);
    // The typing log of the student's test as a student machine keeps it, for a typist of its
    // pace reaching the bytes it reported.
    static QByteArray plausibleTypingLog(const Student& student);
    void sendEvidence(int student);
    void finishIfDone();

    Options options_;
    QRandomGenerator random_;
    QElapsedTimer clock_;
    QTimer* roundTimer_;
    std::vector<Student> students_;
    std::vector<Report> reports_;
    int samplesPending_ = 0;
    int inFlight_ = 0;
    int evidenceInFlight_ = 0;
    int roundsSkipped_ = 0;
    bool reporting_ = false;  // new reports may still start
    bool finished_ = false;
    qint64 endNs_ = 0;
};

// The summary as a table for a terminal.
QString formatSummary(const Summary& summary);

}  // namespace dazi::classroom
