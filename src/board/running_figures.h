// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>
#include <optional>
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
    // What one row counts for in the figures.
    struct Part {
        bool reported = false;
        bool unlisted = false;
        std::optional<qint32> speed;

        bool operator==(const Part&) const = default;
    };
    static Part partOf(const BoardStudent& student);

    void reset(const std::vector<BoardStudent>& students);
    void remove(const Part& part, int row);
    void add(const Part& part, int row);
    // A row that counted for `before` now counts for `after`: nothing to do when they are alike,
    // as for a report that changes neither the state nor the speed.
    void change(const Part& before, const Part& after, int row);

    // The rows are those given to reset, add and remove: the fastest student's name is read
    // from them (and, after the fastest row changed for a slower speed, the next fastest).
    ClassFigures figures(const std::vector<BoardStudent>& students);
    SpeedHistogram histogram() const;

  private:
    void addSpeed(qint32 speed, int row);
    void removeSpeed(qint32 speed, int row);
    // The histogram's bins for the fastest speed now, counted again if the width changed.
    void fitBins();
    qint32 fastestForHistogram() const;

    int students_ = 0;
    int absent_ = 0;
    int unlisted_ = 0;
    int withFigures_ = 0;
    qint64 sum_ = 0;
    // Each speed with how many students have it, slowest first. A class has a few hundred
    // different speeds, however large it is: a change is a search and a count, and the median a
    // walk over the speeds.
    std::vector<std::pair<qint32, int>> speeds_;
    // The fastest student: the fastest speed, and the first row with it. When that row is taken
    // out, the next fastest is only known if a row as fast comes back (else the rows are read
    // again, at most once per refresh): fastestBound_ is then ahead of every row in the figures.
    bool fastestKnown_ = true;
    std::pair<qint32, int> fastest_{0, -1};
    std::pair<qint32, int> fastestBound_{0, -1};
    qint32 binWidth_ = 20;
    std::vector<int> bins_;  // without empty bins at the end
};

}  // namespace dazi::board
