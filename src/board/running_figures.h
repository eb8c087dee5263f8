#pragma once

#include <QtGlobal>
#include <set>
#include <utility>
#include <vector>

namespace dazi::board {

struct BoardStudent;
struct ClassFigures;
struct SpeedHistogram;

// The class figures and the speed histogram of the board's rows, kept up to date row by row: a
// refresh of the board changes a few rows of thousands, and scanning every row for every refresh
// made the board's cost grow with the square of the class. The figures are the same as
// classFigures and speedHistogram make of the rows, to the last bit.
//
// A changed row is taken out with its figures before the change (remove) and put back in after
// it (add), under its index in the board; rows are only ever added at the end, or all of them
// start again (reset).
class RunningClassFigures {
  public:
    void reset(const std::vector<BoardStudent>& students);
    void remove(const BoardStudent& student, int row);
    void add(const BoardStudent& student, int row);

    // The rows are those given to reset, add and remove: the fastest student's name is read
    // from them.
    ClassFigures figures(const std::vector<BoardStudent>& students) const;
    SpeedHistogram histogram() const;

  private:
    void addSpeed(qint32 speed, int row);
    void removeSpeed(qint32 speed, int row);
    // Keeps the lower half one larger than the upper half, or as large.
    void balanceHalves();
    // The histogram's bins for the fastest speed now, counted again if the width changed.
    void fitBins();
    qint32 fastestForHistogram() const;

    int students_ = 0;
    int absent_ = 0;
    int unlisted_ = 0;
    qint64 sum_ = 0;
    // The speeds below and above the median: every one of lower_ is at most every one of upper_.
    std::multiset<qint32> lower_;
    std::multiset<qint32> upper_;
    // Speed and row, fastest first and, among equals, the row that reported first.
    struct FastestFirst {
        bool operator()(const std::pair<qint32, int>& left,
                        const std::pair<qint32, int>& right) const {
            return left.first != right.first ? left.first > right.first
                                             : left.second < right.second;
        }
    };
    std::set<std::pair<qint32, int>, FastestFirst> fastest_;
    qint32 binWidth_ = 20;
    std::vector<int> bins_;  // without empty bins at the end
};

}  // namespace dazi::board
