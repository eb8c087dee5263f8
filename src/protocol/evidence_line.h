// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <array>
#include <optional>

namespace dazi::protocol {

// The evidence exchange beside the two of the test: after each report a student machine connects
// to this port of the teacher machine and sends one evidence line. The teacher answers it with
// one line, kEvidenceTaken or kTypingLogWanted, and closes unless the student goes on with its
// typing log on the same connection (a TypingLogHeader line, then the log's bytes): when the
// teacher asked for it, and at the end of the test. A student that does not wait for the answer
// closes after its line, and a teacher without the exchange refuses the connection: the
// student's test goes on alike either way.
inline constexpr quint16 kEvidencePort = 2071;
// The longest evidence line a teacher reads; a real one is about a hundred bytes.
inline constexpr qsizetype kMaxEvidenceLineLength = 1024;
// The most bytes of the sign-in person a line carries (a report's name is in its first bytes).
inline constexpr qsizetype kEvidencePersonBytes = 64;

// The teacher's answers to an evidence line.
inline constexpr char kEvidenceTaken[] = "dazi-evidence-ok";
inline constexpr char kTypingLogWanted[] = "dazi-evidence-send-log";
// The most bytes of a typing log; its header line is an evidence-sized line before it.
inline constexpr qsizetype kMaxTypingLogBytes = qsizetype(1) << 20;

// How one student machine's test was typed, counted since its start, as of one report:
//   "dazi-evidence 2 " person-in-hex " " ElapsedSeconds, then the counts in this order, each
//   after one blank, in decimal: keys pressed, characters committed, characters taken back,
//   input-method commits, the largest commit, refused pastes, refused commits, focus losses,
//   milliseconds away, the longest pause in milliseconds, the milliseconds counted; then, from
//   "dazi-evidence 2" on, 1 in exam mode (every focus loss of the test window counted) or 0.
// A line of the first form ("dazi-evidence 1", from a student program before exam mode) still
// reads, as not in exam mode. All ASCII, so that the person's GBK bytes (hex) cannot be mistaken
// for the figures.

struct EvidenceLine {
    QByteArray person;          // the sign-in line's person, as the reports carry it
    qint32 elapsedSeconds = 0;  // of the report it follows
    qint64 keysPressed = 0;
    qint64 charactersCommitted = 0;
    qint64 charactersTakenBack = 0;
    qint64 imeCommits = 0;
    qint64 largestCommit = 0;
    qint64 refusedPastes = 0;
    qint64 refusedCommits = 0;
    qint64 focusLosses = 0;
    qint64 msAway = 0;
    qint64 longestPauseMs = 0;
    qint64 elapsedMs = 0;
    bool examMode = false;

    // Always of the newer form.
    QByteArray compose() const;
    // Nothing unless the line is exactly of this form, with no count above a year of
    // milliseconds.
    static std::optional<EvidenceLine> parse(QByteArrayView line);

    friend bool operator==(const EvidenceLine&, const EvidenceLine&) = default;
};

// The line before a typing log:
//   "dazi-typing-log 1 " person-in-hex " " ElapsedSeconds " " the log's bytes, in decimal.
struct TypingLogHeader {
    QByteArray person;
    qint32 elapsedSeconds = 0;
    qsizetype bytes = 0;

    QByteArray compose() const;
    // Nothing unless the line is exactly of this form, with at most kMaxTypingLogBytes bytes.
    static std::optional<TypingLogHeader> parse(QByteArrayView line);

    friend bool operator==(const TypingLogHeader&, const TypingLogHeader&) = default;
};

}  // namespace dazi::protocol
