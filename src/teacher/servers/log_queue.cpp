#include "teacher/servers/log_queue.h"

#include <QMetaObject>

namespace dazi::teacher {

LogQueue::LogQueue(std::function<void(const AnsweredReport&)> sink, QObject* parent)
    : QObject(parent), sink_(std::move(sink)) {}

void LogQueue::push(AnsweredReport report) {
    bool first = false;
    {
        const std::lock_guard locker(lock_);
        first = waiting_.empty();
        waiting_.push_back(std::move(report));
    }
    // One call to drain is enough for all reports that arrive before it runs.
    if (first) {
        QMetaObject::invokeMethod(this, &LogQueue::drain, Qt::QueuedConnection);
    }
}

void LogQueue::drain() {
    std::vector<AnsweredReport> reports;
    {
        const std::lock_guard locker(lock_);
        reports.swap(waiting_);
    }
    for (const AnsweredReport& report : reports) {
        sink_(report);
    }
}

}  // namespace dazi::teacher
