// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/panel.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QCheckBox>
#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStaticText>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>

#include "board/charts.h"
#include "board/export.h"
#include "board/speed_histogram.h"
#include "platform/dialogs.h"
#include "platform/services.h"

namespace dazi::board {

// Shows a class board as a sorted table with a line of class figures, a speed histogram and export
// buttons. BoardSortModel stands between the board and the table and keeps two maps that are each
// other's inverse: boardRowAt_ from shown row to board row, rowOf_ from board row to shown row.
// New and changed board rows are noted in unsorted_ and move to their places when the board
// signals refreshed. BoardPanel builds the widgets, maps the table's current row back through the
// sort model to a student's key, and hides rows for the suspicious filter. The exports take the
// students from the board itself, so neither the table's sorting nor that filter changes what they
// are given.
BoardSortModel::BoardSortModel(ClassBoardModel* board, QObject* parent)
    : QAbstractProxyModel(parent), board_(board) {
    QAbstractProxyModel::setSourceModel(board_);
    // The board may already hold rows, and no signal will tell of those, so the maps are filled
    // here once before a view is attached.
    resetFromBoard();
    connect(board_, &QAbstractItemModel::modelAboutToBeReset, this,
            &BoardSortModel::beginResetModel);
    // The maps are rebuilt before endResetModel(), because views read the model again as soon as
    // that is called and must find both maps at the board's new size. The sort column and order
    // are kept across a reset.
    connect(board_, &QAbstractItemModel::modelReset, this, [this] {
        resetFromBoard();
        endResetModel();
    });
    connect(board_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { rowsAppended(first, last); });
    // The board only adds rows at its end and changes them; anything else starts again.
    auto again = [this] {
        // The reset was already opened by the matching "about to" signal, so this has just to
        // rebuild and close it. The two connections of a pair belong together: one without the
        // other leaves beginResetModel() and endResetModel() unbalanced.
        resetFromBoard();
        endResetModel();
    };
    connect(board_, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            &BoardSortModel::beginResetModel);
    connect(board_, &QAbstractItemModel::rowsRemoved, this, again);
    connect(board_, &QAbstractItemModel::rowsAboutToBeMoved, this,
            &BoardSortModel::beginResetModel);
    connect(board_, &QAbstractItemModel::rowsMoved, this, again);
    connect(board_, &QAbstractItemModel::layoutAboutToBeChanged, this,
            &BoardSortModel::beginResetModel);
    connect(board_, &QAbstractItemModel::layoutChanged, this, again);
    connect(board_, &QAbstractItemModel::dataChanged, this, &BoardSortModel::rowsChanged);
    connect(board_, &ClassBoardModel::refreshed, this, &BoardSortModel::sortChanged);
}

QModelIndex BoardSortModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) {
        return {};
    }
    // An index carries a shown place and no student. The student is looked up in boardRowAt_ at
    // each use, so after a sort an ordinary index kept from earlier stands for whoever is shown
    // there now; persistent indexes are moved along instead.
    return createIndex(row, column);
}

QModelIndex BoardSortModel::parent(const QModelIndex&) const {
    return {};
}

int BoardSortModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(boardRowAt_.size());
}

int BoardSortModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : board_->columnCount();
}

QModelIndex BoardSortModel::mapToSource(const QModelIndex& proxyIndex) const {
    // An index of another model is refused, since its row would be looked up in boardRowAt_ as if
    // it were a shown row.
    if (!proxyIndex.isValid() || proxyIndex.model() != this) {
        return {};
    }
    return board_->index(boardRowAt_[static_cast<std::size_t>(proxyIndex.row())],
                         proxyIndex.column());
}

QModelIndex BoardSortModel::mapFromSource(const QModelIndex& sourceIndex) const {
    // Between the board adding a row and rowsAppended() hearing of it, rowOf_ is shorter than the
    // board. Such a row has no shown place yet and gives an invalid index.
    if (!sourceIndex.isValid() || sourceIndex.row() >= static_cast<int>(rowOf_.size())) {
        return {};
    }
    return index(rowOf_[static_cast<std::size_t>(sourceIndex.row())], sourceIndex.column());
}

QVariant BoardSortModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    const QModelIndex source = mapToSource(index);
    if (role != Qt::BackgroundRole && role != Qt::ForegroundRole) {
        return board_->data(source, role);
    }
    // Asked for every cell of every paint: read from the row rather than made into values.
    const BoardStudent& student = board_->students()[static_cast<std::size_t>(source.row())];
    if (role == Qt::ForegroundRole) {
        return student.state == BoardStudent::State::ToldToEnd ? QBrush(Qt::darkGray) : QVariant();
    }
    // The first test that matches decides the colour. A silent student with an unread line gets
    // the silent colour, and an unlisted one gets the blue just when none of the three tests
    // before it applies.
    if (student.state == BoardStudent::State::Silent) {
        return QBrush(QColor(255, 170, 150));  // walk over to that machine
    }
    if (!student.unreadLine.isEmpty()) {
        return QBrush(QColor(255, 240, 160));
    }
    if (student.state == BoardStudent::State::Absent) {
        return QBrush(QColor(225, 225, 225));
    }
    if (student.listing == BoardStudent::Listing::Unlisted) {
        return QBrush(QColor(200, 220, 255));
    }
    return {};
}

QVariant BoardSortModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The captions also for a board without rows; a row's number goes with its row.
    if (orientation == Qt::Vertical) {
        if (section < 0 || section >= rowCount()) {
            return {};
        }
        // The board is asked for the header of its own row. If shown row 0 holds board row 7, the
        // header at the top is the one the board gives for section 7, so the numbers do not run in
        // sequence once the table is sorted.
        section = boardRowAt_[static_cast<std::size_t>(section)];
    }
    return board_->headerData(section, orientation, role);
}

// Tells whether board row left is shown above board row right; both are board rows, not shown
// ones. Equal values fall back to the board row, in either direction of sorting: two students at
// 120 in board rows 3 and 8 show 3 first, ascending or descending. Two different rows therefore
// never tie, so std::sort needs no stability, and sortChanged() arrives at the same order as a
// full sort.
bool BoardSortModel::before(int left, int right) const {
    if (column_ >= 0) {
        bool leftFirst = false;
        bool rightFirst = false;
        // A column without an ordering of its own gives no value here and is compared as text, by
        // character code and not by the rules of a language. The reversed call below is
        // dereferenced unchecked, so sortsBefore() must decide by the column, not by the rows,
        // whether it answers.
        if (const std::optional<bool> less = board_->sortsBefore(left, right, column_)) {
            leftFirst = *less;
            rightFirst = !leftFirst && *board_->sortsBefore(right, left, column_);
        } else {
            // A column of text sorts as the text it shows.
            const int order =
                board_->data(board_->index(left, column_), ClassBoardModel::SortRole)
                    .toString()
                    .compare(board_->data(board_->index(right, column_), ClassBoardModel::SortRole)
                                 .toString());
            leftFirst = order < 0;
            rightFirst = order > 0;
        }
        // The two answers are swapped rather than negated. Negating "less" would make equal rows
        // come before each other both ways round, which breaks the strict ordering that std::sort
        // and std::lower_bound require.
        if (order_ == Qt::DescendingOrder) {
            std::swap(leftFirst, rightFirst);
        }
        if (leftFirst || rightFirst) {
            return leftFirst;
        }
    }
    return left < right;
}

// Sorts the whole of boardRowAt_ and derives rowOf_ from it. It needs boardRowAt_ to hold each
// board row exactly once. For example, boardRowAt_ {2, 0, 1} gives rowOf_ {1, 2, 0}: board row 0
// is shown second, row 1 third and row 2 first. Nothing is left waiting afterwards, so unsorted_
// is emptied as well.
void BoardSortModel::sortAll() {
    unsorted_.clear();
    if (column_ >= 0) {
        std::sort(boardRowAt_.begin(), boardRowAt_.end(),
                  [this](int left, int right) { return before(left, right); });
    } else {
        // With no sort column the board's own order comes back, as plain ascending row numbers.
        std::sort(boardRowAt_.begin(), boardRowAt_.end());
    }
    rowOf_.assign(boardRowAt_.size(), 0);
    for (std::size_t row = 0; row < boardRowAt_.size(); ++row) {
        rowOf_[static_cast<std::size_t>(boardRowAt_[row])] = static_cast<int>(row);
    }
}

// Rebuilds both maps from the board's row count and emits nothing. Once views are attached, a
// caller has to enclose it in beginResetModel() and endResetModel().
void BoardSortModel::resetFromBoard() {
    boardRowAt_.resize(static_cast<std::size_t>(board_->rowCount()));
    std::iota(boardRowAt_.begin(), boardRowAt_.end(), 0);
    sortAll();
}

// Called by the view when a header is clicked. A negative column returns the table to the board's
// order. Unlike sortChanged(), it sorts everything and announces a new layout.
void BoardSortModel::sort(int column, Qt::SortOrder order) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList persistent = persistentIndexList();
    // Persistent indexes, such as the selection, are noted as board rows before sortAll()
    // overwrites the map that translates them. Board rows do not change in a sort: an index at
    // shown row 0 holding board row 5 goes to shown row 3 if rowOf_[5] is 3 afterwards.
    std::vector<int> boardRows;
    boardRows.reserve(static_cast<std::size_t>(persistent.size()));
    for (const QModelIndex& index : persistent) {
        boardRows.push_back(boardRowAt_[static_cast<std::size_t>(index.row())]);
    }
    column_ = column;
    order_ = order;
    sortAll();
    for (qsizetype i = 0; i < persistent.size(); ++i) {
        changePersistentIndex(
            persistent[i],
            index(rowOf_[static_cast<std::size_t>(boardRows[static_cast<std::size_t>(i)])],
                  persistent[i].column()));
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void BoardSortModel::rowsAppended(int first, int last) {
    // The maps can simply be extended when the new rows start right after the last known one. An
    // insertion elsewhere would renumber board rows already in both maps, so it rebuilds them.
    if (first != rowCount() || last < first) {
        beginResetModel();
        resetFromBoard();
        endResetModel();
        return;
    }
    // At the end for now, in their places at the refresh.
    beginInsertRows({}, first, last);
    // Both maps had the same length, so a new row has the same number in each: with 30 rows
    // present, board row 30 goes to shown row 30. It is queued even without a sort column;
    // sortChanged() then just drops it.
    for (int row = first; row <= last; ++row) {
        rowOf_.push_back(row);
        boardRowAt_.push_back(row);
        unsorted_.push_back(row);
    }
    endInsertRows();
}

// Passes a change on in shown rows. Neighbours on the board may be far apart in the table, so
// their places are sorted and joined into runs, with one signal for each run. Board rows 4 to 6
// shown at 9, 2 and 3 give one signal for rows 2 to 3 and another for row 9. No row moves here.
void BoardSortModel::rowsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                 const QList<int>& roles) {
    if (!topLeft.isValid() || !bottomRight.isValid()) {
        return;
    }
    // Just a change that covers the sort column can alter the order. With no sort column, column_
    // is negative and this is false.
    const bool sortedBy = column_ >= topLeft.column() && column_ <= bottomRight.column();
    std::vector<int> rows;
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        if (row >= static_cast<int>(rowOf_.size())) {
            break;  // a row still being added, told with its insertion
        }
        rows.push_back(rowOf_[static_cast<std::size_t>(row)]);
        if (sortedBy) {
            unsorted_.push_back(row);
        }
    }
    std::sort(rows.begin(), rows.end());
    for (std::size_t first = 0; first < rows.size();) {
        std::size_t last = first;
        while (last + 1 < rows.size() && rows[last + 1] == rows[last] + 1) {
            ++last;
        }
        emit dataChanged(index(rows[first], topLeft.column()),
                         index(rows[last], bottomRight.column()), roles);
        first = last + 1;
    }
}

// Moves the queued rows to their places without sorting the whole board. It relies on the rows not
// in unsorted_ being in order already, so any change that can affect the order must have been
// queued by rowsAppended() or rowsChanged().
void BoardSortModel::sortChanged() {
    if (unsorted_.empty()) {
        return;
    }
    if (column_ < 0) {
        unsorted_.clear();  // in the board's order, where new rows come last
        return;
    }
    // A student may have been queued several times since the last refresh. A duplicate left in
    // would be inserted twice below, and the result would no longer hold each board row once.
    std::sort(unsorted_.begin(), unsorted_.end());
    unsorted_.erase(std::unique(unsorted_.begin(), unsorted_.end()), unsorted_.end());
    std::vector<char> moving(boardRowAt_.size(), 0);
    for (const int row : unsorted_) {
        moving[static_cast<std::size_t>(row)] = 1;
    }
    auto less = [this](int left, int right) { return before(left, right); };
    // With the moving rows in display order too, each search below can begin where the last one
    // ended.
    std::sort(unsorted_.begin(), unsorted_.end(), less);
    // The rows that did not change are still in order among themselves: each changed row goes
    // where a binary search puts it among them.
    std::vector<int> staying;
    staying.reserve(boardRowAt_.size());
    for (const int row : boardRowAt_) {
        if (!moving[static_cast<std::size_t>(row)]) {
            staying.push_back(row);
        }
    }
    std::vector<int> sorted;
    sorted.reserve(boardRowAt_.size());
    auto from = staying.begin();
    for (const int row : unsorted_) {
        // A merge of two ordered lists. If rows 4, 1 and 7 stay with speeds 90, 70 and 50 in
        // descending order, and rows 2 and 5 move with 80 and 60, row 2 lands before 1 and row 5
        // before 7. The result is 4, 2, 1, 5, 7, the last of them copied by the insertion after
        // the loop.
        const auto place = std::lower_bound(from, staying.end(), row, less);
        sorted.insert(sorted.end(), from, place);
        sorted.push_back(row);
        from = place;
    }
    sorted.insert(sorted.end(), from, staying.end());
    unsorted_.clear();
    // Finds the first and last shown rows that hold another student than before, so that the maps,
    // the persistent indexes and the repaint are touched just between them.
    std::size_t first = 0;
    while (first < sorted.size() && sorted[first] == boardRowAt_[first]) {
        ++first;
    }
    if (first == sorted.size()) {
        return;
    }
    std::size_t last = sorted.size() - 1;
    // Needs no lower bound: position first is known to differ, so the loop stops there at the
    // latest.
    while (sorted[last] == boardRowAt_[last]) {
        --last;
    }
    sorted.swap(boardRowAt_);
    // After the swap sorted holds the old order, and this name says so; it hides the member
    // function before() from here on. The persistent indexes still carry old places, so their
    // board rows have to be looked up in the old order.
    const std::vector<int>& before = sorted;
    for (std::size_t row = first; row <= last; ++row) {
        rowOf_[static_cast<std::size_t>(boardRowAt_[row])] = static_cast<int>(row);
    }
    // The selection and the current row stay with their students.
    const QModelIndexList persistent = persistentIndexList();
    for (const QModelIndex& index : persistent) {
        const auto row = static_cast<std::size_t>(index.row());
        if (row >= first && row <= last) {
            changePersistentIndex(
                index, this->index(rowOf_[static_cast<std::size_t>(before[row])], index.column()));
        }
    }
    // Told as changed rows rather than a new layout: a view repaints the part of them it shows.
    // The numbers of the rows go with their rows; the table repaints them with the rows (a change
    // of header data would have the table measure its header again).
    emit dataChanged(index(static_cast<int>(first), 0),
                     index(static_cast<int>(last), columnCount() - 1));
}

namespace {

// Draws the board's cells with their text shaped once: the board repaints many times a minute,
// mostly cells whose text did not change, and laying out Chinese text is the dear part of a
// paint. The background, the selection and the colours are those the default delegate draws.
class BoardCellDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Paints in two steps: the style draws the panel with background and selection, then the text
    // goes on top from the cache. The option is copied because the background brush has to be set
    // on it before the style reads it.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem panel = option;
        const QVariant background = index.data(Qt::BackgroundRole);
        if (background.canConvert<QBrush>()) {
            panel.backgroundBrush = qvariant_cast<QBrush>(background);
        }
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);

        const QString text = displayText(index.data(Qt::DisplayRole), option.locale);
        if (text.isEmpty()) {
            return;
        }
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect box = option.rect.adjusted(margin, 0, -margin, 0);
        QColor colour;
        // Selection comes before the model's foreground colour, so a student told to end is not
        // grey while the row is selected.
        if (option.state & QStyle::State_Selected) {
            colour = option.palette.color(QPalette::HighlightedText);
        } else {
            const QVariant foreground = index.data(Qt::ForegroundRole);
            colour = foreground.canConvert<QBrush>() ? qvariant_cast<QBrush>(foreground).color()
                                                     : option.palette.color(QPalette::Text);
        }
        painter->save();
        painter->setPen(colour);
        painter->setFont(option.font);
        const QStaticText& shaped = shapedText(text, option.font);
        const QSizeF size = shaped.size();
        if (size.width() > box.width()) {
            // Cut to the cell, as the default delegate does; rare, and not kept.
            painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              option.fontMetrics.elidedText(text, Qt::ElideRight, box.width()));
        } else {
            qreal x = box.left();
            if (option.displayAlignment & Qt::AlignRight) {
                // QRect::right() is the last pixel inside the box, hence the one added. A box from
                // 10 with width 50 has right() 59; text 20 wide then starts at 40 and ends flush
                // with the box.
                x = box.right() + 1 - size.width();
            } else if (option.displayAlignment & Qt::AlignHCenter) {
                x = box.left() + (box.width() - size.width()) / 2;
            }
            painter->drawStaticText(QPointF(x, box.top() + (box.height() - size.height()) / 2),
                                    shaped);
        }
        painter->restore();
    }

  private:
    // Returns the kept layout of a text, making it at first use. The reference points into the
    // hash and holds until the next call, which may clear or grow it; paint() is done with it by
    // then. The key is the text alone, so a change of font has to empty the hash.
    const QStaticText& shapedText(const QString& text, const QFont& font) const {
        // A board shows a few thousand different texts at most; a new test or a new font
        // starts again.
        if (font != font_ || texts_.size() > 20'000) {
            texts_.clear();
            font_ = font;
        }
        auto found = texts_.find(text);
        if (found == texts_.end()) {
            QStaticText shaped(text);
            // Otherwise Qt guesses the format, and a name that looks like markup would be drawn as
            // rich text.
            shaped.setTextFormat(Qt::PlainText);
            shaped.setPerformanceHint(QStaticText::AggressiveCaching);
            shaped.prepare(QTransform(), font);
            found = texts_.insert(text, shaped);
        }
        return *found;
    }

    mutable QHash<QString, QStaticText> texts_;
    mutable QFont font_;
};

// The board's table: a change repaints the rows of it that are in sight, with their numbers, and
// nothing for rows out of sight (a table repaints all it shows for a change of more than one
// cell).
class BoardTable final : public QTableView {
  public:
    using QTableView::QTableView;

  protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles) override {
        // The base class handles what the strip below does not cover: invalid indexes, a table
        // that is not shown, and assistive tools, which it informs of changed cells.
        if (!topLeft.isValid() || !bottomRight.isValid() || QAccessible::isActive() ||
            !isVisible()) {
            QTableView::dataChanged(topLeft, bottomRight, roles);
            return;
        }
        const int top = rowViewportPosition(topLeft.row());
        // The strip ends at the bottom edge of the last row. With rows 22 high and no scrolling,
        // rows 3 to 5 give top 66 and bottom 110 + 22 = 132. Rows scrolled out of sight lie
        // outside the viewport's rectangle, and the intersection cuts them off.
        const int bottom = rowViewportPosition(bottomRight.row()) + rowHeight(bottomRight.row());
        const QRect rows =
            QRect(0, top, viewport()->width(), bottom - top).intersected(viewport()->rect());
        if (!rows.isEmpty()) {
            viewport()->update(rows);
            // A row's number comes with it when rows change places.
            QWidget* numbers = verticalHeader()->viewport();
            numbers->update(0, rows.top(), numbers->width(), rows.height());
        }
    }
};

// Holds the class figures' line at a fixed size. The figures change with every refresh of the
// board, and a label whose text changes asks its window to lay itself out again, which paints the
// whole board a second time; a label of a fixed size does not ask.
class FixedLine final : public QWidget {
  public:
    // Takes the label as its child. The panel builds this before the label has a text, so the
    // height also allows for one line of the font plus margins. The ignored width keeps a long
    // line from forcing the window wider.
    FixedLine(QLabel* label, QWidget* parent) : QWidget(parent), label_(label) {
        label_->setParent(this);
        const QMargins margins = label_->contentsMargins();
        setFixedHeight(std::max(label_->sizeHint().height(), label_->fontMetrics().height() +
                                                                 margins.top() + margins.bottom() +
                                                                 2 * label_->margin()));
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // The label is in no layout, so its size has to be set by hand whenever this widget's size
        // changes.
        label_->setFixedSize(size());
    }

  private:
    QLabel* label_;
};

}  // namespace

// The sort model is made in the initialiser list and so connects to the board before the panel
// does. Qt calls slots in the order they were connected; at a refresh the rows are therefore in
// place before the panel's own slots look at them.
BoardPanel::BoardPanel(ClassBoardModel* board, QWidget* parent)
    : QWidget(parent), board_(board), sorted_(new BoardSortModel(board, this)) {
    figuresLabel_ = new QLabel(this);
    figuresLabel_->setObjectName(QStringLiteral("classFiguresLabel"));
    // Plain text that cannot be selected is drawn as one line; selectable text would lay out a
    // whole text document at every change of the figures, which follow the reports. The teacher
    // copies the line from its menu instead.
    figuresLabel_->setTextFormat(Qt::PlainText);
    figuresLabel_->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copyFigures = new QAction(QStringLiteral("复制"), figuresLabel_);
    copyFigures->setObjectName(QStringLiteral("copyClassFiguresAction"));
    connect(copyFigures, &QAction::triggered, this,
            [this] { QGuiApplication::clipboard()->setText(figuresLabel_->text()); });
    figuresLabel_->addAction(copyFigures);

    table_ = new BoardTable(this);
    table_->setObjectName(QStringLiteral("boardTable"));
    table_->setModel(sorted_);
    table_->setItemDelegate(new BoardCellDelegate(table_));
    table_->setSortingEnabled(true);
    table_->sortByColumn(ClassBoardModel::CharsPerMinuteColumn, Qt::DescendingOrder);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->setDefaultSectionSize(22);
    table_->horizontalHeader()->setStretchLastSection(true);
    // Every column at least as wide as its caption.
    for (int column = 0; column < ClassBoardModel::ColumnCount; ++column) {
        table_->horizontalHeader()->resizeSection(
            column, std::max(table_->horizontalHeader()->sectionSizeHint(column),
                             table_->horizontalHeader()->defaultSectionSize()));
    }
    // setModel() creates the selection model, so this has to follow it. The row that arrives is a
    // shown row and must be mapped back before it indexes the board's students.
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!current.isValid()) {
                    return;
                }
                const QModelIndex source = sorted_->mapToSource(current);
                emit studentChosen(board_->students()[static_cast<std::size_t>(source.row())].key);
            });

    histogram_ = new SpeedHistogramView(this);
    histogram_->setObjectName(QStringLiteral("speedHistogram"));
    histogram_->setMinimumHeight(180);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(table_);
    splitter->addWidget(histogram_);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);

    auto* buttons = new QHBoxLayout;
    auto addButton = [&](const char* name, const QString& text, auto action) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QString::fromLatin1(name));
        connect(button, &QPushButton::clicked, this, action);
        buttons->addWidget(button);
    };
    auto* suspiciousBox = new QCheckBox(QStringLiteral("只看可疑"), this);
    suspiciousBox->setObjectName(QStringLiteral("suspiciousOnlyBox"));
    suspiciousBox->setToolTip(
        QStringLiteral("只列出检查发现问题的学生（“可信”一栏为“否”）；原因见该栏的提示"));
    connect(suspiciousBox, &QCheckBox::toggled, this, &BoardPanel::setSuspiciousOnly);
    buttons->addWidget(suspiciousBox);
    replayButton_ = new QPushButton(QStringLiteral("回放"), this);
    replayButton_->setObjectName(QStringLiteral("replayButton"));
    replayButton_->setToolTip(QStringLiteral("按学生机记下的打字过程重放所选学生的测试"));
    // Stays hidden until offerReplay() is called.
    replayButton_->hide();
    connect(replayButton_, &QPushButton::clicked, this, [this] {
        if (const QByteArray key = currentKey(); !key.isEmpty()) {
            emit replayRequested(key);
        }
    });
    buttons->addWidget(replayButton_);
    buttons->addStretch();
    addButton("exportCsvButton", QStringLiteral("导出 CSV"), [this] { exportCsv(false); });
    addButton("exportGbkCsvButton", QStringLiteral("导出 CSV（GBK）"), [this] { exportCsv(true); });
    addButton("exportXlsxButton", QStringLiteral("导出 Excel"), [this] { exportXlsx(); });
    addButton("exportPdfButton", QStringLiteral("打印成绩单（PDF）"), [this] { exportPdf(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new FixedLine(figuresLabel_, this));
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);

    // The histogram is redrawn at most once a second: the table follows every frame, the shape
    // of the class changes slowly. It is redrawn with a refresh of the board, so that the window
    // paints once for both. The timer is for the last changes when the reports stop: it waits a
    // little past the second, so that while reports keep coming the next refresh is first.
    histogramTimer_.setSingleShot(true);
    connect(&histogramTimer_, &QTimer::timeout, this, &BoardPanel::updateHistogram);
    auto histogramLater = [this] {
        // Before the first drawing the clock is not valid, which counts as a full wait, so the
        // histogram is drawn at once. A timer already running is left alone: restarting it at each
        // change would keep putting the last drawing off.
        const qint64 waited = histogramShown_.isValid() ? histogramShown_.elapsed() : kHistogramMs;
        if (waited >= kHistogramMs) {
            updateHistogram();
        } else if (!histogramTimer_.isActive()) {
            histogramTimer_.start(static_cast<int>(kHistogramMs - waited) + kHistogramLastMs);
        }
    };
    // The student's number leads the row where the class list has numbers.
    table_->horizontalHeader()->moveSection(
        table_->horizontalHeader()->visualIndex(ClassBoardModel::StudentNumberColumn), 0);
    const auto showNumbers = [this] {
        table_->setColumnHidden(ClassBoardModel::StudentNumberColumn, !board_->hasStudentNumbers());
    };
    showNumbers();
    connect(board_, &QAbstractItemModel::modelReset, this, showNumbers);
    connect(board_, &QAbstractItemModel::modelReset, this,
            [this] { fitTextColumns(0, board_->rowCount() - 1); });
    connect(board_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { fitTextColumns(first, last); });
    // Rows that were on the board before the connections above are measured here. On an empty
    // board the range is 0 to -1 and nothing is widened.
    fitTextColumns(0, board_->rowCount() - 1);
    connect(board_, &ClassBoardModel::figuresChanged, this, &BoardPanel::showFigures);
    connect(board_, &ClassBoardModel::figuresChanged, this, histogramLater);
    connect(board_, &ClassBoardModel::refreshed, this, histogramLater);
    // Rows that came, moved or changed their flags are looked at again.
    connect(board_, &ClassBoardModel::refreshed, this, &BoardPanel::applySuspiciousFilter);
    connect(sorted_, &QAbstractItemModel::layoutChanged, this, &BoardPanel::applySuspiciousFilter);
    connect(sorted_, &QAbstractItemModel::rowsInserted, this, &BoardPanel::applySuspiciousFilter);
    connect(sorted_, &QAbstractItemModel::modelReset, this, &BoardPanel::applySuspiciousFilter);
    showFigures();
    updateHistogram();
}

// Shows the replay button and adds a context menu to the table. It is for a single call: each one
// connects the handler again, so after two calls a right click would open two menus in turn.
void BoardPanel::offerReplay() {
    replayButton_->show();
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = table_->indexAt(at);
        if (!index.isValid()) {
            return;
        }
        // The clicked row becomes the current one first, so currentKey() and the button mean the
        // same student as the menu. If the row changes, studentChosen is emitted as well.
        table_->setCurrentIndex(index);
        const QByteArray key = currentKey();
        if (key.isEmpty()) {
            return;
        }
        QMenu menu(table_);
        QAction* replay = menu.addAction(QStringLiteral("回放"));
        replay->setObjectName(QStringLiteral("replayAction"));
        // The key is captured by value because exec() runs its own event loop: reports may arrive
        // and rows may move while the menu is open, and the replay must still be for the student
        // who was clicked.
        connect(replay, &QAction::triggered, this, [this, key] { emit replayRequested(key); });
        menu.exec(table_->viewport()->mapToGlobal(at));
    });
}

// Returns the key of the student in the table's current row, or an empty array when there is none.
// Callers take the empty array as nothing to do.
QByteArray BoardPanel::currentKey() const {
    const QModelIndex current = table_->currentIndex();
    if (!current.isValid()) {
        return {};
    }
    const QModelIndex source = sorted_->mapToSource(current);
    if (!source.isValid() || source.row() >= board_->rowCount()) {
        return {};
    }
    return board_->students()[static_cast<std::size_t>(source.row())].key;
}

void BoardPanel::setSuspiciousOnly(bool only) {
    if (only == suspiciousOnly_) {
        return;
    }
    // Set before the box is changed, because setChecked() emits toggled and comes back into this
    // method. The second call then finds the value already set and returns at the top.
    suspiciousOnly_ = only;
    if (auto* box = findChild<QCheckBox*>(QStringLiteral("suspiciousOnlyBox"));
        box && box->isChecked() != only) {
        box->setChecked(only);
    }
    // applySuspiciousFilter() does nothing while the filter is off, so the hidden rows have to be
    // shown again here.
    if (!only) {
        for (int row = 0; row < sorted_->rowCount(); ++row) {
            table_->setRowHidden(row, false);
        }
        return;
    }
    applySuspiciousFilter();
}

// The table keeps its hidden flags by shown row, not by student. Whenever rows change places or
// flags, the whole table is therefore gone through again.
void BoardPanel::applySuspiciousFilter() {
    if (!suspiciousOnly_) {
        return;
    }
    for (int row = 0; row < sorted_->rowCount(); ++row) {
        const bool flagged = sorted_->index(row, 0).data(ClassBoardModel::SuspiciousRole).toBool();
        // Hidden and flagged being equal means the row is in the wrong state: flagged but hidden,
        // or unflagged but shown. Rows already right are skipped, which spares the table the work
        // of hiding or showing them again.
        if (table_->isRowHidden(row) == flagged) {
            table_->setRowHidden(row, !flagged);
        }
    }
}

// Widens the text columns to fit board rows first to last. Columns never shrink here, so it is
// enough to measure the rows that were added, and a width the user has enlarged is kept.
void BoardPanel::fitTextColumns(int first, int last) {
    static constexpr int kColumns[] = {ClassBoardModel::NameColumn, ClassBoardModel::ClassColumn,
                                       ClassBoardModel::StateColumn, ClassBoardModel::TrustColumn,
                                       ClassBoardModel::StudentNumberColumn};
    QHeaderView* header = table_->horizontalHeader();
    const QFontMetrics metrics = table_->fontMetrics();
    // The cell's own margins and the focus frame, as the delegate draws them.
    const int padding =
        2 * (table_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table_) + 1) + 8;
    for (const int column : kColumns) {
        int widest = header->sectionSize(column);
        if (column == ClassBoardModel::StateColumn && first <= last) {
            // Every state a row can take, so that a change of state never cuts the column.
            static const QString kLongest =
                stateText(BoardStudent::State::Silent) + QStringLiteral("（名单外）");
            widest = std::max(widest, metrics.horizontalAdvance(kLongest) + padding);
        } else {
            // The range is cut to the rows the board has, since the board's row count may be
            // smaller than the range given.
            for (int row = std::max(first, 0); row <= last && row < board_->rowCount(); ++row) {
                const QString text = board_->index(row, column).data().toString();
                widest = std::max(widest, metrics.horizontalAdvance(text) + padding);
            }
        }
        if (widest > header->sectionSize(column)) {
            header->resizeSection(column, widest);
        }
    }
}

void BoardPanel::showFigures() {
    const QString text = classFiguresText(board_->figures());
    if (text != figuresLabel_->text()) {
        figuresLabel_->setText(text);
    }
}

void BoardPanel::updateHistogram() {
    // This drawing covers whatever the timer was waiting for. Starting the clock anew makes the
    // next interval count from here, whether the call came from the timer, a refresh or the
    // constructor.
    histogramTimer_.stop();
    histogramShown_.start();
    // Speeds that moved within their bins change no bar and repaint nothing.
    histogram_->setHistogram(board_->histogram());
}

// Adds up the width at which the table shows its columns without scrolling sideways. Room for the
// vertical scroll bar is always included, and the row numbers get at least five digits, so the
// result does not jump when a class grows.
int BoardPanel::widthForAllColumns() const {
    const QHeaderView* header = table_->horizontalHeader();
    int columns = 0;
    for (int column = 0; column < header->count(); ++column) {
        columns += std::max(header->sectionSize(column), header->sectionSizeHint(column));
    }
    const int frame = 2 * table_->frameWidth();
    const int scrollBar = table_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table_);
    // The row numbers of a class of thousands.
    const int rowNumbers = table_->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12;
    const QMargins margins = contentsMargins() + layout()->contentsMargins();
    return columns + std::max(rowNumbers, table_->verticalHeader()->sizeHint().width()) + frame +
           scrollBar + margins.left() + margins.right();
}

// Makes the file name offered in the save dialogs from the title, or from a general name when
// there is no title. Slashes, backslashes, colons and spaces become hyphens one for one: "A 3/4"
// with ".csv" gives "A-3-4.csv".
QString BoardPanel::exportName(const QString& suffix) const {
    QString name = title_.isEmpty() ? QStringLiteral("班级成绩") : title_;
    for (QChar& c : name) {
        if (c == u'/' || c == u'\\' || c == u':' || c == u' ') {
            c = u'-';
        }
    }
    return name + suffix;
}

void BoardPanel::exportCsv(bool gbk) {
    const QString path = services().dialogs->saveFile(
        this, QStringLiteral("导出成绩（CSV）"), QString(), QStringLiteral("CSV 文件 (*.csv)"),
        exportName(QStringLiteral(".csv")), QStringLiteral(".csv"));
    // An empty path means no file was chosen; nothing is written and no error is shown.
    if (path.isEmpty()) {
        return;
    }
    QString error;
    // The whole board is handed over, including students the suspicious filter hides. boardCsv()
    // puts them in its own order, fastest first, whatever column the table is sorted by.
    if (!writeBoardCsv(path, board_->students(), gbk ? CsvEncoding::Gbk : CsvEncoding::Utf8,
                       &error)) {
        services().dialogs->fileError(this, error);
    }
}

void BoardPanel::exportXlsx() {
    const QString path =
        services().dialogs->saveFile(this, QStringLiteral("导出成绩（Excel）"), QString(),
                                     QStringLiteral("Excel 工作簿 (*.xlsx)"),
                                     exportName(QStringLiteral(".xlsx")), QStringLiteral(".xlsx"));
    if (path.isEmpty()) {
        return;
    }
    QString error;
    // The class figures and the title go along for the workbook's second sheet. The title is
    // passed as it stands, without the replacements exportName() makes for the file name.
    if (!writeBoardXlsx(path, board_->students(), board_->figures(), title_, &error)) {
        services().dialogs->fileError(this, error);
    }
}

void BoardPanel::exportPdf() {
    const QString path = services().dialogs->saveFile(
        this, QStringLiteral("打印成绩单（PDF）"), QString(), QStringLiteral("PDF 文件 (*.pdf)"),
        exportName(QStringLiteral(".pdf")), QStringLiteral(".pdf"));
    if (path.isEmpty()) {
        return;
    }
    QString error;
    if (!writeClassSheetPdf(path, title_, board_->students(), &error)) {
        services().dialogs->fileError(this, error);
    }
}

}  // namespace dazi::board
