// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "board/class_board.h"
#include "platform/program_files.h"
#include "teacher/roster/class_list.h"

namespace dazi::teacher {

// The class lists of the board. A list the teacher imports goes on the board at once and is kept
// in the result history's file, one list per class (a class imported again replaces its list),
// in tables of its own beside the history's. The lists of the last import are put on the board
// again when the teacher program next starts, so a class that sits its tests on one computer
// imports its list once.
//
// A file is read on a thread of its own (startImport), so that a large or hostile file never holds
// up the console: the reading tells its progress and can be cancelled. Lists kept before the
// bounds of a list existed are held to them when they are put back at a start.
class ClassRoster final : public QObject {
    Q_OBJECT

  public:
    // A relative path is taken from the current directory now. The board may be absent.
    explicit ClassRoster(board::ClassBoardModel* board,
                         const QString& path = programFile(program_files::kResultHistory),
                         QObject* parent = nullptr);
    ~ClassRoster() override;
    ClassRoster(const ClassRoster&) = delete;
    ClassRoster& operator=(const ClassRoster&) = delete;

    // Puts the lists of the last import back on the board. Nothing is read, and no file is made,
    // when the file does not exist yet. False when the kept lists cannot be read, and
    // restoreProblem() says why; the board then has none. A damaged file is moved aside by the
    // opener and a new one made; restoreProblem() then says so. Kept students whose name or class
    // is longer than kMaxClassListNameCharacters are deleted from the file, and a kept list of
    // more than kMaxClassListRows students is taken off the board; restoreProblem() says so.
    bool restore();
    QString restoreProblem() const { return restoreProblem_; }

    // Reads a class list from a file (readClassList) and puts it on the board. False, with a
    // message naming the file and the problem in *error, when the file is not a list: then
    // nothing changes. When the list is on the board but could not be kept for the next test,
    // the result is true and *warning says why.
    bool importFile(const QString& file, QString* error, QString* warning = nullptr);

    // The same, with the file read on a thread of its own; importFinished tells the outcome.
    // False (and nothing starts) while another import is going on.
    bool startImport(const QString& file);
    // The import going on stops soon and finishes as cancelled; the board keeps its list.
    void cancelImport();
    bool importing() const { return importThread_.joinable(); }

    // Takes the list off the board, and from the next start; the kept lists stay kept.
    bool clear(QString* warning = nullptr);

    // The students on the board's list, in its order.
    const std::vector<results::ClassListEntry>& entries() const { return entries_; }
    // The classes of the list and their sizes, as "一班 32 人、二班 30 人"; empty without a list.
    QString summary() const;
    // The classes kept in the file, in the order of their names.
    QStringList keptClasses();
    QString path() const { return path_; }

  signals:
    // The list on the board changed.
    void listChanged();
    // How far the import is, from 0 to 1000, a few times a second.
    void importProgressed(int permille);
    // The import's end. ok: the list is on the board (a non-empty warning says it could not be
    // kept for the next start). Otherwise error names the file and the problem, unless the
    // import was cancelled.
    void importFinished(bool ok, bool cancelled, const QString& error, const QString& warning);

  private:
    bool open(QString* error);
    // Puts a list read from file on the board and keeps it.
    bool apply(ClassListReading reading, const QString& file, QString* error, QString* warning);
    // On this object's thread, once the reading thread has left its result.
    void finishImport();
    // What restore() holds the kept lists to; a sentence for restoreProblem(), empty when they
    // keep to the bounds.
    QString holdKeptListsToBounds();
    bool keep(const std::vector<results::ClassListEntry>& entries, const QString& source,
              QString* error);
    void show(std::vector<results::ClassListEntry> entries);

    board::ClassBoardModel* board_;
    QString path_;
    QString connection_;
    bool open_ = false;
    std::vector<results::ClassListEntry> entries_;
    QString restoreProblem_;
    QString movedAside_;

    std::thread importThread_;
    std::unique_ptr<ClassListReadControl> importControl_;
    QString importFile_;
    QTimer importProgressTimer_;
    // The reading thread's result, handed over under a standard lock that thread checkers see;
    // the queued call that follows carries no data of its own.
    std::mutex importResultLock_;
    std::optional<ClassListReading> importResult_;
};

}  // namespace dazi::teacher
