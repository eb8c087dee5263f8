#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

#include "teacher/results/result_history.h"

namespace dazi::teacher {

// A test as the school's results server holds it, with the room it ran in.
struct SchoolTest {
    PastTest test;  // test.id is the server's id; teacherHost the room
    QString machine;
    int students = 0;
};

// Reads the school's results server for the school view: every room's tests, one test's reports
// as the history keeps them (so that a board can show them), and one student's speed across
// rooms and tests. While open it listens for the server's notice of a new report and says so
// with changed(). Its connection lives on the thread that made the object.
class SchoolResults final : public QObject {
    Q_OBJECT

  public:
    // connection: a checked libpq connection string.
    explicit SchoolResults(QString connection, QObject* parent = nullptr);
    ~SchoolResults() override;

    // Connects (again) and listens; false with error() in Chinese.
    bool open();
    bool isOpen() const { return open_; }
    QString error() const { return error_; }

    QList<SchoolTest> tests();
    std::optional<SchoolTest> test(qint64 id);
    QList<PastReport> reports(qint64 testId);
    QList<SpeedInTest> speedsOf(const QByteArray& key);

  signals:
    // A room stored a report (its name), as the server announced it.
    void changed(const QString& room);

  private:
    bool failed(const QString& reason);

    QString connection_;
    QString name_;
    bool open_ = false;
    QString error_;
};

}  // namespace dazi::teacher
