// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The school's results server as the tests of its logins meet it: a PostgreSQL server of the
// test's own with the two logins dazi-school-server makes (the teachers' "dazi", the students'
// "dazi_student"), and for each test a database "school" made afresh, owned by the teachers'
// login, its public schema closed to every other login but the students'.
//
// The test calls start() in initTestCase() and prepareTest() in init(); a test that needs the
// server begins with NEED_SCHOOL_SERVER(fixture), and skips, saying why, when none could be
// started.

#include <QString>
#include <QTest>

#include "postgres_server.h"
#include "school/server_link.h"

namespace dazi::test {

class SchoolServerFixture {
  public:
    static inline const QString kDatabase = QStringLiteral("school");
    static inline const QString kTeacherLogin = QStringLiteral("dazi");
    static inline const QString kStudentLogin = QStringLiteral("dazi_student");

    // Starts the server and makes the two logins; a login that cannot be made fails the test.
    // When the server cannot be started, isUp() is false and why() says why.
    void start();
    // A test that failed half-way may have left the server stopped: it is started again, and
    // the database is made afresh, so that no test sees what another left.
    void prepareTest();

    bool isUp() const { return up_; }
    QString why() const { return server_.why(); }
    PostgresServer& server() { return server_; }
    const PostgresServer& server() const { return server_; }

    // A libpq connection string to the school database as the login.
    QString connection(const QString& login) const;
    QString teacherConnection() const { return connection(kTeacherLogin); }
    QString studentConnection() const { return connection(kStudentLogin); }

    // The server's tables made to the layout by the teachers' login, as the first teacher
    // machine that connects makes them; the test fails where they cannot be.
    void makeTables(int layout = school::ResultsServerLink::kSchemaVersion) const;
    // Runs SQL through psql as the superuser in the school database: the first row's first value
    // (empty when none), or a null string when it failed.
    QString sql(const QString& statement) const;

  private:
    PostgresServer server_;
    bool up_ = false;
};

}  // namespace dazi::test

// The server's tests begin with this: without a server they skip, with its reason.
#define NEED_SCHOOL_SERVER(fixture)                                                    \
    if (!(fixture).isUp()) {                                                           \
        QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + (fixture).why())); \
    }
