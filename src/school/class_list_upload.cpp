// SPDX-License-Identifier: GPL-3.0-or-later
#include "school/class_list_upload.h"

#include <QAtomicInteger>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <utility>

#include "school/server_link.h"

namespace dazi::school {

namespace {

// Texts as one PostgreSQL array literal, each element quoted.
QString textArray(const QStringList& values) {
    QString literal = QStringLiteral("{");
    for (const QString& value : values) {
        // Even an empty first value has added its two quotes by now, so the size tells whether a
        // comma is due. The values a"b and c\d become {"a\"b","c\\d"}, and no values give {}.
        if (literal.size() > 1) {
            literal += QLatin1Char(',');
        }
        literal += QLatin1Char('"');
        for (const QChar c : value) {
            if (c == QChar(0)) {
                continue;  // the server's text cannot hold it
            }
            if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
                literal += QLatin1Char('\\');
            }
            literal += c;
        }
        literal += QLatin1Char('"');
    }
    return literal + QLatin1Char('}');
}

}  // namespace

bool ClassListUpload::put(const QString& connection, const QList<ClassListName>& names,
                          QString* error) {
    static QAtomicInteger<quint32> counter;
    ResultsServerLink link(
        QStringLiteral("dazi-class-list-upload-%1").arg(counter.fetchAndAddRelaxed(1)));
    // The teachers' link makes or brings up the tables the lists go in.
    if (!link.connect(connection)) {
        *error = link.message();
        return false;
    }
    QStringList classes;
    QSet<QString> seen;
    QStringList classColumn;
    QStringList nameColumn;
    // The two columns stay parallel, one entry per student, while classes holds each class once.
    // (A, x), (A, y), (B, z) give classes A, B and columns A, A, B and x, y, z. A class without an
    // entry here is not named, so its list on the server is left alone.
    for (const ClassListName& entry : names) {
        if (!seen.contains(entry.className)) {
            seen.insert(entry.className);
            classes.append(entry.className);
        }
        classColumn.append(entry.className);
        nameColumn.append(entry.name);
    }
    bool ok = false;
    {
        // False keeps Qt from reopening the connection the link has made. The block ends the
        // handle and the query before the link disconnects.
        QSqlDatabase db = QSqlDatabase::database(link.connectionName(), false);
        QSqlQuery query(db);
        ok = db.transaction();
        // Once a step fails, the later statements and the commit are skipped, and ok stays false
        // to the end.
        ok =
            ok && query.prepare(QStringLiteral(
                      "DELETE FROM class_list_students WHERE class_name = ANY(CAST(? AS text[]))"));
        query.addBindValue(textArray(classes));
        ok = ok && query.exec();
        // unnest pairs the two arrays by position, so the whole list goes in one statement.
        // DISTINCT folds a student listed twice in a class into one row.
        ok = ok && query.prepare(QStringLiteral(
                       "INSERT INTO class_list_students (class_name, name)"
                       " SELECT DISTINCT c, n FROM unnest(CAST(? AS text[]), CAST(? AS text[]))"
                       " AS u(c, n) ON CONFLICT DO NOTHING"));
        query.addBindValue(textArray(classColumn));
        query.addBindValue(textArray(nameColumn));
        ok = ok && query.exec();
        ok = ok && db.commit();
        // The reason is read before the rollback, which could replace the connection's last error.
        // A failed commit leaves no error on the query, hence the fallback to the connection's.
        // Rolling back also undoes the delete, so the classes keep their former lists.
        if (!ok) {
            *error = resultsServerReason(query.lastError().isValid() ? query.lastError().text()
                                                                     : db.lastError().text());
            db.rollback();
        }
    }
    link.disconnect();
    return ok;
}

ClassListUpload::ClassListUpload(QString connection, QObject* parent)
    : QObject(parent), connection_(std::move(connection)) {}

ClassListUpload::~ClassListUpload() {
    // Each upload waits for the one before it, so waiting for the newest covers them all.
    if (thread_) {
        thread_->wait();
    }
}

void ClassListUpload::upload(const QList<ClassListName>& names) {
    std::shared_ptr<QThread> previous(thread_.release());
    // The new thread takes over the previous one and waits for it first, so a later list for the
    // same class is written last and wins. Unlike a read, no upload is dropped: each one reports
    // its own outcome.
    thread_.reset(QThread::create([this, names, previous, connection = connection_] {
        if (previous) {
            previous->wait();
        }
        QString error;
        const bool ok = put(connection, names, &error);
        // Queued, so that finished() is emitted on the thread this object lives on, not on the
        // upload's.
        QMetaObject::invokeMethod(
            this, [this, ok, error] { emit finished(ok, error); }, Qt::QueuedConnection);
    }));
    thread_->setObjectName(QStringLiteral("class lists up"));
    thread_->start();
}

}  // namespace dazi::school
