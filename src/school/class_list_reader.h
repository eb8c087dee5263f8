// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>

namespace dazi::school {

// A student of a class list as the school's server lets a student machine read it: the name and
// the class, nothing more.
struct ClassListName {
    QString className;
    QString name;
    bool operator==(const ClassListName&) const = default;
};

// Reads the class lists' names and classes from the school's server (as the student machines'
// login may) on a thread of its own, so that a server that is slow or away never holds up the
// window that asked: read() returns at once and the answer comes as a signal. Only the answer to
// the latest read is given.
class ClassListReader final : public QObject {
    Q_OBJECT

  public:
    // How many names are read at most: far more than a school has, few enough to keep a
    // misbehaving server from filling the student machine's memory.
    static constexpr int kMostNames = 200000;

    // What a read does, on the reader's thread: the names, or nothing with *error in Chinese.
    using Fetch =
        std::function<std::optional<QList<ClassListName>>(const QString& connection, QString*)>;

    // The fetch that asks the server through Qt SQL's PostgreSQL driver.
    static std::optional<QList<ClassListName>> fetchFromServer(const QString& connection,
                                                               QString* error);

    explicit ClassListReader(Fetch fetch = fetchFromServer, QObject* parent = nullptr);
    // Waits for a read under way (the connection's time-out bounds it).
    ~ClassListReader() override;
    ClassListReader(const ClassListReader&) = delete;
    ClassListReader& operator=(const ClassListReader&) = delete;

    // connection: a checked libpq connection string.
    void read(const QString& connection);
    bool isReading() const { return reading_; }

  signals:
    void answered(const QList<dazi::school::ClassListName>& names);
    void failed(const QString& error);

  private:
    void finished(quint64 ticket, const std::optional<QList<ClassListName>>& names,
                  const QString& error);

    Fetch fetch_;
    std::unique_ptr<QThread> thread_;
    quint64 ticket_ = 0;
    bool reading_ = false;
};

}  // namespace dazi::school
