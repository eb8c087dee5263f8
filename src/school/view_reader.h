// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "results/past_results.h"
#include "school/newest_asks.h"

namespace dazi::school {

// A test as the school's results server holds it, with the room it ran in.
struct SchoolTest {
    results::PastTest test;  // test.id is the server's id; teacherHost the room
    QString machine;
    int students = 0;
};

// One class in one test, from the readable report each student's board shows.
struct SchoolClassTest {
    qint64 testId = 0;
    QDateTime started;
    QString room;
    QString machine;
    int students = 0;
    double medianCharsPerMinute = 0;
    double meanCharsPerMinute = 0;
    double meanHanziPerMinute = 0;
    int fastestCharsPerMinute = 0;
};

struct SchoolAsk;
struct SchoolAnswer;

// Reads the school's results server for the school view: every room's tests, one test's reports
// as the history keeps them (so that a board can show them), the classes and one class's tests,
// and one student's speed across rooms and tests. The connection, the queries and the listening
// for the server's notice of a new report live on a thread of their own, so that a server that
// is slow or away never holds up the window: an ask returns at once and its answer comes as a
// signal. An answer to an ask that a newer ask of the same kind has replaced is not given.
class SchoolResults final : public QObject {
    Q_OBJECT

  public:
    enum Kind { Tests, Test, Classes, Class, Speeds, KindCount };

    // connection: a checked libpq connection string.
    explicit SchoolResults(QString connection, QObject* parent = nullptr);
    ~SchoolResults() override;

    void askTests();
    // The test and its reports.
    void askTest(qint64 id);
    void askClasses();
    void askClass(const QString& className);
    void askSpeeds(const QByteArray& key);

    // Some ask is not answered yet.
    bool isBusy() const;
    // The connection string it reads with, for other readers of the same server.
    QString connection() const { return connection_; }
    // The last failure, in Chinese; empty after an answer.
    QString error() const { return error_; }

  signals:
    void testsAnswered(const QList<dazi::school::SchoolTest>& tests);
    void testAnswered(const dazi::school::SchoolTest& test,
                      const QList<dazi::results::PastReport>& reports);
    void classesAnswered(const QStringList& classes);
    // Oldest test first.
    void classAnswered(const QString& className, const QList<dazi::school::SchoolClassTest>& tests);
    void speedsAnswered(const QByteArray& key, const QList<dazi::results::SpeedInTest>& speeds);
    // An ask could not be answered (the server is away, refused, has no tables, ...).
    void failed(const QString& error);
    void busyChanged(bool busy);
    // A room stored a report (its name), as the server announced it.
    void changed(const QString& room);

  private:
    void ask(Kind kind, qint64 id, const QString& text, const QByteArray& key);
    // The newest ask of the kind answered, or not, on this object's thread.
    void answered(int kind, SchoolAnswer& answer);
    void answerFailed(int kind, const QString& error);

    QString connection_;
    std::unique_ptr<NewestAsks<SchoolAsk, SchoolAnswer, KindCount>> asks_;
    QString error_;
};

}  // namespace dazi::school
