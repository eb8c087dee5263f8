// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QStringList>

#include "teacher/history/result_history.h"

namespace dazi::teacher {

// The kept tests, newest first, read from the history a page at a time as a view scrolls to
// them (canFetchMore/fetchMore): a year of tests costs no more to show than a screenful.
class PastTestsModel final : public QAbstractListModel {
    Q_OBJECT

  public:
    enum Role { TestIdRole = Qt::UserRole };
    static constexpr int kPageSize = 100;

    explicit PastTestsModel(ResultHistory* history, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // Reads the list again from the newest test.
    void reload();
    const results::PastTest& testAt(int row) const { return tests_.at(row); }
    // The row of a test, reading further pages until it is found; -1 when it is not kept.
    int rowOf(qint64 testId);

  private:
    ResultHistory* history_;
    QList<results::PastTest> tests_;
    QStringList captions_;
    bool atEnd_ = false;
};

// How a test is named in the list: when it started, whether its end was recorded, and the start
// of its sample.
QString pastTestCaption(const results::PastTest& test);

}  // namespace dazi::teacher
