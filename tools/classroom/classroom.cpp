// SPDX-License-Identifier: GPL-3.0-or-later
#include "classroom.h"

#include <QTimer>
#include <algorithm>
#include <cmath>

#include "exchange.h"
#include "platform/gbk.h"
#include "protocol/evidence_line.h"
#include "protocol/exchanges.h"
#include "protocol/lines.h"
#include "protocol/score_report_line.h"
#include "protocol/student_client.h"
#include "typing/speed.h"
#include "typing/typing_model.h"

namespace dazi::classroom {

// Plays a room of student machines against one teacher, driven by timers and callbacks. start()
// fetches a sample for each student; when the last fetch has ended, sampleDone starts the round
// timer, and each round() sends the reports that are due, each followed by an evidence exchange.
// Work under way is counted in samplesPending_, inFlight_ and evidenceInFlight_, and finishIfDone
// emits finished() once these are zero and reporting_ is false. Callbacks find their student and
// report by index. summary() condenses the records into figures and formatSummary lays them out.
Endpoints endpointsAt(const QHostAddress& address, quint16 base) {
    Endpoints endpoints;
    endpoints.address = address;
    for (int i = 0; i < 3; ++i) {
        // Base 0 takes the protocol's own ports. Any other is spread in steps of ten: 5000 gives
        // samples at 5000, 5010 and 5020, reports at 5030, 5040 and 5050, and evidence at 5070.
        // The base must not exceed 65465, or the last of these no longer fits 16 bits.
        endpoints.samplePorts[i] =
            base == 0 ? protocol::kSamplePorts[i] : static_cast<quint16>(base + 10 * i);
        endpoints.reportPorts[i] =
            base == 0 ? protocol::kReportPorts[i] : static_cast<quint16>(base + 30 + 10 * i);
    }
    endpoints.evidencePort = base == 0 ? protocol::kEvidencePort : static_cast<quint16>(base + 70);
    return endpoints;
}

// Builds the line from the index alone, so a student has the same name in every run with as many
// students. Index 7 of 40 gives 黄0008 in 二年级2班: surname 7, number 7 + 1, grade 7 % 6 = 1 counted
// from 0, class 7 / 6 % 9 + 1 = 2. The methods below cut off the leading "xm" with sliced(2), so
// those two bytes must stay in front.
QByteArray loginLine(int student, int students) {
    static const QStringList surnames = {
        QStringLiteral("张"), QStringLiteral("王"), QStringLiteral("李"), QStringLiteral("赵"),
        QStringLiteral("刘"), QStringLiteral("陈"), QStringLiteral("杨"), QStringLiteral("黄"),
        QStringLiteral("周"), QStringLiteral("吴"), QStringLiteral("徐"), QStringLiteral("孙"),
        QStringLiteral("马"), QStringLiteral("朱"), QStringLiteral("胡"), QStringLiteral("郭"),
        QStringLiteral("何"), QStringLiteral("林"), QStringLiteral("高"), QStringLiteral("罗")};
    // A two-byte surname and a number of at least four digits: the first 8 bytes (the teacher's
    // key) hold the whole number, so no two students share a score file.
    const int width = std::max(4, static_cast<int>(QString::number(students).size()));
    // Surnames repeat after 20 students, and the number keeps them apart: indices 0 and 20 become
    // 张0001 and 张0021.
    const QString name = surnames[student % surnames.size()] +
                         QStringLiteral("%1").arg(student + 1, width, 10, QLatin1Char('0'));
    const QString room = QStringLiteral("%1年级%2班")
                             .arg(QStringLiteral("一二三四五六").at(student % 6))
                             .arg(student / 6 % 9 + 1);
    return "xm" + toGbk(name) + "    " + toGbk(room);
}

// A seed other than 0 repeats the same draws; 0 takes a fresh seed from the system. All students
// draw from the one generator, so an added or moved draw changes the values of those after it. The
// students are created here and their number stays fixed, which keeps the indices held by
// callbacks valid.
Classroom::Classroom(const Options& options, QObject* parent)
    : QObject(parent),
      options_(options),
      random_(options.seed != 0 ? options.seed : QRandomGenerator::system()->generate()),
      roundTimer_(new QTimer(this)) {
    roundTimer_->setInterval(options_.intervalMs);
    connect(roundTimer_, &QTimer::timeout, this, &Classroom::round);
    students_.resize(static_cast<size_t>(std::max(0, options_.students)));
    for (size_t i = 0; i < students_.size(); ++i) {
        Student& student = students_[i];
        student.login = loginLine(static_cast<int>(i), options_.students);
        // From a slow 30 to a quick 180 characters a minute, two bytes each.
        student.bytesPerMinute = 60 + random_.bounded(300.0);
        // Wubi takes some 2 to 3 keys a character with its space, pinyin more.
        student.keysPerCharacter = 2.0 + random_.bounded(1.5);
        // Between 1 and 6 characters in a hundred are taken back, a share fixed for each student
        // and used by evidenceLine.
        student.takenBackShare = 0.01 + random_.bounded(0.05);
    }
}

void Classroom::start() {
    clock_.start();
    // The duration runs from here and so includes the fetching of the samples. With 0 the room
    // goes on until stop() is called, the reports reach their limit or the teacher ends the test.
    if (options_.durationMs > 0) {
        QTimer::singleShot(options_.durationMs, this, &Classroom::stop);
    }
    // Both are set before the first fetch; with no sample pending and reporting_ false,
    // finishIfDone would take the room for done.
    samplesPending_ = static_cast<int>(students_.size());
    reporting_ = true;
    // Without students no callback would ever come, so the end is announced from here, before
    // start() returns.
    if (students_.empty()) {
        reporting_ = false;
        finishIfDone();
        return;
    }
    for (size_t i = 0; i < students_.size(); ++i) {
        // A student machine draws its first sample port and then makes two passes over the three.
        const int drawn = static_cast<int>(random_.bounded(3)) + 1;
        students_[i].sampleRotation =
            protocol::sampleRotation(options_.endpoints.samplePorts, drawn);
        fetchSample(static_cast<int>(i), 0);
    }
}

// Ends only the sending of new reports. Exchanges under way, and sample fetches with their further
// attempts, still run to their end, and the last of them brings finished().
void Classroom::stop() {
    reporting_ = false;
    roundTimer_->stop();
    finishIfDone();
}

// Makes one attempt and, when it fails, calls itself from the callback with the next one. Past the
// end of the rotation the student gives up: sampleFetched stays false and sampleFailure keeps the
// last reason. Either way sampleDone must be called once for each student, or the rounds would not
// begin.
void Classroom::fetchSample(int index, int attempt) {
    Student& student = students_[static_cast<size_t>(index)];
    if (attempt >= student.sampleRotation.size()) {
        sampleDone(index);
        return;
    }
    const quint16 port = student.sampleRotation.at(attempt);
    student.samplePortsTried.append(port);
    ExchangeRequest request;
    request.address = options_.endpoints.address;
    request.port = port;
    request.line = student.login;
    request.readToClose = true;
    request.connectTimeoutMs = options_.connectTimeoutMs;
    request.totalTimeoutMs = options_.exchangeTimeoutMs;
    startExchange(
        this, request, [this] { return nowNs(); },
        [this, index, attempt](const ExchangeResult& result) {
            Student& s = students_[static_cast<size_t>(index)];
            // The text ends where the teacher closes the connection, so without that close it may
            // be cut short and the next port is tried.
            if (result.failure.isEmpty() && result.peerClosed) {
                s.sampleFetched = true;
                s.sample = result.rest;
                s.sampleFailure.clear();
                sampleDone(index);
            } else {
                s.sampleFailure = result.failure;
                fetchSample(index, attempt + 1);
            }
        });
}

void Classroom::sampleDone(int) {
    // Counts successes and failures alike: with 40 students the first 39 calls return here and the
    // last goes on.
    if (--samplesPending_ > 0) {
        return;
    }
    // Every student machine has its sample or has given up: the clocks run from here, and the
    // first reports go out one interval later, all at once.
    if (!reporting_) {
        finishIfDone();
        return;
    }
    roundTimer_->start();
    finishIfDone();
}

// Gives each student its turn. anyLeft records whether one of them may still report in a later
// round; when none can, reporting ends here.
void Classroom::round() {
    if (!reporting_) {
        return;
    }
    // While the gate is closed the timer rests and the gate is asked again every 10 ms. Once it
    // opens the round runs at once, and the next interval counts from then. reporting_ is read
    // again because stop() may come in between.
    if (options_.roundGate && !options_.roundGate()) {
        roundTimer_->stop();
        QTimer::singleShot(10, this, [this] {
            if (reporting_) {
                roundTimer_->start();
                round();
            }
        });
        return;
    }
    bool anyLeft = false;
    for (size_t i = 0; i < students_.size(); ++i) {
        const Student& student = students_[i];
        // Such a student will not report again, so it does not set anyLeft.
        if (!student.sampleFetched || student.ended ||
            (options_.maxReports > 0 && student.reportsSent >= options_.maxReports)) {
            continue;
        }
        // A student machine whose last report has not come back skips its turn.
        if (student.inFlight) {
            ++roundsSkipped_;
            anyLeft = true;
            continue;
        }
        sendReport(static_cast<int>(i));
        // student refers to the stored record, so reportsSent already includes the report just
        // sent: with maxReports at 3, the third one leaves nothing for this student.
        anyLeft = anyLeft || options_.maxReports == 0 || student.reportsSent < options_.maxReports;
    }
    if (!anyLeft) {
        // The reports just sent are still under way; finishIfDone waits for them and their
        // evidence.
        reporting_ = false;
        roundTimer_->stop();
        finishIfDone();
    }
}

// Moves the student's time and total on, so it must be called once for each report. evidenceLine
// and plausibleTypingLog read the same two values afterwards and thus agree with the latest
// report.
QByteArray Classroom::nextReportLine(Student& student) {
    // The times a student machine reports at: every 30 ticks, now and then one late.
    student.elapsedSeconds += 30 + (random_.bounded(10) == 0 ? 1 : 0);
    // At 240 bytes a minute, 60 seconds give 240 bytes, which the factor from 0.85 to 1.05 spreads
    // over 204 to 252.
    const double expected =
        student.bytesPerMinute * student.elapsedSeconds / 60.0 * (0.85 + random_.bounded(0.2));
    // What has been typed correctly stays counted; the sample holds no more than 200 lines.
    student.correctTotal =
        std::clamp(static_cast<qint32>(std::lround(expected)), student.correctTotal, 200 * 64);
    const Speeds speeds = computeSpeeds(student.correctTotal, student.elapsedSeconds);
    return protocol::scoreReport(QByteArrayView(student.login).sliced(2), student.correctTotal,
                                 student.elapsedSeconds, speeds.charsPerMinute,
                                 speeds.hanziPerMinute);
}

// Stores the report before its exchange starts and completes it from the callback. The inFlight
// mark makes round() pass over the student until then, so a student has at most one report under
// way.
void Classroom::sendReport(int index) {
    Student& student = students_[static_cast<size_t>(index)];
    Report report;
    report.student = index;
    report.number = ++student.reportsSent;
    report.port = options_.endpoints.reportPorts[random_.bounded(3)];
    report.line = nextReportLine(student);
    // The callback gets the index, not a reference, because further reports are appended while
    // this one is under way and may move the stored ones.
    const int reportIndex = static_cast<int>(reports_.size());
    reports_.push_back(report);
    student.inFlight = true;
    ++inFlight_;

    ExchangeRequest request;
    request.address = options_.endpoints.address;
    request.port = report.port;
    request.line = report.line;
    request.connectTimeoutMs = options_.connectTimeoutMs;
    request.totalTimeoutMs = options_.exchangeTimeoutMs;
    startExchange(
        this, request, [this] { return nowNs(); },
        [this, index, reportIndex](const ExchangeResult& result) {
            Report& r = reports_[static_cast<size_t>(reportIndex)];
            Student& s = students_[static_cast<size_t>(index)];
            r.startNs = result.startNs;
            r.endNs = result.endNs;
            if (result.line) {
                r.answered = true;
                r.reply = *result.line;
                // The end word stops this student's reports. It must be noted before the evidence
                // goes out below, since sendEvidence adds the typing log only for a student that
                // has ended.
                if (r.reply == protocol::kStateEnded) {
                    s.ended = true;
                }
            } else {
                r.failure = result.failure;
            }
            s.inFlight = false;
            // This may be the last report under way. sendEvidence raises evidenceInFlight_ before
            // finishIfDone is asked, which keeps the room from finishing too early.
            --inFlight_;
            // After its report, answered or not, as a student machine does.
            sendEvidence(index);
            emit reportDone(reportIndex);
            // Students without a sample never report and are passed over here. Once all others
            // have ended, reporting stops without waiting for another round.
            if (std::all_of(students_.begin(), students_.end(),
                            [](const Student& st) { return st.ended || !st.sampleFetched; })) {
                reporting_ = false;
                roundTimer_->stop();
            }
            finishIfDone();
        });
}

// Works out all figures from the last report and the student's fixed habits, without a random
// draw, so that they fit one another. With 400 correct bytes, a share of 0.05 and 3 keys a
// character, right is 200, 10 characters are taken back, 200 + 10 + 10 = 220 are committed and 660
// keys pressed.
QByteArray Classroom::evidenceLine(const Student& student) {
    protocol::EvidenceLine line;
    line.person = QByteArrayView(student.login).sliced(2).toByteArray();
    line.elapsedSeconds = student.elapsedSeconds;
    // Every correct byte is half of a committed character, and a few more were wrong or taken
    // back again.
    const qint64 right = (student.correctTotal + 1) / 2;
    line.charactersTakenBack = std::llround(static_cast<double>(right) * student.takenBackShare);
    line.charactersCommitted = right + right / 20 + line.charactersTakenBack;
    line.keysPressed =
        std::llround(static_cast<double>(line.charactersCommitted) * student.keysPerCharacter);
    // One commit for every one and a half characters, rounded up: 220 characters make 147 commits.
    line.imeCommits = (line.charactersCommitted * 2 + 2) / 3;
    // Stays 0 when nothing was committed and never exceeds the characters there are.
    line.largestCommit =
        line.charactersCommitted > 0 ? std::min<qint64>(4, line.charactersCommitted) : 0;
    // Grows with the time typed: 120 seconds give 4400 ms.
    line.longestPauseMs = 2000 + static_cast<qint64>(student.elapsedSeconds) * 20;
    line.elapsedMs = static_cast<qint64>(student.elapsedSeconds) * 1000;
    return line.compose();
}

QByteArray Classroom::plausibleTypingLog(const Student& student) {
    // The student's page typed through an input method at the student's pace: each character
    // composed (a preedit of its code's letters) and committed, right up to the bytes reported.
    TypingModel page(8);
    // The page reads its time from this variable, so minutes of typing pass without waiting; time
    // moves only where now is assigned.
    qint64 now = 0;
    page.setClock([&now] { return now; });
    QList<QByteArray> lines;
    for (const QByteArray& line : student.sample.split('\n')) {
        // Splitting at the newline leaves the '\r' of a CRLF line end, which is not part of the
        // text to type.
        lines.append(line.endsWith('\r') ? line.chopped(1) : line);
    }
    page.setSampleLines(lines);
    page.StartPage();
    int row = 1;
    // The model announces where the typing goes on, and row follows it to the next line or page. A
    // change without a focus row leaves it where it is.
    QObject::connect(&page, &TypingModel::changed, &page, [&row](const PageChanges& changes) {
        if (changes.focusRow > 0) {
            row = changes.focusRow;
        }
    });
    const qint64 totalMs = qint64(student.elapsedSeconds) * 1000;
    const qint32 target = std::max<qint32>(student.correctTotal, 0);
    // Types one character a turn until the reported total is reached. The guard ends the loop if
    // the total stops growing.
    for (int guard = 0; page.CorrectTotal() < target && guard < 100'000; ++guard) {
        const QByteArray line = page.SampleLine(page.TopLine() + row - 1);
        const QByteArray typed = page.rowBytes(row);
        if (typed.size() >= line.size()) {
            break;  // an empty line or the text's end: nothing more to type
        }
        // A byte of 0x81 or more with another after it begins a two-byte GBK character; any other,
        // even such a byte at the line's end, is taken alone.
        const qsizetype width = static_cast<unsigned char>(line.at(typed.size())) >= 0x81 &&
                                        typed.size() + 1 < line.size()
                                    ? 2
                                    : 1;
        const QString character = fromGbk(line.mid(typed.size(), width));
        // Spreads the typing evenly over the reported time: with 600000 ms and a target of 4000
        // bytes, 1000 correct bytes set the clock to 150000 ms.
        now = target > 0 ? totalMs * page.CorrectTotal() / target : 0;
        // The composition holds one letter for each byte of the character and is emptied a
        // millisecond later, before the character itself is entered.
        page.countPreedit(QStringLiteral("ab").left(int(width)));
        now += 1;
        page.countPreedit(QString());
        const QString before = fromGbk(typed);
        // Position and length are counted in characters of the QString, not in GBK bytes.
        page.RowChanged(row, before + character, before.size(), character.size());
    }
    // The log is taken at the time of the last report, even if the typing broke off earlier.
    now = totalMs;
    return page.typingLog();
}

// Runs after each report, on a connection of its own that does not hold up the student's next
// report. An evidence port of 0 turns it off.
void Classroom::sendEvidence(int index) {
    if (options_.endpoints.evidencePort == 0) {
        return;
    }
    Student& student = students_[static_cast<size_t>(index)];
    ++student.evidenceSent;
    ExchangeRequest request;
    request.address = options_.endpoints.address;
    request.port = options_.endpoints.evidencePort;
    request.line = evidenceLine(student);
    request.connectTimeoutMs = options_.connectTimeoutMs;
    request.totalTimeoutMs = options_.exchangeTimeoutMs;
    // The teacher answers the line; after the end word the typing log follows it, as a student
    // machine sends it. A teacher without the exchange refuses it, or closes without an answer:
    // either way the room goes on.
    if (student.ended) {
        // Made before the header, which states its size in bytes.
        const QByteArray log = plausibleTypingLog(student);
        const protocol::TypingLogHeader header{
            QByteArrayView(student.login).sliced(2).toByteArray(), student.elapsedSeconds,
            log.size()};
        request.afterAnswer = protocol::lineBytes(header.compose()) + log;
    }
    ++evidenceInFlight_;
    startExchange(
        this, request, [this] { return nowNs(); },
        [this](const ExchangeResult&) {
            --evidenceInFlight_;
            finishIfDone();
        });
}

// Can be called at any time and does nothing while work is left. finished_ is set before the
// signal, so finished() is emitted once, even if a slot leads back here.
void Classroom::finishIfDone() {
    if (finished_ || reporting_ || inFlight_ > 0 || evidenceInFlight_ > 0 || samplesPending_ > 0) {
        return;
    }
    finished_ = true;
    endNs_ = nowNs();
    emit finished();
}

// Can also be asked for during a run: the time then counts up to now, and a report still under way
// is counted as sent but neither as answered nor as failed.
Summary Classroom::summary() const {
    Summary summary;
    summary.students = static_cast<int>(students_.size());
    bool firstSample = true;
    for (const Student& student : students_) {
        summary.sampleAttempts += static_cast<int>(student.samplePortsTried.size());
        if (student.sampleFetched) {
            ++summary.samplesFetched;
            const qint64 size = student.sample.size();
            // The first sample sets both bounds; starting from 0, the minimum would never rise.
            summary.sampleBytesMin = firstSample ? size : std::min(summary.sampleBytesMin, size);
            summary.sampleBytesMax = firstSample ? size : std::max(summary.sampleBytesMax, size);
            firstSample = false;
        } else if (!student.samplePortsTried.isEmpty()) {
            // One failure for each student, under the reason of its last attempt, however many
            // ports it tried.
            summary.failures[QStringLiteral("sample: ") + student.sampleFailure] += 1;
        }
        summary.studentsEnded += student.ended ? 1 : 0;
    }
    std::vector<double> latencies;
    for (const Report& report : reports_) {
        ++summary.reportsSent;
        if (report.answered) {
            ++summary.reportsAnswered;
            summary.repliesPerWord[report.reply] += 1;
            latencies.push_back(static_cast<double>(report.endNs - report.startNs) / 1e6);
        } else if (!report.failure.isEmpty()) {
            summary.failures[QStringLiteral("report: ") + report.failure] += 1;
        }
    }
    std::sort(latencies.begin(), latencies.end());
    const auto percentile = [&latencies](double p) {
        if (latencies.empty()) {
            return 0.0;
        }
        // Nearest rank.
        const auto rank =
            static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(latencies.size())));
        // For 40 latencies p50 is rank 20 and p99 is rank 40, as 39.6 is rounded up. The clamp
        // keeps the rank within 1 and the count before it becomes an index from 0.
        return latencies[std::clamp<size_t>(rank, 1, latencies.size()) - 1];
    };
    summary.latencyP50 = percentile(50);
    summary.latencyP90 = percentile(90);
    summary.latencyP99 = percentile(99);
    summary.latencyMax = latencies.empty() ? 0.0 : latencies.back();
    summary.roundsSkipped = roundsSkipped_;
    summary.wallSeconds = static_cast<double>(finished_ ? endNs_ : nowNs()) / 1e9;
    return summary;
}

namespace {

// Columns of a terminal: a Chinese character takes two.
qsizetype displayWidth(const QString& text) {
    qsizetype width = 0;
    for (const QChar c : text) {
        width += c.unicode() >= 0x1100 ? 2 : 1;
    }
    return width;
}

// A failure's key ("sample: reason" or "report: reason") as the summary prints it.
QString failureLabel(const QString& key) {
    // The prefixes must match those that summary() puts before a reason; a key with neither goes
    // to failureText whole.
    for (const auto& [prefix, word] :
         {std::pair{QStringLiteral("sample: "), QStringLiteral("样文：")},
          std::pair{QStringLiteral("report: "), QStringLiteral("报告：")}}) {
        if (key.startsWith(prefix)) {
            return word + failureText(key.mid(prefix.size()));
        }
    }
    return failureText(key);
}

}  // namespace

QString formatSummary(const Summary& s) {
    QStringList rows;
    const auto row = [&rows](const QString& label, const QString& value) {
        // Pads by columns, not characters: 学生机 takes 6, so 20 spaces follow. A label wider than 26
        // gets none, and only the two fixed spaces part it from its value.
        const qsizetype pad = qMax<qsizetype>(0, 26 - displayWidth(label));
        rows.append(QStringLiteral("  ") + label + QString(pad, QLatin1Char(' ')) +
                    QStringLiteral("  ") + value);
    };
    row(QStringLiteral("学生机"), QString::number(s.students));
    row(QStringLiteral("取到样文"),
        QStringLiteral("%1（尝试 %2 次）").arg(s.samplesFetched).arg(s.sampleAttempts));
    // Without a sample the bounds have no meaning, so the row is left out.
    if (s.samplesFetched > 0) {
        row(QStringLiteral("样文大小（字节）"), s.sampleBytesMin == s.sampleBytesMax
                                                    ? QString::number(s.sampleBytesMin)
                                                    : QStringLiteral("%1 到 %2（各机不同！）")
                                                          .arg(s.sampleBytesMin)
                                                          .arg(s.sampleBytesMax));
    }
    row(QStringLiteral("发出的报告"), QString::number(s.reportsSent));
    row(QStringLiteral("有应答的报告"), QString::number(s.reportsAnswered));
    for (auto it = s.repliesPerWord.cbegin(); it != s.repliesPerWord.cend(); ++it) {
        // Replies are kept as GBK bytes. The empty one gets a name, as it would be invisible
        // between the quotation marks.
        const QString word = it.key().isEmpty() ? QStringLiteral("空行")
                                                : QStringLiteral("“%1”").arg(fromGbk(it.key()));
        row(QStringLiteral("  应答") + word, QString::number(it.value()));
    }
    row(QStringLiteral("被告知结束的学生机"), QString::number(s.studentsEnded));
    int failed = 0;
    // Added up first, because the total stands above the rows for the single reasons.
    for (const int count : s.failures) {
        failed += count;
    }
    row(QStringLiteral("失败"), QString::number(failed));
    for (auto it = s.failures.cbegin(); it != s.failures.cend(); ++it) {
        row(QStringLiteral("  ") + failureLabel(it.key()), QString::number(it.value()));
    }
    row(QStringLiteral("跳过的轮次（上次报告未完）"), QString::number(s.roundsSkipped));
    row(QStringLiteral("报告延迟（毫秒）"), QStringLiteral("p50 %1  p90 %2  p99 %3  最大 %4")
                                                .arg(s.latencyP50, 0, 'f', 1)
                                                .arg(s.latencyP90, 0, 'f', 1)
                                                .arg(s.latencyP99, 0, 'f', 1)
                                                .arg(s.latencyMax, 0, 'f', 1));
    row(QStringLiteral("用时（秒）"), QString::number(s.wallSeconds, 'f', 1));
    return rows.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace dazi::classroom
