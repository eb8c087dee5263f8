// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QSqlQuery>
#include <QString>
#include <memory>

#include "school/outbox.h"
#include "school/practice_outbox.h"

namespace dazi::school {

// The setting ResultsServer as a connection string for libpq, or why it is refused. Empty means
// no server. A bare word is a service name (service=dazi). A setting that holds a password is
// refused: passwords are kept only where libpq looks for them itself (~/.pgpass, PGPASSFILE, the
// service file), never in dazi.ini or on a command line.
struct ResultsServerSetting {
    QString connection;  // empty: no server
    QString refusal;     // non-empty: refused, in Chinese (the setting itself is not repeated)
};
ResultsServerSetting checkResultsServerSetting(const QString& setting);

// A connection failure in Chinese words for the teacher: wrong password, refused, no such
// database, ... with libpq's own first line after it for whoever has to look into it.
QString resultsServerReason(const QString& driverText);

// One connection to the school's results server on the thread that made it (Qt SQL allows a
// connection only there). connect() brings the server's tables up to date; send() puts rows in
// one transaction, each of them once however often it is sent.
class ResultsServerLink {
  public:
    // The layout of the server's tables this program writes: 1 the tests and reports, 2 the
    // teacher's checks of each report, 3 the practice runs, assignments and class lists with
    // the student machines' login, 4 a batch of reports in one call, 5 the student machines'
    // evidence (击键, 码长, 回改, focus losses) beside the checks, which a report sent again
    // with more of them takes, 6 the characters typed wrong per run, counted, the classes the
    // server knows and the index the teacher's view of a class's practice reads by, 7 a batch of
    // practice revisions in one call, 8 assignments closed and what the server decides of each
    // student's attempts at one.
    static constexpr int kSchemaVersion = 8;

    explicit ResultsServerLink(QString connectionName);
    ~ResultsServerLink();
    ResultsServerLink(const ResultsServerLink&) = delete;
    ResultsServerLink& operator=(const ResultsServerLink&) = delete;

    // Connects and makes or migrates the tables; false, with message(), when the server cannot
    // be reached or its tables are newer than this program. A lower layout stops the migration
    // there, as an earlier program left the server (for tests of the migration); such a link
    // sends nothing.
    bool connect(const QString& connection, int layout = kSchemaVersion);
    // A student machine's link, as the student machines' shared login: it never makes or
    // migrates the tables (that login may not), refuses tables of another layout than this
    // program's, and sends practice only.
    bool connectStudentMachine(const QString& connection);
    bool isConnected() const { return connected_; }
    void disconnect();

    // One transaction. False, with message(), when it was not committed as far as this side
    // knows; the connection is then closed, since it may be broken.
    bool send(const QList<OutboxRow>& rows);
    // Revisions of practice runs, in one call and one transaction, each of them once however
    // often it is sent; only on a student machine's link.
    bool sendPractice(const QList<PracticeRevision>& rows);

    // Chinese, without the connection string.
    QString message() const { return message_; }
    QString connectionName() const { return name_; }

  private:
    bool open(const QString& connection);
    bool ensureSchema(int layout);
    bool prepare();

    QString name_;
    bool connected_ = false;
    int layout_ = kSchemaVersion;
    QString message_;
    // Made again on every new connection.
    std::unique_ptr<QSqlQuery> putReports_;
    std::unique_ptr<QSqlQuery> putEnds_;
    std::unique_ptr<QSqlQuery> putPractice_;
};

}  // namespace dazi::school
