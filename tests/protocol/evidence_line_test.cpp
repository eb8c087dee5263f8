// SPDX-License-Identifier: GPL-3.0-or-later
// The evidence line: what a student machine composes the teacher reads back whole, and anything
// else is no evidence.

#include <QTest>

#include "fakes.h"
#include "protocol/evidence_line.h"

using namespace dazi;
using protocol::EvidenceLine;
using protocol::TypingLogHeader;

// Composes and parses evidence lines and typing-log headers, and checks that good ones come back
// unchanged while malformed ones give no value. Both kinds start with a word and a version,
// followed by a name in hex and decimal numbers, with single blanks between them. The table tests
// mostly spoil one thing in an otherwise good line, so a failing row points at the rule that was
// lost.
class EvidenceLineTest : public QObject {
    Q_OBJECT

  private slots:
    void readsBackWhatIsComposed();
    void refusesWhatIsNoEvidence_data();
    void refusesWhatIsNoEvidence();
    void readsTheLineOfAnOlderStudentProgram();
    void typingLogHeaderReadsBackAndRefusesTheRest_data();
    void typingLogHeaderReadsBackAndRefusesTheRest();
};

void EvidenceLineTest::readsBackWhatIsComposed() {
    // The name holds four blanks in a row and bytes above ASCII; it survives because it travels as
    // hex, where a blank cannot be taken for the end of a field. The numbers below all differ, so
    // two fields swapped between compose() and parse() would show.
    EvidenceLine line;
    line.person = test::gbk("张三    三年级2班");
    line.elapsedSeconds = 90;
    line.keysPressed = 512;
    line.charactersCommitted = 200;
    line.charactersTakenBack = 7;
    line.imeCommits = 120;
    line.largestCommit = 4;
    line.refusedPastes = 1;
    line.refusedCommits = 2;
    line.focusLosses = 3;
    line.msAway = 4500;
    line.longestPauseMs = 9000;
    line.elapsedMs = 90250;
    for (const bool exam : {false, true}) {
        line.examMode = exam;
        const QByteArray composed = line.compose();
        QVERIFY(composed.startsWith("dazi-evidence 2 "));
        QVERIFY(composed.endsWith(exam ? " 1" : " 0"));
        QVERIFY(composed.size() < protocol::kMaxEvidenceLineLength);
        QCOMPARE(EvidenceLine::parse(composed), std::optional<EvidenceLine>(line));
    }

    // A long name is cut to the bytes a name can take in a key and more.
    line.person = QByteArray(300, 'a');
    const std::optional<EvidenceLine> cut = EvidenceLine::parse(line.compose());
    QVERIFY(cut);
    // Of the 300 bytes the first kEvidencePersonBytes come back, and the line with the shortened
    // name is still one that parse() takes.
    QCOMPARE(cut->person, QByteArray(protocol::kEvidencePersonBytes, 'a'));
}

void EvidenceLineTest::refusesWhatIsNoEvidence_data() {
    QTest::addColumn<QByteArray>("line");
    // Twelve numbers, from the elapsed seconds (30) to the elapsed milliseconds (30000). This tail
    // completes a line of version 1; version 2 needs one more number, 0 or 1, for the exam mode.
    const QByteArray counts = " 30 100 50 1 40 2 0 0 0 0 3000 30000";
    // A null array marks the control row. The next row is empty but not null, and isNull() tells
    // the two apart.
    QTest::newRow("the good one") << QByteArray();  // checked below as the control
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("other word") << QByteArray("dazi-evidencf 1 41") + counts;
    QTest::newRow("other version") << QByteArray("dazi-evidence 3 41") + counts + " 0";
    QTest::newRow("newer form without exam mode") << QByteArray("dazi-evidence 2 41") + counts;
    QTest::newRow("older form with exam mode") << QByteArray("dazi-evidence 1 41") + counts + " 0";
    QTest::newRow("exam mode neither 0 nor 1") << QByteArray("dazi-evidence 2 41") + counts + " 2";
    QTest::newRow("exam mode as a word") << QByteArray("dazi-evidence 2 41") + counts + " yes";
    QTest::newRow("odd hex") << QByteArray("dazi-evidence 1 4") + counts;
    QTest::newRow("capital hex") << QByteArray("dazi-evidence 1 4A") + counts;
    QTest::newRow("a count too few")
        << QByteArray("dazi-evidence 1 41 30 100 50 1 40 2 0 0 0 0 3000");
    QTest::newRow("a count too many") << QByteArray("dazi-evidence 2 41") + counts + " 1 1";
    QTest::newRow("negative") << QByteArray(
        "dazi-evidence 1 41 30 -100 50 1 40 2 0 0 0 0 3000 30000");
    QTest::newRow("leading zero") << QByteArray(
        "dazi-evidence 1 41 30 0100 50 1 40 2 0 0 0 0 3000 30000");
    QTest::newRow("over a year") << QByteArray(
        "dazi-evidence 1 41 30 100 50 1 40 2 0 0 0 0 3000 99999999999999");
    QTest::newRow("two blanks") << QByteArray(
        "dazi-evidence 1 41  30 100 50 1 40 2 0 0 0 0 3000 30000");
    // The name is an even number of lower-case hex digits, so its form is good and its length is
    // what gets the line refused.
    QTest::newRow("too long") << QByteArray("dazi-evidence 1 ") + QByteArray(2000, 'a') + counts;
}

void EvidenceLineTest::refusesWhatIsNoEvidence() {
    QFETCH(QByteArray, line);
    if (line.isNull()) {
        // Without this control a parse() that refused everything would pass all the other rows.
        QVERIFY(EvidenceLine::parse("dazi-evidence 2 41 30 100 50 1 40 2 0 0 0 0 3000 30000 1"));
        return;
    }
    QVERIFY(!EvidenceLine::parse(line));
}

void EvidenceLineTest::readsTheLineOfAnOlderStudentProgram() {
    // A student machine not yet upgraded sends the first form: its counts all read, and it
    // claims no exam mode.
    const std::optional<EvidenceLine> old =
        EvidenceLine::parse("dazi-evidence 1 41 30 100 50 1 40 2 0 0 4 7000 3000 30000");
    QVERIFY(old);
    QCOMPARE(old->person, QByteArray("A"));
    QCOMPARE(old->keysPressed, 100);
    // The ninth and tenth numbers, 4 and 7000, differ from their neighbours, so a count read from
    // the wrong place would be noticed.
    QCOMPARE(old->focusLosses, 4);
    QCOMPARE(old->msAway, 7000);
    QCOMPARE(old->elapsedMs, 30000);
    QVERIFY(!old->examMode);
}

// The line before a typing log: what is composed reads back; anything else, a log above 1 MiB
// included, is refused.
void EvidenceLineTest::typingLogHeaderReadsBackAndRefusesTheRest_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("taken");
    // The size is exactly 1 MiB, 1024 times 1024, the largest that is taken; the row with 1048577
    // is one byte more.
    const QByteArray composed =
        TypingLogHeader{QByteArray("\xd5\xc5\xc8\xfd    a"), 60, 1048576}.compose();
    QTest::newRow("composed") << composed << true;
    QTest::newRow("as written") << QByteArray("dazi-typing-log 1 41 30 5") << true;
    QTest::newRow("past 1 MiB") << QByteArray("dazi-typing-log 1 41 30 1048577") << false;
    QTest::newRow("evidence word") << QByteArray("dazi-evidence 1 41 30 5") << false;
    QTest::newRow("other version") << QByteArray("dazi-typing-log 2 41 30 5") << false;
    QTest::newRow("no size") << QByteArray("dazi-typing-log 1 41 30") << false;
    QTest::newRow("negative size") << QByteArray("dazi-typing-log 1 41 30 -5") << false;
    QTest::newRow("odd hex") << QByteArray("dazi-typing-log 1 4 30 5") << false;
    QTest::newRow("a blank too many") << QByteArray("dazi-typing-log 1 41 30 5 ") << false;
}

void EvidenceLineTest::typingLogHeaderReadsBackAndRefusesTheRest() {
    QFETCH(QByteArray, line);
    QFETCH(bool, taken);
    const std::optional<TypingLogHeader> header = TypingLogHeader::parse(line);
    QCOMPARE(header.has_value(), taken);
    if (header) {
        // Composing the parsed header has to give the same bytes again, so no field was lost or
        // changed in reading. For the row "as written" these are the name 41 and the numbers 30
        // and 5.
        QCOMPARE(header->compose(), line);
    }
}

QTEST_GUILESS_MAIN(EvidenceLineTest)
#include "evidence_line_test.moc"
