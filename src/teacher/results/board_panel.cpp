#include "teacher/results/board_panel.h"

#include <QBrush>
#include <QChartView>
#include <QColor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include "platform/dialogs.h"
#include "platform/services.h"
#include "teacher/results/board_charts.h"
#include "teacher/results/result_export.h"

namespace dazi::teacher {

BoardSortModel::BoardSortModel(QObject* parent) : QSortFilterProxyModel(parent) {
    setSortRole(ClassBoardModel::SortRole);
    setDynamicSortFilter(true);
}

QVariant BoardSortModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::BackgroundRole && role != Qt::ForegroundRole) {
        return QSortFilterProxyModel::data(index, role);
    }
    const QModelIndex source = mapToSource(index);
    const auto state = static_cast<BoardStudent::State>(
        sourceModel()->data(source, ClassBoardModel::StateRole).toInt());
    const bool unread =
        !sourceModel()
             ->data(source.siblingAtColumn(ClassBoardModel::UnreadLineColumn), Qt::DisplayRole)
             .toString()
             .isEmpty();
    if (role == Qt::ForegroundRole) {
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

BoardPanel::BoardPanel(ClassBoardModel* board, QWidget* parent)
    : QWidget(parent), board_(board), sorted_(new BoardSortModel(this)) {
    sorted_->setSourceModel(board_);

    figuresLabel_ = new QLabel(this);
    figuresLabel_->setObjectName(QStringLiteral("classFiguresLabel"));
    figuresLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("boardTable"));
    table_->setModel(sorted_);
    table_->setSortingEnabled(true);
    table_->sortByColumn(ClassBoardModel::CharsPerMinuteColumn, Qt::DescendingOrder);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->setDefaultSectionSize(22);
    table_->horizontalHeader()->setStretchLastSection(true);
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
    buttons->addStretch();
    addButton("exportCsvButton", QStringLiteral("导出 CSV"), [this] { exportCsv(false); });
    addButton("exportGbkCsvButton", QStringLiteral("导出 CSV（GBK）"), [this] { exportCsv(true); });
    addButton("exportXlsxButton", QStringLiteral("导出 Excel"), [this] { exportXlsx(); });
    addButton("exportPdfButton", QStringLiteral("打印成绩单（PDF）"), [this] { exportPdf(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(figuresLabel_);
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);

    // The histogram is rebuilt at most twice a second: the table follows every frame, the
    // shape of the class changes slowly.
    histogramTimer_.setSingleShot(true);
    histogramTimer_.setInterval(500);
    connect(&histogramTimer_, &QTimer::timeout, this, &BoardPanel::updateHistogram);
    connect(board_, &ClassBoardModel::figuresChanged, this, [this] {
        showFigures();
        if (!histogramTimer_.isActive()) {
            histogramTimer_.start();
        }
    });
    showFigures();
    updateHistogram();
}

void BoardPanel::showFigures() {
    figuresLabel_->setText(classFiguresText(board_->figures()));
}

void BoardPanel::updateHistogram() {
    histogramTimer_.stop();
    QChart* old = histogram_->chart();
    histogram_->setChart(makeSpeedHistogramChart(speedHistogram(board_->students())));
    delete old;
}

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

}  // namespace dazi::teacher
