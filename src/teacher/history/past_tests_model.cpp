// SPDX-License-Identifier: GPL-3.0-or-later
#include "teacher/history/past_tests_model.h"

#include "platform/gbk.h"

namespace dazi::teacher {

// Serves the kept tests as a flat list that grows page by page, pairing each test with a caption
// built once on arrival. fetchMore() appends to both lists in step, so one row number indexes
// either. reload() empties them and fetches the first page again, and rowOf() pages onward until a
// test turns up.
QString pastTestCaption(const results::PastTest& test) {
    QString caption = test.started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    if (!test.ended.isValid()) {
        caption += QStringLiteral("（未记录结束）");
    }
    return caption + QStringLiteral("  ") + fromGbk(test.sampleFirstLine).left(20);
}

PastTestsModel::PastTestsModel(ResultHistory* history, QObject* parent)
    : QAbstractListModel(parent), history_(history) {}

int PastTestsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(tests_.size());
}

QVariant PastTestsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= tests_.size()) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
            return captions_.at(index.row());
        case TestIdRole:
            return tests_.at(index.row()).id;
        default:
            return {};
    }
}

bool PastTestsModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && !atEnd_;
}

void PastTestsModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) {
        return;
    }
    // The last loaded test is the cursor, so tests begun since then do not shift the next page.
    const QList<results::PastTest> page =
        history_->tests(kPageSize, tests_.isEmpty() ? nullptr : &tests_.constLast());
    // With exactly 200 tests, two full pages leave this false and a third, empty read sets it. An
    // unreadable history also yields an empty page, ending the list until reload().
    atEnd_ = page.size() < kPageSize;
    if (page.isEmpty()) {
        return;
    }
    const int first = static_cast<int>(tests_.size());
    // The last row is inclusive: 37 tests after 100 make rows 100 to 136.
    beginInsertRows({}, first, first + static_cast<int>(page.size()) - 1);
    for (const results::PastTest& test : page) {
        tests_.append(test);
        captions_.append(pastTestCaption(test));
    }
    endInsertRows();
}

void PastTestsModel::reload() {
    beginResetModel();
    tests_.clear();
    captions_.clear();
    atEnd_ = false;
    endResetModel();
    fetchMore({});
}

int PastTestsModel::rowOf(qint64 testId) {
    for (int row = 0;; ++row) {
        if (row == tests_.size()) {
            if (!canFetchMore({})) {
                return -1;
            }
            fetchMore({});
            // The fetch may add nothing, and at(row) would then be out of range.
            if (row == tests_.size()) {
                return -1;
            }
        }
        if (tests_.at(row).id == testId) {
            return row;
        }
    }
}

}  // namespace dazi::teacher
