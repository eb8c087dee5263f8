// SPDX-License-Identifier: GPL-3.0-or-later
// The teacher's windows as the program makes them: the console over the session the roles own,
// the class board and the history window over the session's board and history, and the ways
// from one to the next.

#include <QAbstractProxyModel>
#include <QApplication>
#include <QDir>
#include <QHostAddress>
#include <QListView>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "board/panel.h"
#include "exchange_client.h"
#include "fakes.h"
#include "platform/settings.h"
#include "teacher/board/class_board_window.h"
#include "teacher/console/teacher_window.h"
#include "teacher/history/result_history_window.h"
#include "teacher_driver.h"
#include "temporary_program_folder.h"
#include "test_program.h"

using namespace dazi;
using namespace dazi::test;

namespace {

template <typename Window>
Window* topLevel() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<Window*>(widget)) {
            return window;
        }
    }
    return nullptr;
}

}  // namespace

class TeacherWindowsTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        folder_ = std::make_unique<TemporaryProgramFolder>();
        QVERIFY(folder_->isValid());
        QVERIFY(QDir().mkpath(QStringLiteral("qvsource")));
        writeBytes(QStringLiteral("default.txt"), gbk("练习\r\n"));
        Settings::setTeacherHostName(QStringLiteral("Teacher"));
    }
    void cleanup() { folder_.reset(); }

    // The board and the history show the session's own models; the board comes up when a test
    // starts and from the console's button, the history from the board's.
    void boardAndHistoryFollowTheConsole() {
        TestProgram windows;
        TForm7* console = windows.teacherConsole();
        teacher::TeacherSession& session = console->session();
        session.sitting().setServerEndpoints(QHostAddress::LocalHost, freePorts());
        auto* board = topLevel<teacher::ClassBoardWindow>();
        auto* history = topLevel<teacher::ResultHistoryWindow>();
        QVERIFY(board && history);
        auto* sorted = qobject_cast<QAbstractProxyModel*>(board->panel()->table()->model());
        QVERIFY(sorted);
        QVERIFY(sorted->sourceModel() == &session.board());
        QVERIFY(!board->isVisible());

        console->show();
        consoleToStarted(*console, sampleOf(8));
        QVERIFY(board->isVisible());
        board->hide();
        console->findChild<QPushButton*>(QStringLiteral("boardButton"))->click();
        QVERIFY(board->isVisible());

        QVERIFY(!history->isVisible());
        QVERIFY(session.history().waitForWrites());
        board->findChild<QPushButton*>(QStringLiteral("historyButton"))->click();
        QVERIFY(history->isVisible());
        QCOMPARE(history->testList()->model()->rowCount(), 1);
    }

  private:
    std::unique_ptr<TemporaryProgramFolder> folder_;
};

QTEST_MAIN(TeacherWindowsTest)
#include "teacher_windows_test.moc"
