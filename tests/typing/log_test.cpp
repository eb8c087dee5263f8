// SPDX-License-Identifier: GPL-3.0-or-later
// The typing log's encoding: a round trip keeps every field, the decoder refuses anything that is
// not exactly an encoding, and the recorder stays within its bound however long the typing goes.
#include <QTest>

#include "typing/typing_log.h"

using namespace dazi::typing;

Q_DECLARE_METATYPE(dazi::typing::TypingLog)

namespace {

using Kind = TypingLogEvent::Kind;

TypingLogEvent step(qint64 at, Kind kind, int row = 0, int value = 0) {
    TypingLogEvent event;
    event.atMs = at;
    event.kind = kind;
    event.row = row;
    event.value = value;
    return event;
}

TypingLogEvent edit(qint64 at, int row, int head, int removed, const QByteArray& inserted,
                    int commitStart = -1, int commitLength = 0) {
    TypingLogEvent event = step(at, Kind::Edit, row, head);
    event.removed = removed;
    event.inserted = inserted;
    event.commitStart = commitStart;
    event.commitLength = commitLength;
    return event;
}

// A log with one step of every kind, Chinese bytes in its lines and edits.
TypingLog everyKind() {
    TypingLog log;
    log.rowCount = 3;
    log.lines = {"\xd6\xd0\xb9\xfa abc", "", "L3"};
    log.durationMs = 200'000;
    log.events = {
        edit(0, 1, 0, 0, "a"),
        edit(150, 1, 1, 1, "\xd6\xd0\xb9\xfa", 1, 4),
        step(151, Kind::Preedit, 0, 3),
        step(151, Kind::Recheck, 2),
        step(9'000, Kind::Pager, 0, 2),
        step(9'001, Kind::FocusLost),
        step(70'000, Kind::FocusRegained),
        step(70'000, Kind::PasteRefused),
        step(199'999, Kind::CommitRefused),
        edit(200'000, 3, 4, 0, QByteArray(300, 'x')),
    };
    return log;
}

}  // namespace

class TypingLogTest : public QObject {
    Q_OBJECT

  private slots:
    void roundTrip_data() {
        QTest::addColumn<TypingLog>("log");
        TypingLog empty;
        empty.rowCount = 8;
        QTest::newRow("no lines, no steps") << empty;
        QTest::newRow("every kind of step") << everyKind();
        TypingLog cut = everyKind();
        cut.truncated = true;
        QTest::newRow("cut at its bound") << cut;
        TypingLog longest;
        longest.rowCount = TypingLog::kMaxRows;
        longest.durationMs = TypingLog::kMaxDurationMs;
        for (int i = 0; i < TypingLog::kMaxLines; ++i) {
            longest.lines.append(QByteArray(i, 'z'));
        }
        longest.events = {step(TypingLog::kMaxDurationMs, Kind::Pager, 0, TypingLog::kMaxLines)};
        QTest::newRow("every bound reached") << longest;
    }
    void roundTrip() {
        QFETCH(TypingLog, log);
        const QByteArray bytes = log.encode();
        QString why;
        const std::optional<TypingLog> decoded = TypingLog::decode(bytes, &why);
        QVERIFY2(decoded, qPrintable(why));
        QCOMPARE(*decoded, log);
        // One log, one encoding: what a decoder takes encodes back to the same bytes.
        QCOMPARE(decoded->encode(), bytes);
    }

    void refusesWhatIsNoLog_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = everyKind().encode();
        // The head of everyKind(): magic, version, flags, duration 200000 (3 bytes), 3 rows.
        const qsizetype rowsAt = 4 + 1 + 1 + 3;
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("another magic") << QByteArray("DZTX").append(good.mid(4));
        QTest::newRow("a later version") << QByteArray(good).replace(4, 1, "\x02");
        QTest::newRow("an unknown flag") << QByteArray(good).replace(5, 1, "\x02");
        QTest::newRow("no rows") << QByteArray(good).replace(rowsAt, 1, QByteArray(1, '\0'));
        QTest::newRow("33 rows") << QByteArray(good).replace(rowsAt, 1, "\x21");
        QTest::newRow("a byte too many") << QByteArray(good).append('\0');
        QTest::newRow("cut in the middle") << good.left(good.size() / 2);
        QTest::newRow("last byte missing") << good.chopped(1);
        // The duration written with a needless zero group: 200000 is 0xC0 0x9A 0x0C.
        QTest::newRow("a number not in its shortest form")
            << QByteArray(good).replace(6, 3, "\xc0\x9a\x8c\x00");
        QTest::newRow("a number of more than 32 bits")
            << QByteArray(good).replace(6, 3, "\xff\xff\xff\xff\xff\x01");

        TypingLog log = everyKind();
        log.events[0].row = 4;
        QTest::newRow("a row past the rows") << log.encode();
        log = everyKind();
        log.events[3].row = 0;
        QTest::newRow("row 0") << log.encode();
        log = everyKind();
        log.durationMs = 199'999;
        QTest::newRow("a step after the end") << log.encode();
        log = everyKind();
        log.events[1].commitLength = 0;
        QTest::newRow("an empty commit") << log.encode();
        log = everyKind();
        log.events[4].value = TypingLog::kMaxLines + 1;
        QTest::newRow("a page past 200 lines") << log.encode();
        QByteArray unknown = everyKind().encode();
        // The last step's kind: the edit of 300 bytes ends the log after a 7-byte head of it.
        const qsizetype lastKindAt = unknown.size() - 300 - 6 - 1;
        QCOMPARE(unknown.at(lastKindAt), char(Kind::Edit));
        unknown[lastKindAt] = char(9);
        QTest::newRow("an unknown kind of step") << unknown;
        TypingLog many;
        many.rowCount = 1;
        many.lines = {QByteArray(TypingLog::kMaxEncodedBytes / 2, 'x'),
                      QByteArray(TypingLog::kMaxEncodedBytes / 2, 'y')};
        QTest::newRow("more than 1 MiB") << many.encode();
    }
    void refusesWhatIsNoLog() {
        QFETCH(QByteArray, bytes);
        QString why;
        QVERIFY(!TypingLog::decode(bytes, &why));
        QVERIFY(!why.isEmpty());
    }

    // Every prefix of a log is refused: a log cut in transit is never taken for a shorter one.
    void everyCutIsRefused() {
        const QByteArray good = everyKind().encode();
        for (qsizetype n = 0; n < good.size(); ++n) {
            QVERIFY2(!TypingLog::decode(good.left(n)), qPrintable(QString::number(n)));
        }
    }

    // Typing that goes on past the bound: the log stops at 1 MiB, says so, stays readable and
    // does not grow, whatever comes after.
    void staysWithinItsBound() {
        TypingLogRecorder recorder;
        recorder.start(8, {QByteArray(60, 'a'), QByteArray(60, 'b')}, 1000);
        const QByteArray row(60, 'r');
        qint64 now = 1000;
        while (!recorder.truncated()) {
            now += 7;
            recorder.edit(1, {}, row, 0, 60, now);
            QVERIFY(recorder.size() <= TypingLog::kMaxEncodedBytes);
        }
        const qsizetype full = recorder.size();
        QVERIFY(full > TypingLog::kMaxEncodedBytes - 100);
        for (int i = 0; i < 1000; ++i) {
            recorder.preedit(2, now + i);
            recorder.mark(Kind::FocusLost, now + i);
        }
        QCOMPARE(recorder.size(), full);
        const QByteArray bytes = recorder.encoded(now + 5000);
        QCOMPARE(bytes.size(), full);
        const std::optional<TypingLog> log = TypingLog::decode(bytes);
        QVERIFY(log);
        QVERIFY(log->truncated);
        QCOMPARE(log->durationMs, now + 5000 - 1000);
        QCOMPARE(log->events.last().atMs, now - 7 - 1000);
        // Starting again begins a new log, not cut.
        recorder.start(8, {}, now);
        QVERIFY(!recorder.truncated());
        QVERIFY(recorder.size() < 32);
    }

    // The recorder keeps an edit as the bytes kept, taken out and put in, wherever they are.
    void recordsEditsAsTheirDifference() {
        TypingLogRecorder recorder;
        recorder.start(2, {"abc"}, 0);
        recorder.edit(1, "", "ab", -1, 0, 10);
        recorder.edit(1, "ab", "axb", 1, 1, 20);
        recorder.edit(2, "hello", "help", -1, 0, 30);
        recorder.edit(2, "aa", "aa", -1, 0, 40);
        const std::optional<TypingLog> log = TypingLog::decode(recorder.encoded(40));
        QVERIFY(log);
        QCOMPARE(log->events.size(), 4);
        QCOMPARE(log->events.at(0), edit(10, 1, 0, 0, "ab"));
        QCOMPARE(log->events.at(1), edit(20, 1, 1, 0, "x", 1, 1));
        QCOMPARE(log->events.at(2), edit(30, 2, 3, 2, "p"));
        QCOMPARE(log->events.at(3), edit(40, 2, 2, 0, ""));
        QCOMPARE(log->lines, QList<QByteArray>{"abc"});
    }
};

QTEST_GUILESS_MAIN(TypingLogTest)
#include "log_test.moc"
