// SPDX-License-Identifier: GPL-3.0-or-later
#include "school/class_list_reader.h"

#include <QAtomicInteger>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <utility>

#include "school/server_link.h"

namespace dazi::school {

// Fetches class and student names from PostgreSQL on a worker thread and hands the outcome back to
// the thread the reader lives on. read() numbers each request and starts a thread that runs the
// fetch, then queues finished(), which emits the answer only if its number is still the latest.
// The fetch touches no member, so the ticket and the reading flag stay with the reader's own
// thread. Nothing returned means failure with a reason in *error, while an empty list is a valid
// answer.
std::optional<QList<ClassListName>> ClassListReader::fetchFromServer(const QString& connection,
                                                                     QString* error) {
    static QAtomicInteger<quint32> counter;
    // A Qt connection belongs to the thread that made it, so each fetch registers its own under a
    // fresh name.
    const QString name = QStringLiteral("dazi-class-lists-%1").arg(counter.fetchAndAddRelaxed(1));
    std::optional<QList<ClassListName>> names;
    {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
            *error = QStringLiteral("本机缺少 Qt 的 PostgreSQL 驱动（libqt6sql6-psql）");
            return names;
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setConnectOptions(connection);
        if (!db.open()) {
            *error = resultsServerReason(db.lastError().databaseText().isEmpty()
                                             ? db.lastError().text()
                                             : db.lastError().databaseText());
        } else {
            QSqlQuery query(db);
            query.setForwardOnly(true);
            query.prepare(
                QStringLiteral("SELECT class_name, name FROM school_class_lists"
                               " ORDER BY class_name, name LIMIT ?"));
            query.addBindValue(kMostNames);
            if (!query.exec()) {
                *error = resultsServerReason(query.lastError().text());
            } else {
                // Set only once the query has run, so that a server without names yields an empty
                // list, not a failure.
                names.emplace();
                while (query.next()) {
                    names->append({query.value(0).toString(), query.value(1).toString()});
                }
            }
        }
        db.close();
    }
    // The block above has ended, so no handle or query still uses the connection when it is
    // removed.
    QSqlDatabase::removeDatabase(name);
    return names;
}

ClassListReader::ClassListReader(Fetch fetch, QObject* parent)
    : QObject(parent), fetch_(std::move(fetch)) {}

ClassListReader::~ClassListReader() {
    // The last thread waits for its predecessor, so this one wait covers every read still running.
    if (thread_) {
        thread_->wait();
    }
}

void ClassListReader::read(const QString& connection) {
    const quint64 ticket = ++ticket_;
    reading_ = true;
    // One read at a time: a read asked while another goes on starts once that one is over.
    std::unique_ptr<QThread> previous = std::move(thread_);
    thread_.reset(QThread::create([this, ticket, connection, fetch = fetch_,
                                   previous = std::shared_ptr<QThread>(std::move(previous))] {
        if (previous) {
            previous->wait();
        }
        QString error;
        const std::optional<QList<ClassListName>> names = fetch(connection, &error);
        QMetaObject::invokeMethod(
            this, [this, ticket, names, error] { finished(ticket, names, error); },
            Qt::QueuedConnection);
    }));
    thread_->setObjectName(QStringLiteral("class lists"));
    thread_->start();
}

void ClassListReader::finished(quint64 ticket, const std::optional<QList<ClassListName>>& names,
                               const QString& error) {
    // With reads 1 and 2 asked in turn, answer 1 finds ticket_ at 2 and is dropped, leaving
    // reading_ true until answer 2.
    if (ticket != ticket_) {
        return;
    }
    reading_ = false;
    if (names) {
        emit answered(*names);
    } else {
        emit failed(error);
    }
}

}  // namespace dazi::school
