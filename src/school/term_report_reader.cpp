// SPDX-License-Identifier: GPL-3.0-or-later
#include "school/term_report_reader.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "school/server_link.h"

namespace dazi::school {

struct TermReportAnswer {
    int kind = 0;
    quint64 ticket = 0;
    QString error;  // empty: answered
    QString className;
    QStringList names;
    TermReport report;
};

struct TermReportShared {
    std::mutex mutex;
    // The newest ask of each kind not yet taken, with its ticket: a newer one replaces it.
    std::array<std::optional<std::pair<quint64, TermReportAsk>>, TermReports::KindCount> asks;
    std::vector<TermReportAnswer> answers;
};

// Owns the connection on its thread.
class TermReportWorker final : public QObject {
    Q_DISABLE_COPY_MOVE(TermReportWorker)

  public:
    TermReportWorker(QString connection, std::shared_ptr<TermReportShared> shared,
                     TermReports* owner)
        : connection_(std::move(connection)),
          name_(QStringLiteral("dazi-term-%1").arg(reinterpret_cast<quintptr>(this), 0, 16)),
          shared_(std::move(shared)),
          owner_(owner) {}

    ~TermReportWorker() override {
        if (QSqlDatabase::contains(name_)) {
            QSqlDatabase::database(name_, false).close();
            QSqlDatabase::removeDatabase(name_);
        }
    }

    void work() {
        for (;;) {
            int kind = 0;
            std::pair<quint64, TermReportAsk> ask;
            {
                const std::lock_guard lock(shared_->mutex);
                while (kind < TermReports::KindCount && !shared_->asks[kind]) {
                    ++kind;
                }
                if (kind == TermReports::KindCount) {
                    return;
                }
                ask = *std::exchange(shared_->asks[kind], std::nullopt);
            }
            TermReportAnswer answer;
            answer.kind = kind;
            answer.ticket = ask.first;
            answer.className = ask.second.className;
            if (open(&answer.error)) {
                const QSqlDatabase db = QSqlDatabase::database(name_, false);
                if (kind == TermReports::Students) {
                    answer.names = readTermStudents(db, ask.second, &answer.error);
                } else {
                    readTermReport(db, ask.second, &answer.report, &answer.error);
                }
            }
            if (!answer.error.isEmpty()) {
                // The connection may be broken: the next ask connects again.
                QSqlDatabase::database(name_, false).close();
            }
            {
                const std::lock_guard lock(shared_->mutex);
                shared_->answers.push_back(std::move(answer));
            }
            QMetaObject::invokeMethod(owner_, &TermReports::takeAnswers, Qt::QueuedConnection);
        }
    }

  private:
    bool open(QString* error) {
        if (QSqlDatabase::contains(name_) && QSqlDatabase::database(name_, false).isOpen()) {
            return true;
        }
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
            *error = QStringLiteral("本机缺少 Qt 的 PostgreSQL 驱动（libqt6sql6-psql）");
            return false;
        }
        QSqlDatabase db = QSqlDatabase::contains(name_)
                              ? QSqlDatabase::database(name_, false)
                              : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name_);
        db.setConnectOptions(connection_);
        if (!db.open()) {
            *error = resultsServerReason(db.lastError().text());
            return false;
        }
        return true;
    }

    QString connection_;
    QString name_;
    std::shared_ptr<TermReportShared> shared_;
    TermReports* owner_;
};

TermReports::TermReports(QString connection, QObject* parent)
    : QObject(parent),
      shared_(std::make_shared<TermReportShared>()),
      worker_(new TermReportWorker(std::move(connection), shared_, this)) {
    qRegisterMetaType<TermReport>();
    thread_.setObjectName(QStringLiteral("dazi-term-reports"));
    worker_->moveToThread(&thread_);
    // Deleted on its own thread as that ends, where its connection was opened.
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
}

TermReports::~TermReports() {
    thread_.quit();
    thread_.wait();
}

void TermReports::ask(Kind kind, const TermReportAsk& ask) {
    const bool wasBusy = isBusy();
    const quint64 ticket = ++nextTicket_;
    asked_[kind] = ticket;
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->asks[kind] = std::make_pair(ticket, ask);
    }
    QMetaObject::invokeMethod(worker_, &TermReportWorker::work, Qt::QueuedConnection);
    if (!wasBusy) {
        emit busyChanged(true);
    }
}

void TermReports::askStudents(const TermReportAsk& ask) {
    this->ask(Students, ask);
}

void TermReports::askReport(const TermReportAsk& ask) {
    this->ask(Report, ask);
}

bool TermReports::isBusy() const {
    return asked_ != answered_;
}

void TermReports::takeAnswers() {
    std::vector<TermReportAnswer> answers;
    {
        const std::lock_guard lock(shared_->mutex);
        answers.swap(shared_->answers);
    }
    for (TermReportAnswer& answer : answers) {
        if (answer.ticket != asked_[answer.kind]) {
            continue;
        }
        answered_[answer.kind] = answer.ticket;
        if (!answer.error.isEmpty()) {
            emit failed(static_cast<Kind>(answer.kind), answer.error);
        } else if (answer.kind == Students) {
            emit studentsAnswered(answer.className, answer.names);
        } else {
            emit reportAnswered(answer.report);
        }
    }
    if (!answers.empty() && !isBusy()) {
        emit busyChanged(false);
    }
}

}  // namespace dazi::school
