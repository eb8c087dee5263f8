// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractProxyModel>
#include <QByteArray>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <vector>

#include "board/class_board.h"

class QLabel;
class QPushButton;
class QTableView;

namespace dazi::board {

class SpeedHistogramView;

// The board as the views sort it, with silent students, unread reports, absent students and
// students not on the class list in colour.
//
// Sorts once for each refresh of the board rather than at every change, and only the rows that
// changed: they are taken out and merged back in. Rows that move are told as changed rows, not as
// a new layout, so that a view repaints only what it shows of them: thousands of students report
// every half minute, and most of them are far from the part of the board in sight. Rows with the
// same value keep the order of the board (the order of their first reports), both ways round.
class BoardSortModel final : public QAbstractProxyModel {
    Q_OBJECT

  public:
    explicit BoardSortModel(ClassBoardModel* board, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return column_; }
    Qt::SortOrder sortOrder() const { return order_; }

  private:
    // Whether board row left comes before board row right in the sorted order.
    bool before(int left, int right) const;
    void sortAll();
    void resetFromBoard();
    void rowsAppended(int first, int last);
    void rowsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles);
    // Puts the rows that changed since the last refresh in their places.
    void sortChanged();

    ClassBoardModel* board_;
    int column_ = -1;
    Qt::SortOrder order_ = Qt::AscendingOrder;
    std::vector<int> boardRowAt_;  // row of the view -> row of the board
    std::vector<int> rowOf_;       // row of the board -> row of the view
    std::vector<int> unsorted_;    // board rows that may be out of place
};

// A board: the class figures, the table of students (fastest first, sorted by any column), the
// histogram of speeds and the exports. Shown live in the class board and for a past test in the
// history.
class BoardPanel final : public QWidget {
    Q_OBJECT

  public:
    explicit BoardPanel(ClassBoardModel* board, QWidget* parent = nullptr);

    // The title of the exports: which test this is.
    void setTitle(const QString& title) { title_ = title; }
    QString title() const { return title_; }
    QTableView* table() const { return table_; }
    SpeedHistogramView* histogram() const { return histogram_; }
    // Redraws the histogram now instead of at its next turn.
    void updateHistogram();
    // How wide the panel must be to show every column of the table whole.
    int widthForAllColumns() const;

    // "只看可疑": only the students a check flagged are shown.
    void setSuspiciousOnly(bool only);
    bool suspiciousOnly() const { return suspiciousOnly_; }

    void exportCsv(bool gbk);
    void exportXlsx();
    void exportPdf();

    // Offers "回放" for a student's row, as a button and in the row's context menu.
    void offerReplay();
    // The score key of the student whose row is current; empty for none.
    QByteArray currentKey() const;

  signals:
    // The teacher picked a student's row.
    void studentChosen(const QByteArray& key);
    // The teacher asked to replay that student's test.
    void replayRequested(const QByteArray& key);

  private:
    void showFigures();
    // Widens the columns of text (name, class, state) to the widest text of the board's rows
    // first..last, so that no name or state is cut off; columns only grow.
    void fitTextColumns(int first, int last);
    QString exportName(const QString& suffix) const;
    // Hides the rows of the unflagged students while only the suspicious are shown.
    void applySuspiciousFilter();

    ClassBoardModel* board_;
    BoardSortModel* sorted_;
    QLabel* figuresLabel_;
    QTableView* table_;
    SpeedHistogramView* histogram_;
    static constexpr qint64 kHistogramMs = 1000;
    // How long past that second the last changes wait for a refresh to carry them.
    static constexpr qint64 kHistogramLastMs = 300;
    QTimer histogramTimer_;
    QElapsedTimer histogramShown_;
    QString title_;
    bool suspiciousOnly_ = false;
    QPushButton* replayButton_ = nullptr;
};

}  // namespace dazi::board
