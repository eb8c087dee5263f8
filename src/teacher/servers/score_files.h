// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMutex>
#include <QString>
#include <optional>
#include <vector>

namespace dazi::teacher {

// A student's score file is named after the key of the report line
// (protocol::ScoreReportLine::keyOf): the name padded with blanks, as it was typed at sign-in.
QByteArray scoreKey(QByteArrayView line);

// False when the key cannot stand in a file name as it is: it holds "\", "/", ":" or a control
// byte standing as a character of its own. The key is read as GBK, so a byte of those values that
// is the second half of a double-byte character does not count. Such a key is still a student's:
// scoreFileName writes those bytes escaped.
bool keyNamesAFile(QByteArrayView key);

// The room check's probe: answered like any report, kept nowhere. Known by its whole line, so
// that no student's name can be taken for it.
bool isRoomCheck(QByteArrayView line);

// "qv30cj/cj/<name>.txt". The name is the key decoded from GBK where that can be undone: ASCII
// bytes other than "%", "\", "/", ":" and control bytes, and double-byte characters that encode
// back to the same two bytes. Every other byte (those ASCII bytes, a lead byte cut off at the end,
// 0x80, 0xFF, a pair that does not round-trip, "%" itself) is written as "%" and two capital hex
// digits, so that two keys never name one file, and a key that named a file as it is keeps that
// name.
QString scoreFileName(QByteArrayView key);
QString scoreFilePath(QByteArrayView key);

// Writes one score file per key. The report threads of all servers share one instance; its lock
// puts all writes one after the other, so two reports with the same key cannot interleave.
class ScoreFiles {
  public:
    // Stores the line with CR LF in its key's file, replacing what was there. False for the room
    // check's probe, which is kept nowhere, and when the file cannot be written (the earlier file
    // is then left whole): the report is not stored, and *error says why.
    bool store(QByteArrayView line, QString* error = nullptr);

    // What became of one line of storeAll.
    struct Outcome {
        bool stored = false;
        QString error;  // why not, when not stored
    };
    // Stores many lines at once, as store() would one after the other, with one flush to disk
    // for all of them instead of one per file: a room's burst of reports is on disk in a fraction
    // of the time. The room check's probe is not stored (and not "stored"). Each new file is
    // written beside its score file and flushed before it takes its place, so a crash or a full
    // disk never leaves a score file empty or half written. Of several lines with one key, the last
    // one is the file's content. One outcome per line.
    std::vector<Outcome> storeAll(const std::vector<QByteArray>& lines);

  private:
    QMutex lock_;
};

// The snapshot schedule of the score log: the minutes since the start of the test after which
// the given tick of the two-minute clock saves the log, or 0 when that tick saves nothing.
int snapshotMinutes(int tick);
QString snapshotPath(int minutes);

// Joins the contents of all ".txt" files of folder, one after another, in file-name order.
// Returns nothing when the folder holds no such file.
std::optional<QByteArray> joinTextFiles(const QString& folder);

// Deletes every ".txt" file of folder.
void removeTextFiles(const QString& folder);

// Deletes the new score files of folder that a teacher stopped in the middle of a store left
// behind before they took their place.
void removeUnfinishedScoreFiles(const QString& folder);

}  // namespace dazi::teacher
