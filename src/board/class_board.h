// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

#include "board/running_figures.h"
#include "results/class_list_entry.h"
#include "results/report_figures.h"

namespace dazi::board {

// What the board knows of one student, the row of one score key (the first 8 bytes of the report
// line, so two students whose lines begin alike share a row as they share a score file).
struct BoardStudent : results::ReportTally {
    // Absent: on the class list, and no report yet.
    enum class State { Typing, Silent, ToldToEnd, Absent };
    // Whether the student is on the class list of the board; NoList while the board has none.
    enum class Listing { NoList, Listed, Unlisted };

    State state = State::Typing;
    Listing listing = Listing::NoList;
    // The name and class as the list gives them (students of the list who share a key share
    // the row: their names and classes are joined with "、").
    QString listedName;
    QString listedClass;
    // The student's number (学号) as the list gives it, joined likewise; empty without one.
    QString listedNumber;
};

// The student's name as the board shows it: from the figures, or the key without its blanks for a
// student none of whose reports could be read.
QString studentName(const BoardStudent& student);
// The class as the board shows it: from the figures, or from the class list.
QString studentClass(const BoardStudent& student);

// The class as a whole, over the students whose figures could be read.
struct ClassFigures {
    int students = 0;  // every student who reported, read or not
    int withFigures = 0;
    int absent = 0;    // listed students without a report
    int unlisted = 0;  // students who reported and are not on the class list
    double medianCharsPerMinute = 0;
    double meanCharsPerMinute = 0;
    QByteArray fastestName;
    qint32 fastestCharsPerMinute = 0;

    bool operator==(const ClassFigures&) const = default;
};

ClassFigures classFigures(const std::vector<BoardStudent>& students);

// The speeds (字符/分钟) of the students with readable figures, counted in bins of equal width
// from 0: bin i holds the speeds from i * width to (i + 1) * width - 1. The width is a round
// number chosen so that there are at most about 15 bins.
struct SpeedHistogram {
    qint32 width = 20;
    std::vector<int> counts;

    bool operator==(const SpeedHistogram&) const = default;
};
SpeedHistogram speedHistogram(const std::vector<BoardStudent>& students);
// The histogram's width for the fastest speed of the class (0 when none is faster).
qint32 speedHistogramWidth(qint32 fastest);
QString stateText(BoardStudent::State state);
// The state of a student as the board and the exports show it, with "（名单外）" for a student
// who is not on the class list.
QString stateText(const BoardStudent& student);

// The live class board: one row per student, filled from the reports as the teacher receives
// them. Reports are queued and applied together once per frame, so that a burst of reports costs
// one round of signals for the views; rows stay in the order the students first reported (the
// view sorts), so an update names only the rows it changed.
class ClassBoardModel final : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column {
        NameColumn,
        ClassColumn,
        CorrectBytesColumn,
        SecondsColumn,
        CharsPerMinuteColumn,
        HanziPerMinuteColumn,
        LastReportColumn,
        ReportsColumn,
        StateColumn,
        TrustColumn,  // 可信: "是", or "否：" and the kinds of flags, the reasons in the tooltip
        KeysPerSecondColumn,     // 击键, from the student machine's evidence ("—" without)
        KeysPerCharacterColumn,  // 码长
        TakenBackColumn,         // 回改
        UnreadLineColumn,
        // Shown first where the class list has numbers (the panel moves it), hidden otherwise.
        StudentNumberColumn,
        ColumnCount
    };
    enum Role {
        // Numbers as numbers and times as times, for sorting.
        SortRole = Qt::UserRole,
        // BoardStudent::State as int.
        StateRole,
        // BoardStudent::Listing as int.
        ListingRole,
        // Whether a check flagged any of the student's reports, as bool.
        SuspiciousRole,
    };

    // A student is silent when no report came for longer than this.
    static constexpr qint64 kSilentAfterMs = 65'000;

    explicit ClassBoardModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    const std::vector<BoardStudent>& students() const { return students_; }
    // Whether the left row sorts before the right one by a column, as SortRole orders them,
    // read from the rows without making values: a sort of thousands of rows compares often.
    // Nothing for the columns of text, which sort as the text they show.
    std::optional<bool> sortsBefore(int leftRow, int rightRow, int column) const;
    const ClassFigures& figures() const { return figures_; }
    // The histogram of the rows' speeds, as speedHistogram(students()) makes it.
    SpeedHistogram histogram() const { return running_.histogram(); }

    // Where "now" comes from for the silence of a student; tests set their own clock.
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }
    QDateTime now() const { return clock_(); }
    // A live board looks for silent students every second; a board of a past test does not.
    void setLive(bool live);

    // Applies the queued reports at once, without waiting for the next frame.
    void flush();
    bool hasQueuedReports() const { return !queued_.empty(); }
    // A report of a past test, with what its answer was.
    void addRecordedReport(const QByteArray& line, const QDateTime& received, bool afterEnd,
                           const results::TrustNote& trust = {});
    // A past test's board at once: one row for each score key, in the order the students first
    // reported, as addRecordedReport would have made them (queued reports are dropped). The
    // students of the class list keep their rows; the views are reset once.
    void setRecordedStudents(std::vector<results::ReportTally> tallies);

    // The class list: every listed student has a row from now on ("未到" until the first
    // report), at every new test too, and the rows of students not on it are marked. An empty
    // list takes the list off the board; rows of absent students go with it.
    void setClassList(const std::vector<results::ClassListEntry>& entries);
    // Whether any student of the class list has a number.
    bool hasStudentNumbers() const { return hasStudentNumbers_; }
    const std::vector<results::ClassListEntry>& classList() const { return classList_; }

  public slots:
    // A new test: the board empties, but for the students of the class list.
    void startTest();
    void addReport(const QByteArray& line, const QDateTime& received,
                   const results::TrustNote& trust = {});
    void addReportNow(const QByteArray& line) { addReport(line, now()); }
    // What came of a student's evidence between reports: taken into the row of that key, if the
    // board has one.
    void addTrust(const QByteArray& key, const results::TrustNote& trust);
    // The teacher's state word; reports that arrive while it is "jieshuok" are answered with it.
    void setStateWord(const QByteArray& word);
    // Marks the students silent whose last report is older than kSilentAfterMs.
    void checkSilence();

  signals:
    // The class figures changed (after a flush); a flush that leaves them as they were says
    // nothing.
    void figuresChanged();
    // Every row that a flush or a look for silent students changed has been told: views that
    // sort the rows sort them now, once for all of them.
    void refreshed();

  private:
    struct Queued {
        QByteArray line;
        QDateTime received;
        bool afterEnd;
        results::TrustNote trust;
    };
    BoardStudent::State stateOf(const BoardStudent& student, const QDateTime& now) const;
    // The rows of the class list's students, absent, in the order of the list.
    std::vector<BoardStudent> listedRows() const;
    // The board's rows from now on, as a new test's: every view lays itself out again.
    void resetRows(std::vector<BoardStudent> rows);

    std::vector<BoardStudent> students_;
    QHash<QByteArray, int> rowOfKey_;
    std::vector<Queued> queued_;
    std::vector<results::ClassListEntry> classList_;
    bool hasStudentNumbers_ = false;
    ClassFigures figures_;
    RunningClassFigures running_;
    bool ended_ = false;
    bool live_ = true;
    std::function<QDateTime()> clock_ = [] { return QDateTime::currentDateTimeUtc(); };
    QTimer frameTimer_;
    QTimer silenceTimer_;
};

}  // namespace dazi::board
