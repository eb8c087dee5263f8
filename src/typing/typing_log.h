// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace dazi::typing {

// One step of a test's typing, at its time in milliseconds since the page started. Rows count
// from 1. Only what changes the page is kept, so that a page started with the same lines and
// given the same steps in order shows exactly what the typist's page showed.
struct TypingLogEvent {
    enum class Kind : quint8 {
        // Row `row`'s box took new text: its bytes before the change kept up to `head`, then
        // `removed` bytes taken out and `inserted` put in their place; where the change was an
        // input method's commit, the commit's bytes in the new text are commitStart ..
        // commitStart + commitLength (commitStart -1: none).
        Edit = 1,
        // Row `row` was checked again with the text it holds.
        Recheck = 2,
        // The user moved the pager to `value`.
        Pager = 3,
        // The input method's preedit now holds `value` characters (0: committed or dropped).
        Preedit = 4,
        FocusLost = 5,
        FocusRegained = 6,
        PasteRefused = 7,
        CommitRefused = 8,
    };
    qint64 atMs = 0;
    Kind kind = Kind::Recheck;
    int row = 0;
    int value = 0;  // Edit: head; Pager: position; Preedit: characters
    int removed = 0;
    QByteArray inserted;
    int commitStart = -1;
    int commitLength = 0;

    friend bool operator==(const TypingLogEvent&, const TypingLogEvent&) = default;
};

// A test's typing as the student machine kept it: the page's rows and lines as it started, then
// every step in order. Encoded compactly (all numbers as unsigned LEB128 varints, shortest form):
//
//   "DZTL"  version (1 byte, 1)  flags (1 byte: bit 0 the log was cut at its bound)
//   durationMs  rowCount  lineCount  { length  bytes } × lineCount
//   eventCount  { delta-ms-since-the-previous-step  kind (1 byte)  payload } × eventCount
//
// with the payloads: Edit: row, head, removed, inserted length, inserted bytes, commitStart + 1
// (0: no commit) and, after a commit, commitLength; Recheck: row; Pager: position; Preedit:
// characters; the rest none. The whole encoding is at most kMaxEncodedBytes.
struct TypingLog {
    static constexpr quint8 kVersion = 1;
    static constexpr qsizetype kMaxEncodedBytes = qsizetype(1) << 20;
    static constexpr int kMaxRows = 32;
    static constexpr int kMaxLines = 200;
    // Far above any test; a larger figure is no log of a test.
    static constexpr qint64 kMaxDurationMs = qint64(24) * 3600 * 1000;
    static constexpr int kMaxLineBytes = 65536;

    int rowCount = 0;
    QList<QByteArray> lines;
    qint64 durationMs = 0;
    // The log reached its bound and nothing after that was kept.
    bool truncated = false;
    QList<TypingLogEvent> events;

    QByteArray encode() const;
    // Nothing unless bytes are exactly an encoding of this form: the version known, every number
    // in its shortest form and within its bound, every row in 1 .. rowCount, the steps in time
    // within the duration and nothing after the last. *why says what was wrong.
    static std::optional<TypingLog> decode(QByteArrayView bytes, QString* why = nullptr);

    friend bool operator==(const TypingLog&, const TypingLog&) = default;
};

// Keeps the log of one page's typing as it happens, already encoded, within the bound: a step
// that would take the log past kMaxEncodedBytes is not kept, nor anything after it, and the log
// says it was cut. Memory never grows past the bound.
class TypingLogRecorder {
  public:
    // Starts a new log for a page of these rows and lines, at now.
    void start(int rowCount, const QList<QByteArray>& lines, qint64 nowMs);
    bool started() const { return started_; }
    bool truncated() const { return truncated_; }

    void edit(int row, QByteArrayView before, QByteArrayView after, int commitStart,
              int commitLength, qint64 nowMs);
    void recheck(int row, qint64 nowMs);
    void pager(int position, qint64 nowMs);
    void preedit(int characters, qint64 nowMs);
    void mark(TypingLogEvent::Kind kind, qint64 nowMs);

    // The log as of now; empty before start().
    QByteArray encoded(qint64 nowMs) const;
    // Bytes the encoding takes as of now.
    qsizetype size() const;

  private:
    // Appends one step's bytes, unless they would take the log past its bound.
    void append(qint64 nowMs, TypingLogEvent::Kind kind, const QByteArray& payload);
    QByteArray head(qint64 nowMs) const;

    bool started_ = false;
    bool truncated_ = false;
    qint64 startMs_ = 0;
    qint64 lastMs_ = 0;
    int rowCount_ = 0;
    QByteArray lines_;  // lineCount and the lines, encoded
    QByteArray body_;   // the steps, encoded
    qint64 events_ = 0;
};

}  // namespace dazi::typing
