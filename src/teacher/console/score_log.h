// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

namespace dazi::teacher {

// The report lines logged since the last snapshot, each kept whole with its own bytes and a
// CR LF after it, in the order of arrival. Whatever clients send, the memory this holds stays
// under kHeldBytes: the lines go to a spill file beside the snapshots as they come, and a
// snapshot moves that file into place instead of writing the log out again, so it costs the same
// for ten lines as for a hundred megabytes. Only while the spill file cannot be written (a full
// disk, a missing folder) are lines held in memory, up to the bound.
class ScoreLog {
  public:
    // The most bytes of lines held in memory while the spill file cannot take them: a full class
    // reporting for twenty minutes, or sixteen of the longest lines a server accepts.
    static constexpr qsizetype kHeldBytes = 1024 * 1024;

    // The most bytes of lines one test puts into the log, spill file and snapshots together: a
    // real class writes a few MiB in a long test, and a flood from the network fills no disk past
    // this. Lines beyond it are counted, not kept here; their score files and the history keep
    // them as ever.
    static constexpr qint64 kDefaultSpillLimit = 64LL * 1024 * 1024;

    // What became of a line given to the log.
    enum class Taken {
        Kept,       // in the spill file, or in memory while the file cannot take it
        OverBound,  // past the test's bound: counted only
        Lost,       // neither the file nor memory could take it
    };

    explicit ScoreLog(QString spillPath);
    ~ScoreLog();
    ScoreLog(const ScoreLog&) = delete;
    ScoreLog& operator=(const ScoreLog&) = delete;

    // Adds one line. False when it could be kept neither in the spill file nor in memory: it is
    // then lost, and *error says why.
    bool append(QByteArrayView line, QString* error = nullptr) {
        return take(line, error) == Taken::Kept;
    }
    Taken take(QByteArrayView line, QString* error = nullptr);

    // The bound of one test (kDefaultSpillLimit unless a test makes it smaller).
    void setSpillLimit(qint64 bytes) { spillLimit_ = bytes; }
    qint64 spillLimit() const { return spillLimit_; }
    // A new test: its lines count towards the bound afresh.
    void startBound() {
        boundBytes_ = 0;
        overBound_ = 0;
    }
    // Lines counted past the bound since the test began.
    qint64 linesOverBound() const { return overBound_; }

    // Writes prefix followed by every line since the last snapshot to path, replacing the file,
    // and empties the log. On failure the log is kept whole, the file is left as it was, and
    // *error holds the message for the error box.
    bool snapshotTo(const QString& path, const QByteArray& prefix, QString* error);

    // Takes the spill file a killed run left as the lines of this log (its whole lines), so
    // that the next snapshot has them: for a test taken up again. They count towards the bound.
    void adoptLeftover();

    // Drops every line since the last snapshot.
    void clear();
    // Drops the lines and deletes the spill file.
    void discard();

    bool isEmpty() const { return lines_ == 0; }
    qsizetype lineCount() const { return lines_; }
    // Bytes of lines held in memory now (not yet in the spill file).
    qsizetype heldBytes() const { return held_.size(); }
    const QString& spillPath() const { return spillPath_; }

  private:
    // Moves the held lines into the spill file; false when the file cannot take them.
    bool flushHeld(QString* error);
    bool openSpill(QString* error);
    bool copySpillInto(QFileDevice& target, QString* error);

    QString spillPath_;
    QFile spill_;
    qsizetype spilled_ = 0;  // bytes of whole lines in the spill file
    QByteArray held_;        // lines the spill file could not take yet
    qsizetype lines_ = 0;
    qint64 spillLimit_ = kDefaultSpillLimit;
    qint64 boundBytes_ = 0;  // bytes of lines this test has put into the log
    qint64 overBound_ = 0;
};

}  // namespace dazi::teacher
