// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <array>
#include <optional>

namespace dazi::protocol {

// The evidence exchange beside the two of the test: after each report a student machine connects
// to this port of the teacher machine, sends one evidence line and closes; the teacher answers
// nothing. A teacher without it refuses the connection, and the student's test goes on alike.
inline constexpr quint16 kEvidencePort = 2071;
// The longest evidence line a teacher reads; a real one is about a hundred bytes.
inline constexpr qsizetype kMaxEvidenceLineLength = 1024;
// The most bytes of the sign-in person a line carries (a report's name is in its first bytes).
inline constexpr qsizetype kEvidencePersonBytes = 64;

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

}  // namespace dazi::protocol
