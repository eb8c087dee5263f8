#include "teacher/log_queue.h"

#include <QMetaObject>

namespace dazi::teacher {

LogQueue::LogQueue(std::function<void(const QByteArray&)> sink, QObject* parent)
    : QObject(parent), sink_(std::move(sink)) {}

void LogQueue::push(QByteArray line) {
    bool first = false;
    {
        const std::lock_guard locker(lock_);
        first = waiting_.empty();
        waiting_.push_back(std::move(line));
    }
    // One call to drain is enough for all lines that arrive before it runs.
    if (first) {
        QMetaObject::invokeMethod(this, &LogQueue::drain, Qt::QueuedConnection);
    }
}

void LogQueue::drain() {
    std::vector<QByteArray> lines;
    {
        const std::lock_guard locker(lock_);
        lines.swap(waiting_);
    }
    for (const QByteArray& line : lines) {
        sink_(line);
    }
}

}  // namespace dazi::teacher
