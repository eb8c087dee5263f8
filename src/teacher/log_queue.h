#pragma once

#include <QByteArray>
#include <QObject>
#include <functional>
#include <mutex>
#include <vector>

namespace dazi::teacher {

// Hands log lines from the servers' writer thread to the thread that owns this object, in the order
// of arrival. push() never waits for the owner; the owner takes every waiting line in one go
// from its event loop and gives them to the sink one by one.
class LogQueue final : public QObject {
    Q_OBJECT

  public:
    explicit LogQueue(std::function<void(const QByteArray&)> sink, QObject* parent = nullptr);

    // Any thread.
    void push(QByteArray line);
    // The owner's thread: hands every waiting line to the sink now.
    void drain();

  private:
    std::function<void(const QByteArray&)> sink_;
    std::mutex lock_;
    std::vector<QByteArray> waiting_;  // under lock_
};

}  // namespace dazi::teacher
