// SPDX-License-Identifier: GPL-3.0-or-later
// Every text of the teacher's windows is shown whole at the windows' own sizes: a label, a
// button, a table's caption or cell, a log line. The windows are filled with the longest texts a
// room gives them (a state with its note, a long name, a server's reason).
#include <QAbstractItemView>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "board/class_board.h"
#include "fakes.h"
#include "platform/settings.h"
#include "protocol/score_report_line.h"
#include "school/view_reader.h"
#include "school/view_window.h"
#include "teacher/board/class_board_window.h"
#include "teacher/console/teacher_session.h"
#include "teacher/console/teacher_window.h"
#include "teacher/history/result_history.h"
#include "teacher/history/result_history_window.h"
#include "teacher_driver.h"
#include "temporary_program_folder.h"

using namespace dazi;
using dazi::test::gbk;

namespace {

// A fixed start, so that the ages and dates shown do not depend on when the test runs. fillBoard's
// clock stands 600 s after it.
const QDateTime kStart(QDate(2026, 12, 16), QTime(9, 0), Qt::UTC);

// What of root's visible texts does not fit the room it is given, each named by its widget.
QStringList cutTexts(QWidget* root) {
    // Widths are measured in each widget's own font. An empty list means that everything measured
    // here fits.
    QStringList cut;
    // Widgets without an object name are reported by their class name, so that a failure still
    // points somewhere.
    const auto name = [](const QObject* object) {
        return object->objectName().isEmpty()
                   ? QString::fromLatin1(object->metaObject()->className())
                   : object->objectName();
    };
    for (QLabel* label : root->findChildren<QLabel*>()) {
        // isVisibleTo passes over widgets hidden inside root, whose sizes may never have been laid
        // out. Rich text is passed over because its tags would be measured as text.
        if (!label->isVisibleTo(root) || label->text().isEmpty() ||
            Qt::mightBeRichText(label->text())) {
            continue;
        }
        const QRect room = label->contentsRect();
        if (label->wordWrap()) {
            // A wrapping label lacks height rather than width: its text is laid out at the present
            // width and may need one pixel more than there is.
            if (label->heightForWidth(room.width()) > room.height() + 1) {
                cut << name(label) + QStringLiteral(": ") + label->text();
            }
            continue;
        }
        // The metrics do not break at a line feed, so each line is measured alone against the full
        // width.
        for (const QString& line : label->text().split(u'\n')) {
            if (label->fontMetrics().horizontalAdvance(line) > room.width()) {
                cut << name(label) + QStringLiteral(": ") + line;
            }
        }
    }
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
        if (button->isVisibleTo(root) &&
            button->fontMetrics().horizontalAdvance(button->text()) > button->width() - 6) {
            cut << name(button) + QStringLiteral(": ") + button->text();
        }
    }
    for (QTableView* table : root->findChildren<QTableView*>()) {
        if (!table->isVisibleTo(root) || !table->model()) {
            continue;
        }
        QHeaderView* header = table->horizontalHeader();
        const QFontMetrics cells = table->fontMetrics();
        // The header can have a font of its own, so captions are not measured with the cells'
        // metrics.
        const QFontMetrics captions = header->fontMetrics();
        for (int column = 0; column < table->model()->columnCount(); ++column) {
            // A hidden column has a section size of 0 and would report every text in it.
            if (table->isColumnHidden(column)) {
                continue;
            }
            const int width = header->sectionSize(column);
            const QString caption = table->model()->headerData(column, Qt::Horizontal).toString();
            if (captions.horizontalAdvance(caption) + 8 > width) {
                cut << name(table) + QStringLiteral(" caption: ") + caption;
            }
            // The first 50 rows are enough here and bound the work. A cell is measured as one
            // line, since only the column's width is compared.
            for (int row = 0; row < std::min(table->model()->rowCount(), 50); ++row) {
                const QString text = table->model()->index(row, column).data().toString();
                if (cells.horizontalAdvance(text) + 6 > width) {
                    cut << name(table) + QStringLiteral(" cell: ") + text;
                }
            }
        }
    }
    for (QListView* list : root->findChildren<QListView*>()) {
        if (!list->isVisibleTo(root) || !list->model()) {
            continue;
        }
        for (int row = 0; row < std::min(list->model()->rowCount(), 50); ++row) {
            const QString text = list->model()->index(row, 0).data().toString();
            for (const QString& line : text.split(u'\n')) {
                // The viewport is the list without its frame and scroll bar, which is the width an
                // item really has.
                if (list->fontMetrics().horizontalAdvance(line) + 8 > list->viewport()->width()) {
                    cut << name(list) + QStringLiteral(" item: ") + line;
                }
            }
        }
    }
    for (QPlainTextEdit* edit : root->findChildren<QPlainTextEdit*>()) {
        // A horizontal range above 0 means that some line is wider than the view. Where the box
        // wraps its lines the range stays 0.
        if (edit->isVisibleTo(root) && edit->horizontalScrollBar()->maximum() > 0) {
            cut << name(edit) + QStringLiteral(": a line wider than the box");
        }
    }
    return cut;
}

void fillBoard(board::ClassBoardModel& board) {
    // The clock stands still at 600 s: the report that came at 30 s is 570 s old, the one at 590 s
    // only 10 s.
    board.setClock([] { return kStart.addSecs(600); });
    board.setClassList({{QStringLiteral("张三"), QStringLiteral("三年级2班")}});
    board.startTest();
    // Not on the list, silent for long: the longest state there is.
    board.addReport(protocol::scoreReport(gbk("欧阳长风    初二（11）班实验"), 1200, 600, 120, 60),
                    kStart.addSecs(30));
    board.addReport(protocol::scoreReport(gbk("张三    三年级2班"), 300, 60, 300, 150),
                    kStart.addSecs(590));
    board.flush();
    // Silence is judged last, with both reports in and the clock at its final time.
    board.checkSilence();
}

}  // namespace

class CutTextTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void windowsShowEveryTextWhole_data();
    void windowsShowEveryTextWhole();

  private:
    // Made anew for each data row, so no row finds the history database of the one before.
    std::unique_ptr<test::TemporaryProgramFolder> folder_;
};

void CutTextTest::init() {
    folder_ = std::make_unique<test::TemporaryProgramFolder>();
    QVERIFY(folder_->isValid());
}

void CutTextTest::cleanup() {
    folder_.reset();
    // The default locale belongs to the whole process, so a row must not leave its own behind.
    QLocale::setDefault(QLocale::c());
}

void CutTextTest::windowsShowEveryTextWhole_data() {
    QTest::addColumn<QString>("locale");
    // Dates and numbers can be longer in one locale than in the other, so the widths are tried
    // under both.
    QTest::newRow("zh_CN") << QStringLiteral("zh_CN");
    QTest::newRow("C") << QStringLiteral("C");
}

void CutTextTest::windowsShowEveryTextWhole() {
    QFETCH(QString, locale);
    // Set before any window is built, because widgets take up the default locale as they are made.
    QLocale::setDefault(QLocale(locale));

    // Declared before the window that points to it, and so destroyed after it.
    board::ClassBoardModel board;
    fillBoard(board);
    teacher::ClassBoardWindow boardWindow(&board);
    boardWindow.show();
    // Sizes are settled only once the window is on screen; measured earlier, the layouts might not
    // have run.
    QVERIFY(QTest::qWaitForWindowExposed(&boardWindow));
    QStringList cut = cutTexts(&boardWindow);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));

    teacher::ResultHistory history(folder_->file(QStringLiteral("qv30cj/results.sqlite")));
    history.beginTest(gbk("春天来了，小草从地下探出头来。\r\n"), QStringLiteral("teacher"), kStart);
    history.storeReport(
        protocol::scoreReport(gbk("欧阳长风    初二（11）班实验"), 1200, 600, 120, 60),
        kStart.addSecs(30));
    // The history writes on its own thread. Without this wait the window could open on an empty
    // table.
    QVERIFY(history.waitForWrites());
    teacher::ResultHistoryWindow historyWindow(&history);
    historyWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&historyWindow));
    cut = cutTexts(&historyWindow);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));

    // A server that cannot be reached: the window says why in its state line.
    school::SchoolResults school(
        QStringLiteral("host=127.0.0.1 port=1 dbname=dazi connect_timeout=2"));
    school::SchoolResultsWindow schoolWindow(&school);
    schoolWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&schoolWindow));
    // The state line has its final text only when the attempt is over. The limit of 20 s lies well
    // above the connection's own 2 s.
    QTRY_VERIFY_WITH_TIMEOUT(!school.isBusy(), 20000);
    cut = cutTexts(&schoolWindow);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));

    // The console in a running test, with a long reason on its server line and a long log line.
    Settings::setResultsServer(QStringLiteral("host=127.0.0.1 port=1 dbname=dazi"));
    teacher::TeacherServers::Ports ports{};
    test::Console console = test::makeConsole(&ports);
    test::consoleToStarted(*console.window, gbk("一二三四五六七八\r\n").repeated(8));
    // The console must have failed to reach its server before it is measured, or the long reason
    // would not be there yet.
    QTRY_VERIFY_WITH_TIMEOUT(
        console.session->syncState().kind == school::ResultsSyncState::Unreachable, 20000);
    auto* log = console.window->findChild<QPlainTextEdit*>(QStringLiteral("memo1"));
    QVERIFY(log);
    console.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(console.window.get()));
    // Nine characters twenty times give 180 without a space, which fit only if the box wraps them
    // or is wide enough.
    log->appendPlainText(QString(QStringLiteral("很长的一行成绩记录")).repeated(20));
    // Lets the new line be laid out, so that the scroll bar's range takes it into account.
    QApplication::processEvents();
    cut = cutTexts(console.window.get());
    // Put back before the check, because a failing QVERIFY2 leaves the function at once.
    Settings::setResultsServer({});
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));
}

QTEST_MAIN(CutTextTest)
#include "cut_text_test.moc"
