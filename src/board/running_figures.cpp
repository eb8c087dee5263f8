// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/running_figures.h"

#include <algorithm>
#include <optional>

#include "board/class_board.h"

namespace dazi::board {

// Keeps the class figures and histogram bins in step with the board's rows by adding or taking
// away one row at a time. A row is first reduced to a Part; add and remove adjust the counters and
// pass a speed on to addSpeed or removeSpeed, which update the sum, the sorted speeds, the fastest
// row and the bins together. A row must be removed with the same Part and index it was added with,
// or these drift apart. figures reads the results out, and goes back to the rows only when the
// fastest one is no longer known.
RunningClassFigures::Part RunningClassFigures::partOf(const BoardStudent& student) {
    Part part;
    part.reported = student.reports != 0;
    if (part.reported) {
        part.unlisted = student.listing == BoardStudent::Listing::Unlisted;
        if (student.figures) {
            part.speed = student.figures->charsPerMinute;
        }
    }
    return part;
}

// Starts from the members' initial values, then adds the rows in index order, so nothing counted
// earlier survives.
void RunningClassFigures::reset(const std::vector<BoardStudent>& students) {
    *this = RunningClassFigures();
    for (std::size_t row = 0; row < students.size(); ++row) {
        add(partOf(students[row]), static_cast<int>(row));
    }
}

void RunningClassFigures::add(const Part& part, int row) {
    if (!part.reported) {
        ++absent_;
        return;
    }
    ++students_;
    if (part.unlisted) {
        ++unlisted_;
    }
    if (part.speed) {
        addSpeed(*part.speed, row);
    }
}

void RunningClassFigures::remove(const Part& part, int row) {
    if (!part.reported) {
        --absent_;
        return;
    }
    --students_;
    if (part.unlisted) {
        --unlisted_;
    }
    if (part.speed) {
        removeSpeed(*part.speed, row);
    }
}

void RunningClassFigures::change(const Part& before, const Part& after, int row) {
    if (before == after) {
        return;
    }
    // Removing first lets a rising fastest row be settled without a scan: row 3 going from 120 to
    // 130 leaves the bound {120, 3}, and {130, 3} is ahead of it. Falling to 90 instead leaves the
    // fastest unknown until figures is called, unless another row gets far enough ahead first.
    remove(before, row);
    add(after, row);
}

namespace {

// Whether the left speed and row come before the right ones in the class figures' order of the
// fastest: faster, or as fast and the row that reported first.
bool ahead(const std::pair<qint32, int>& left, const std::pair<qint32, int>& right) {
    return left.first != right.first ? left.first > right.first : left.second < right.second;
}

bool slowerThan(const std::pair<qint32, int>& entry, qint32 speed) {
    return entry.first < speed;
}

}  // namespace

void RunningClassFigures::addSpeed(qint32 speed, int row) {
    sum_ += speed;
    ++withFigures_;
    // The first entry not slower than the speed is either its own entry or the place where
    // inserting it keeps the order.
    const auto at = std::lower_bound(speeds_.begin(), speeds_.end(), speed, slowerThan);
    if (at != speeds_.end() && at->first == speed) {
        ++at->second;
    } else {
        speeds_.insert(at, {speed, 1});
    }
    const std::pair candidate{speed, row};
    if (fastestKnown_) {
        // A negative row means that no row has a speed yet, so the first one is taken even if its
        // speed is 0 or less.
        if (fastest_.second < 0 || ahead(candidate, fastest_)) {
            fastest_ = candidate;
        }
    } else if (!ahead(fastestBound_, candidate)) {
        // At least as far ahead as the fastest that went: ahead of every row there is.
        fastest_ = candidate;
        fastestKnown_ = true;
    }
    // The fastest speed is read from speeds_, which already holds the new speed. When the width
    // changes, fitBins therefore counts it too, and adding it to a bin here as well would count it
    // twice.
    if (speedHistogramWidth(fastestForHistogram()) != binWidth_) {
        fitBins();
    } else if (speed >= 0) {
        const auto bin = static_cast<std::size_t>(speed / binWidth_);
        if (bins_.size() <= bin) {
            bins_.resize(bin + 1);
        }
        ++bins_[bin];
    }
}

void RunningClassFigures::removeSpeed(qint32 speed, int row) {
    sum_ -= speed;
    --withFigures_;
    const auto at = std::lower_bound(speeds_.begin(), speeds_.end(), speed, slowerThan);
    // The entry is there because the speed was added earlier. Entries that reach zero are erased,
    // so that speeds_.back() is a speed some row still has.
    if (--at->second == 0) {
        speeds_.erase(at);
    }
    if (withFigures_ == 0) {
        fastestKnown_ = true;
        fastest_ = {0, -1};
    } else if (fastestKnown_ && fastest_ == std::pair{speed, row}) {
        // Another row may have the same speed, but speeds_ holds no row numbers, so the next
        // fastest cannot be named from here.
        fastestKnown_ = false;
        fastestBound_ = fastest_;
    }
    if (speedHistogramWidth(fastestForHistogram()) != binWidth_) {
        fitBins();
    } else if (speed >= 0) {
        --bins_[static_cast<std::size_t>(speed / binWidth_)];
        // Empty bins are trimmed from the end, so the bins match what fitBins would count afresh.
        while (!bins_.empty() && bins_.back() == 0) {
            bins_.pop_back();
        }
    }
}

qint32 RunningClassFigures::fastestForHistogram() const {
    return speeds_.empty() ? 0 : std::max<qint32>(0, speeds_.back().first);
}

void RunningClassFigures::fitBins() {
    // The width changes only when the fastest speed passes one of a few steps: rare enough to
    // count every speed again.
    binWidth_ = speedHistogramWidth(fastestForHistogram());
    bins_.clear();
    for (const auto& [speed, count] : speeds_) {
        if (speed < 0) {
            continue;
        }
        const auto bin = static_cast<std::size_t>(speed / binWidth_);
        if (bins_.size() <= bin) {
            bins_.resize(bin + 1);
        }
        bins_[bin] += count;
    }
}

ClassFigures RunningClassFigures::figures(const std::vector<BoardStudent>& students) {
    ClassFigures figures;
    figures.students = students_;
    figures.absent = absent_;
    figures.unlisted = unlisted_;
    figures.withFigures = withFigures_;
    if (withFigures_ == 0) {
        return figures;
    }
    // A sum of whole numbers is exact in a double as in an integer, whatever the order.
    figures.meanCharsPerMinute = static_cast<double>(sum_) / static_cast<double>(withFigures_);
    // The middle speed, or the two middle ones of an even count.
    const int upper = withFigures_ / 2;
    // Positions count from 0: five speeds give 2 and 2, four give 1 and 2.
    const int lower = withFigures_ % 2 == 1 ? upper : upper - 1;
    int before = 0;
    std::optional<qint32> lowerSpeed;
    for (const auto& [speed, count] : speeds_) {
        // With 100 twice and 120 twice, position 1 falls in the first entry and position 2 in the
        // second, so the median is 110. As lower is never above upper, lowerSpeed is set by the
        // time it is read.
        if (!lowerSpeed && lower < before + count) {
            lowerSpeed = speed;
        }
        if (upper < before + count) {
            figures.medianCharsPerMinute =
                lower == upper
                    ? speed
                    : (static_cast<double>(*lowerSpeed) + static_cast<double>(speed)) / 2;
            break;
        }
        before += count;
    }
    if (!fastestKnown_) {
        fastest_ = {0, -1};
        for (std::size_t row = 0; row < students.size(); ++row) {
            const BoardStudent& student = students[row];
            if (student.reports == 0 || !student.figures) {
                continue;
            }
            const std::pair candidate{student.figures->charsPerMinute, static_cast<int>(row)};
            if (fastest_.second < 0 || ahead(candidate, fastest_)) {
                fastest_ = candidate;
            }
        }
        fastestKnown_ = true;
    }
    figures.fastestCharsPerMinute = fastest_.first;
    // The index is valid because at least one row has a speed here, provided the rows passed in
    // are the ones that were counted.
    figures.fastestName = students[static_cast<std::size_t>(fastest_.second)].figures->name;
    return figures;
}

SpeedHistogram RunningClassFigures::histogram() const {
    return {binWidth_, bins_};
}

}  // namespace dazi::board
