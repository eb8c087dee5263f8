#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <mutex>
#include <vector>

namespace dazi::teacher {

// What became of one answered report when its score file was to be written.
enum class StoreOutcome {
    Stored,   // the score file holds the line
    Refused,  // the key names no file: it holds a path separator or a colon
    Failed,   // the file could not be written
};

// One answered report on its way from a connection thread to the log.
struct AnsweredReport {
    QByteArray line;
    StoreOutcome outcome = StoreOutcome::Stored;
    QString reason;  // why it was not stored; empty when it was
};

// Hands answered reports from the servers to the thread that owns this object, in
// the order of arrival. push() never waits for the owner; the owner takes every waiting report
// in one go from its event loop and gives them to the sink one by one.
class LogQueue final : public QObject {
    Q_OBJECT

  public:
    explicit LogQueue(std::function<void(const AnsweredReport&)> sink, QObject* parent = nullptr);

    // Any thread.
    void push(AnsweredReport report);
    // The owner's thread: hands every waiting report to the sink now.
    void drain();

  private:
    std::function<void(const AnsweredReport&)> sink_;
    std::mutex lock_;
    std::vector<AnsweredReport> waiting_;  // under lock_
};

}  // namespace dazi::teacher
