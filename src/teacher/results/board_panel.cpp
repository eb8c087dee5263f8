/*
 * Shows a class as a sortable table with a line of class figures above it, a speed histogram below
 * it and buttons that export the results. The board model is the one source of data: its rows pass
 * through a sorting proxy, which also picks their colours, to a delegate that paints the cells
 * from cached text layouts. A change of the figures renews the line at once and the histogram
 * after a short delay. Table rows are proxy rows and must be mapped to the source before they
 * index the board's students; the exports read the board directly and bypass the proxy.
 */
#include "teacher/results/board_panel.h"

#include <QApplication>
#include <QBrush>
#include <QChartView>
#include <QColor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStaticText>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/dialogs.h"
#include "platform/services.h"
#include "teacher/results/board_charts.h"
#include "teacher/results/result_export.h"

namespace dazi::teacher {

// With dynamic sorting a row moves as soon as its data changes, without a new call to sort.
// SortRole is what the base class compares when lessThan leaves the decision to it.
BoardSortModel::BoardSortModel(QObject* parent) : QSortFilterProxyModel(parent) {
    setSortRole(ClassBoardModel::SortRole);
    setDynamicSortFilter(true);
}

// Only the two colour roles are answered here; every other role goes to the source. The colours
// depend on the row alone, so a whole row looks the same. For the background the first match wins,
// in the order silent, unread line, absent, unlisted: a silent student with an unread line gets
// the silent colour.
QVariant BoardSortModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::BackgroundRole && role != Qt::ForegroundRole) {
        return QSortFilterProxyModel::data(index, role);
    }
    const QModelIndex source = mapToSource(index);
    const auto state = static_cast<BoardStudent::State>(
        sourceModel()->data(source, ClassBoardModel::StateRole).toInt());
    // Asked for every cell of every paint: read from the row rather than decoded.
    const bool unread =
        board_ ? !board_->students()[static_cast<std::size_t>(source.row())].unreadLine.isEmpty()
               : !sourceModel()
                      ->data(source.siblingAtColumn(ClassBoardModel::UnreadLineColumn),
                             Qt::DisplayRole)
                      .toString()
                      .isEmpty();
    if (role == Qt::ForegroundRole) {
        // An empty QVariant leaves the choice to the delegate, which then takes the palette's text
        // colour.
        return state == BoardStudent::State::ToldToEnd ? QBrush(Qt::darkGray) : QVariant();
    }
    if (state == BoardStudent::State::Silent) {
        return QBrush(QColor(255, 170, 150));  // walk over to that machine
    }
    if (unread) {
        return QBrush(QColor(255, 240, 160));
    }
    if (state == BoardStudent::State::Absent) {
        return QBrush(QColor(225, 225, 225));
    }
    if (sourceModel()->data(source, ClassBoardModel::ListingRole).toInt() ==
        static_cast<int>(BoardStudent::Listing::Unlisted)) {
        return QBrush(QColor(200, 220, 255));
    }
    return {};
}

// board_ stays null for a model of another type, and data and lessThan then use the general model
// interface. It is set before the base call because that call resets the proxy, and whatever reads
// the proxy during the reset must already meet the new board.
void BoardSortModel::setSourceModel(QAbstractItemModel* model) {
    board_ = qobject_cast<const ClassBoardModel*>(model);
    QSortFilterProxyModel::setSourceModel(model);
}

// Both indexes belong to the source model, so their rows go to the board unmapped. The board
// compares its own rows without wrapping values in QVariant; when it returns no answer for a
// column, the base class compares by SortRole.
bool BoardSortModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    if (board_ && left.column() == right.column()) {
        if (const std::optional<bool> less =
                board_->sortsBefore(left.row(), right.row(), left.column())) {
            return *less;
        }
    }
    return QSortFilterProxyModel::lessThan(left, right);
}

namespace {

// Draws the board's cells with their text shaped once: the board repaints many times a minute,
// mostly cells whose text did not change, and laying out Chinese text is the dear part of a
// paint. The background, the selection and the colours are those the default delegate draws.
class BoardCellDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The panel is drawn first, since it holds the row colour and the selection that the text must
    // lie on. An empty cell is finished after that.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem panel = option;
        const QVariant background = index.data(Qt::BackgroundRole);
        // A row without a colour gives an invalid QVariant, which does not convert, so the brush
        // already in the option is kept.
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
        // The same side margin that Qt's own item delegate leaves around text, so these cells line
        // up with default ones.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect box = option.rect.adjusted(margin, 0, -margin, 0);
        QColor colour;
        // The selection's text colour goes before the row's own, which is chosen for the normal
        // background and not for the highlight.
        if (option.state & QStyle::State_Selected) {
            colour = option.palette.color(QPalette::HighlightedText);
        } else {
            const QVariant foreground = index.data(Qt::ForegroundRole);
            colour = foreground.canConvert<QBrush>() ? qvariant_cast<QBrush>(foreground).color()
                                                     : option.palette.color(QPalette::Text);
        }
        // The painter is shared by all cells of the view, so the pen and font set here must be
        // undone before the next cell.
        painter->save();
        painter->setPen(colour);
        painter->setFont(option.font);
        // The reference points into the cache and holds only until the next call of shapedText,
        // which may insert or clear.
        const QStaticText& shaped = shapedText(text, option.font);
        const QSizeF size = shaped.size();
        if (size.width() > box.width()) {
            // Cut to the cell, as the default delegate does; rare, and not kept.
            painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              option.fontMetrics.elidedText(text, Qt::ElideRight, box.width()));
        } else {
            qreal x = box.left();
            if (option.displayAlignment & Qt::AlignRight) {
                // QRect::right() is one less than left plus width, hence the + 1. With a box at 10
                // that is 80 wide, right() is 89, and a text 30 wide starts at 89 + 1 - 30 = 60
                // and ends at 90, the edge of the box. Centred, it would start at 10 + 50 / 2 =
                // 35.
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
    // The cache is keyed by text alone, so all its entries must be laid out in one font, font_;
    // another font empties it. The size is checked before the lookup, so it can reach 20,001
    // entries before it is cleared, and the entry returned is never one that was just removed. The
    // members are mutable because paint is const.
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
            // Plain text has to be asked for: by default QStaticText guesses, and a name that
            // looks like markup would be laid out as rich text.
            shaped.setTextFormat(Qt::PlainText);
            shaped.setPerformanceHint(QStaticText::AggressiveCaching);
            // Laying out now, with the font paint sets, spares the first draw that work. A draw
            // with another font would lay the text out again.
            shaped.prepare(QTransform(), font);
            found = texts_.insert(text, shaped);
        }
        return *found;
    }

    mutable QHash<QString, QStaticText> texts_;
    mutable QFont font_;
};

// Holds the class figures' line at a fixed size. The figures change with every refresh of the
// board, and a label whose text changes asks its window to lay itself out again, which paints the
// whole board a second time; a label of a fixed size does not ask.
class FixedLine final : public QWidget {
  public:
    // Takes the label over as its child. The label may still be empty here, as it is in
    // BoardPanel, and its size hint could then be too low, so the height is at least one line of
    // its font plus margins. The ignored width keeps a long line from widening the window.
    FixedLine(QLabel* label, QWidget* parent) : QWidget(parent), label_(label) {
        label_->setParent(this);
        const QMargins margins = label_->contentsMargins();
        setFixedHeight(std::max(label_->sizeHint().height(), label_->fontMetrics().height() +
                                                                 margins.top() + margins.bottom() +
                                                                 2 * label_->margin()));
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

  protected:
    // There is no layout inside this widget, so the label is fitted by hand. Fixing its size, not
    // just setting it, is what keeps later text changes from mattering to the layout.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        label_->setFixedSize(size());
    }

  private:
    QLabel* label_;
};

}  // namespace

// The order of the steps matters: the proxy gets the board before the table gets the proxy, and
// the table needs its model before its columns are sized and its selection model is connected. The
// board is used but not owned.
BoardPanel::BoardPanel(ClassBoardModel* board, QWidget* parent)
    : QWidget(parent), board_(board), sorted_(new BoardSortModel(this)) {
    sorted_->setSourceModel(board_);

    figuresLabel_ = new QLabel(this);
    figuresLabel_->setObjectName(QStringLiteral("classFiguresLabel"));
    figuresLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("boardTable"));
    table_->setModel(sorted_);
    // A view does not take ownership of its delegate, so the table is made its parent.
    table_->setItemDelegate(new BoardCellDelegate(table_));
    table_->setSortingEnabled(true);
    // Enabling sorting already sorts by whatever the header indicates; this sets the starting
    // order, highest speed first.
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
    // Follows the row, so moving between cells of one row announces the student just once. The
    // current index is invalid when the table loses its current row, and there is then no student
    // to name. The table's row is mapped back because sorting makes it differ from the student's
    // place in students().
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!current.isValid()) {
                    return;
                }
                const QModelIndex source = sorted_->mapToSource(current);
                emit studentChosen(board_->students()[static_cast<std::size_t>(source.row())].key);
            });

    histogram_ = new QChartView(this);
    histogram_->setObjectName(QStringLiteral("speedHistogram"));
    histogram_->setRenderHint(QPainter::Antialiasing);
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
    // The stretch comes before the buttons and so pushes them to the right edge.
    buttons->addStretch();
    addButton("exportCsvButton", QStringLiteral("导出 CSV"), [this] { exportCsv(false); });
    addButton("exportGbkCsvButton", QStringLiteral("导出 CSV（GBK）"), [this] { exportCsv(true); });
    addButton("exportXlsxButton", QStringLiteral("导出 Excel"), [this] { exportXlsx(); });
    addButton("exportPdfButton", QStringLiteral("打印成绩单（PDF）"), [this] { exportPdf(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new FixedLine(figuresLabel_, this));
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);

    // The histogram is rebuilt at most twice a second: the table follows every frame, the
    // shape of the class changes slowly.
    histogramTimer_.setSingleShot(true);
    histogramTimer_.setInterval(500);
    connect(&histogramTimer_, &QTimer::timeout, this, &BoardPanel::updateHistogram);
    // The timer is not restarted while it runs, so a steady stream of changes cannot put the
    // histogram off for ever: changes at 0, 100 and 400 ms lead to one rebuild at 500 ms, which
    // covers all three.
    connect(board_, &ClassBoardModel::figuresChanged, this, [this] {
        showFigures();
        if (!histogramTimer_.isActive()) {
            histogramTimer_.start();
        }
    });
    // The board may already hold students, and no signal will come for those, so both views are
    // filled once here.
    showFigures();
    updateHistogram();
}

void BoardPanel::showFigures() {
    figuresLabel_->setText(classFiguresText(board_->figures()));
}

// Can also be called directly, when a caller does not want to wait for the timer; stopping the
// timer drops the pending rebuild that this one makes needless. The present chart is updated in
// place if possible. Otherwise a new one takes its place, and the old one, which setChart hands
// back to the caller, is deleted.
void BoardPanel::updateHistogram() {
    histogramTimer_.stop();
    const SpeedHistogram histogram = speedHistogram(board_->students());
    if (!updateSpeedHistogramChart(histogram_->chart(), histogram)) {
        QChart* old = histogram_->chart();
        histogram_->setChart(makeSpeedHistogramChart(histogram));
        delete old;
    }
}

// The width at which the table needs no sideways scrolling. Each column counts with its present
// width or its caption's, whichever is larger, and the vertical scroll bar is counted even while
// it is not shown.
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

// Slashes, backslashes and colons have a meaning in paths, so they become hyphens, as do spaces:
// the title "Class 3/2 09:30" with the suffix ".csv" gives "Class-3-2-09-30.csv". Without a title
// a general name is used.
QString BoardPanel::exportName(const QString& suffix) const {
    QString name = title_.isEmpty() ? QStringLiteral("班级成绩") : title_;
    for (QChar& c : name) {
        if (c == u'/' || c == u'\\' || c == u':' || c == u' ') {
            c = u'-';
        }
    }
    return name + suffix;
}

// An empty path means that no file was chosen, and nothing is written. The students are read after
// the dialog closes, so the file holds the board as it is then, not as it was at the click. A
// failed write is reported with the writer's own message. The other two exports follow the same
// steps.
void BoardPanel::exportCsv(bool gbk) {
    const QString path = services().dialogs->saveFile(
        this, QStringLiteral("导出成绩（CSV）"), QString(), QStringLiteral("CSV 文件 (*.csv)"),
        exportName(QStringLiteral(".csv")), QStringLiteral(".csv"));
    if (path.isEmpty()) {
        return;
    }
    QString error;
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
    // The title is passed as it is, so it can be empty here even though the suggested file name
    // never is.
    if (!writeBoardXlsx(path, board_->students(), board_->figures(), title_, &error)) {
        services().dialogs->fileError(this, error);
    }
}

// The sheet's writer gets the title and the students but, unlike the workbook's, not the class
// figures.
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

}  // namespace dazi::teacher
