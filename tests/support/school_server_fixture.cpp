// SPDX-License-Identifier: GPL-3.0-or-later
#include "school_server_fixture.h"

namespace dazi::test {

namespace {

// Starts a PostgreSQL server and gives a test a fresh database on it. start() must come first: it
// makes the two logins, which belong to the whole server and so survive when prepareTest() drops
// and remakes the database.
const QString kSuperuserDatabase = QStringLiteral("postgres");

}  // namespace

void SchoolServerFixture::start() {
    up_ = server_.start();
    if (!up_) {
        qWarning("The test's PostgreSQL server could not be started: %s",
                 qPrintable(server_.why()));
        return;
    }
    // The two logins as dazi-school-server makes them.
    QVERIFY(
        !server_.psql(QStringLiteral("CREATE ROLE %1 LOGIN").arg(kTeacherLogin), kSuperuserDatabase)
             .isNull());
    // NOINHERIT: rights of a role granted to this login apply only after SET ROLE.
    QVERIFY(!server_
                 .psql(QStringLiteral("CREATE ROLE %1 LOGIN NOINHERIT").arg(kStudentLogin),
                       kSuperuserDatabase)
                 .isNull());
}

void SchoolServerFixture::prepareTest() {
    if (!up_) {
        return;
    }
    // Resumes or starts a server that an earlier test left paused or killed.
    QVERIFY(server_.restart());
    // FORCE ends leftover connections, which would make the drop fail.
    QVERIFY(!server_
                 .psql(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(kDatabase),
                       kSuperuserDatabase)
                 .isNull());
    QVERIFY(!server_
                 .psql(QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(kDatabase, kTeacherLogin),
                       kSuperuserDatabase)
                 .isNull());
    // The teacher's login can still create tables here, as the database's owner.
    QVERIFY(!sql(QStringLiteral("REVOKE ALL ON SCHEMA public FROM PUBLIC;"
                                " GRANT USAGE ON SCHEMA public TO %1")
                     .arg(kStudentLogin))
                 .isNull());
}

// No password is needed: pg_hba.conf trusts these logins on the socket.
QString SchoolServerFixture::connection(const QString& login) const {
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4")
        .arg(server_.socketFolder())
        .arg(PostgresServer::kPort)
        .arg(kDatabase, login);
}

void SchoolServerFixture::makeTables(int layout) const {
    school::ResultsServerLink link(QStringLiteral("teacher-link"));
    QVERIFY2(link.connect(teacherConnection(), layout), qPrintable(link.message()));
}

// Runs as the superuser, so the logins' rights are not tested here.
QString SchoolServerFixture::sql(const QString& statement) const {
    return server_.psql(statement, kDatabase);
}

}  // namespace dazi::test
