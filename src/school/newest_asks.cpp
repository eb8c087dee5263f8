// SPDX-License-Identifier: GPL-3.0-or-later
#include "school/newest_asks.h"

#include <QSqlError>
#include <utility>

#include "school/server_link.h"

namespace dazi::school {

// The object's address in hex ends the name, so two live readers with the same prefix differ:
// prefix "board" at address 0x7f10 gives "board-7f10".
ServerReadConnection::ServerReadConnection(QString connection, const QString& namePrefix)
    : connection_(std::move(connection)),
      name_(namePrefix + QStringLiteral("-%1").arg(reinterpret_cast<quintptr>(this), 0, 16)) {}

ServerReadConnection::~ServerReadConnection() {
    if (QSqlDatabase::contains(name_)) {
        // The handle is a temporary that dies with this statement, since removeDatabase() needs
        // every copy gone.
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
}

bool ServerReadConnection::open(QString* error) {
    // open_ also records that checked() passed, which isOpen() alone cannot tell.
    if (open_ && QSqlDatabase::database(name_, false).isOpen()) {
        return true;
    }
    open_ = false;
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        *error = QStringLiteral("本机缺少 Qt 的 PostgreSQL 驱动（libqt6sql6-psql）");
        return false;
    }
    // After close() the name is still registered, so a reconnect reuses that entry instead of
    // adding a duplicate.
    QSqlDatabase db = QSqlDatabase::contains(name_)
                          ? QSqlDatabase::database(name_, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name_);
    db.setConnectOptions(connection_);
    if (!db.open()) {
        *error = resultsServerReason(db.lastError().text());
        return false;
    }
    if (!checked(db, error)) {
        return false;
    }
    open_ = true;
    return true;
}

void ServerReadConnection::close() {
    // Also reached when the driver was missing and no name was registered; database() then returns
    // an invalid handle, on which close() does nothing.
    QSqlDatabase::database(name_, false).close();
    open_ = false;
}

QSqlDatabase ServerReadConnection::database() const {
    return QSqlDatabase::database(name_, false);
}

bool ServerReadConnection::checked(QSqlDatabase&, QString*) {
    return true;
}

}  // namespace dazi::school
