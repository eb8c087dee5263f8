#include "board/running_figures.h"

#include <algorithm>
#include <iterator>

#include "board/class_board.h"

namespace dazi::board {

void RunningClassFigures::reset(const std::vector<BoardStudent>& students) {
    *this = RunningClassFigures();
    for (std::size_t row = 0; row < students.size(); ++row) {
        add(students[row], static_cast<int>(row));
    }
}

void RunningClassFigures::add(const BoardStudent& student, int row) {
    if (student.reports == 0) {
        ++absent_;
        return;
    }
    ++students_;
    if (student.listing == BoardStudent::Listing::Unlisted) {
        ++unlisted_;
    }
    if (student.figures) {
        addSpeed(student.figures->charsPerMinute, row);
    }
}

void RunningClassFigures::remove(const BoardStudent& student, int row) {
    if (student.reports == 0) {
        --absent_;
        return;
    }
    --students_;
    if (student.listing == BoardStudent::Listing::Unlisted) {
        --unlisted_;
    }
    if (student.figures) {
        removeSpeed(student.figures->charsPerMinute, row);
    }
}

void RunningClassFigures::addSpeed(qint32 speed, int row) {
    sum_ += speed;
    fastest_.emplace(speed, row);
    if (lower_.empty() || speed <= *lower_.rbegin()) {
        lower_.insert(speed);
    } else {
        upper_.insert(speed);
    }
    balanceHalves();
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
    fastest_.erase({speed, row});
    // Every speed of the lower half is at most every one of the upper half: a speed up to the
    // lower half's largest is found there (or an equal one is, which is the same).
    if (!lower_.empty() && speed <= *lower_.rbegin()) {
        lower_.erase(lower_.find(speed));
    } else {
        upper_.erase(upper_.find(speed));
    }
    balanceHalves();
    if (speedHistogramWidth(fastestForHistogram()) != binWidth_) {
        fitBins();
    } else if (speed >= 0) {
        --bins_[static_cast<std::size_t>(speed / binWidth_)];
        while (!bins_.empty() && bins_.back() == 0) {
            bins_.pop_back();
        }
    }
}

void RunningClassFigures::balanceHalves() {
    if (lower_.size() > upper_.size() + 1) {
        const auto largest = std::prev(lower_.end());
        upper_.insert(*largest);
        lower_.erase(largest);
    } else if (upper_.size() > lower_.size()) {
        lower_.insert(*upper_.begin());
        upper_.erase(upper_.begin());
    }
}

qint32 RunningClassFigures::fastestForHistogram() const {
    return fastest_.empty() ? 0 : std::max<qint32>(0, fastest_.begin()->first);
}

void RunningClassFigures::fitBins() {
    // The width changes only when the fastest speed passes one of a few steps: rare enough to
    // count every speed again.
    binWidth_ = speedHistogramWidth(fastestForHistogram());
    bins_.clear();
    for (const std::multiset<qint32>* half : {&lower_, &upper_}) {
        for (const qint32 speed : *half) {
            if (speed < 0) {
                continue;
            }
            const auto bin = static_cast<std::size_t>(speed / binWidth_);
            if (bins_.size() <= bin) {
                bins_.resize(bin + 1);
            }
            ++bins_[bin];
        }
    }
}

ClassFigures RunningClassFigures::figures(const std::vector<BoardStudent>& students) const {
    ClassFigures figures;
    figures.students = students_;
    figures.absent = absent_;
    figures.unlisted = unlisted_;
    figures.withFigures = static_cast<int>(lower_.size() + upper_.size());
    if (figures.withFigures == 0) {
        return figures;
    }
    // A sum of whole numbers is exact in a double as in an integer, whatever the order.
    figures.meanCharsPerMinute =
        static_cast<double>(sum_) / static_cast<double>(figures.withFigures);
    if (lower_.size() > upper_.size()) {
        figures.medianCharsPerMinute = *lower_.rbegin();
    } else {
        figures.medianCharsPerMinute =
            (static_cast<double>(*lower_.rbegin()) + static_cast<double>(*upper_.begin())) / 2;
    }
    const auto& [speed, row] = *fastest_.begin();
    figures.fastestCharsPerMinute = speed;
    figures.fastestName = students[static_cast<std::size_t>(row)].figures->name;
    return figures;
}

SpeedHistogram RunningClassFigures::histogram() const {
    return {binWidth_, bins_};
}

}  // namespace dazi::board
