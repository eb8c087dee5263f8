// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QThread>
#include <memory>

#include "school/class_list_reader.h"

namespace dazi::school {

// Gives the school's server the class lists a teacher machine has, so that students signing in to
// practice can pick their class and name: each class named replaces that class's list on the
// server (a class imported again with students gone loses them there too). As the teachers'
// login, which brings the server's tables up to date first, on a thread of its own, so that a
// server that is slow or away never holds up the console. A list that could not be given is given
// with the next import or the next start of the console.
class ClassListUpload final : public QObject {
    Q_OBJECT

  public:
    // In one transaction; false with *error in Chinese.
    static bool put(const QString& connection, const QList<ClassListName>& names, QString* error);

    // connection: a checked libpq connection string.
    explicit ClassListUpload(QString connection, QObject* parent = nullptr);
    // Waits for an upload under way (the connection's time-out bounds it).
    ~ClassListUpload() override;
    ClassListUpload(const ClassListUpload&) = delete;
    ClassListUpload& operator=(const ClassListUpload&) = delete;

    // Returns at once; finished() tells the outcome. Uploads follow each other in order.
    void upload(const QList<ClassListName>& names);

  signals:
    void finished(bool ok, const QString& error);

  private:
    QString connection_;
    std::unique_ptr<QThread> thread_;
};

}  // namespace dazi::school
