#pragma once

#include <QByteArray>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QWidget>

#include "teacher/results/class_board.h"

class QChartView;
class QLabel;
class QPushButton;
class QTableView;

namespace dazi::teacher {

// The board as the views sort it, with silent students, unread reports, absent students and
// students not on the class list in colour.
class BoardSortModel final : public QSortFilterProxyModel {
    Q_OBJECT

  public:
    explicit BoardSortModel(QObject* parent = nullptr);
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    void setSourceModel(QAbstractItemModel* model) override;

  protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

  private:
    const ClassBoardModel* board_ = nullptr;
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
    QChartView* histogram() const { return histogram_; }
    // Redraws the histogram now instead of at its next turn.
    void updateHistogram();
    // How wide the panel must be to show every column of the table whole.
    int widthForAllColumns() const;

    void exportCsv(bool gbk);
    void exportXlsx();
    void exportPdf();

  signals:
    // The teacher picked a student's row.
    void studentChosen(const QByteArray& key);

  private:
    void showFigures();
    QString exportName(const QString& suffix) const;

    ClassBoardModel* board_;
    BoardSortModel* sorted_;
    QLabel* figuresLabel_;
    QTableView* table_;
    QChartView* histogram_;
    // The histogram's chart stays and takes the new counts; it is made again only for a new
    // test, so a refresh does not build a chart.
    QTimer histogramTimer_;
    QString title_;
};

}  // namespace dazi::teacher
