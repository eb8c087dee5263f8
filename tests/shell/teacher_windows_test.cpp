// SPDX-License-Identifier: GPL-3.0-or-later
// The teacher's windows as the program makes them: the console over the session the roles own,
// the class board and the history window over the session's board and history, and the ways
// from one to the next.

#include <QAbstractProxyModel>
#include <QApplication>
#include <QDir>
#include <QHostAddress>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "board/panel.h"
#include "exchange_client.h"
#include "fakes.h"
#include "platform/gbk.h"
#include "platform/settings.h"
#include "protocol/evidence_line.h"
#include "protocol/score_report_line.h"
#include "protocol/student_client.h"
#include "teacher/board/class_board_window.h"
#include "teacher/console/teacher_window.h"
#include "teacher/history/result_history_window.h"
#include "teacher/trust/replay_window.h"
#include "teacher_driver.h"
#include "temporary_program_folder.h"
#include "test_program.h"
#include "typing/typing_model.h"

using namespace dazi;
using namespace dazi::test;

namespace {

// Finds a window the program made but gives no accessor for, whether it is shown or hidden. It
// returns the first one of the type, or null if there is none, so it is clear only while a single
// TestProgram exists.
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

// Runs the teacher's side with real servers on loopback and follows one test from the console to
// the class board, the history and the replay window. The TeacherSession is what joins them: the
// console starts the test in it, the student's fetch, report and typing log arrive in it, and the
// windows show what it holds. Ports are set before the console starts the test, and history writes
// are waited for before the history is looked at.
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
        // Must come before the test is started: the servers then listen on free loopback ports and
        // cannot clash with another program on this machine.
        session.sitting().setServerEndpoints(QHostAddress::LocalHost, freePorts());
        auto* board = topLevel<teacher::ClassBoardWindow>();
        auto* history = topLevel<teacher::ResultHistoryWindow>();
        QVERIFY(board && history);
        auto* sorted = qobject_cast<QAbstractProxyModel*>(board->panel()->table()->model());
        QVERIFY(sorted);
        // Compares addresses, through the sorting proxy: the table must stand on the session's own
        // board, not on a second model with the same rows.
        QVERIFY(sorted->sourceModel() == &session.board());
        QVERIFY(!board->isVisible());

        console->show();
        consoleToStarted(*console, sampleOf(8));
        QVERIFY(board->isVisible());
        // The start has already brought the board up; it is hidden so that the next check can only
        // be met by the button.
        board->hide();
        console->findChild<QPushButton*>(QStringLiteral("boardButton"))->click();
        QVERIFY(board->isVisible());

        QVERIFY(!history->isVisible());
        // The started test has to be written before the history opens, or the list could still
        // lack its one row.
        QVERIFY(session.history().waitForWrites());
        board->findChild<QPushButton*>(QStringLiteral("historyButton"))->click();
        QVERIFY(history->isVisible());
        QCOMPARE(history->testList()->model()->rowCount(), 1);
    }

    // "回放" under the live board shows the log the student's machine sent and asks it for a
    // newer one; under a past test's board in the history it shows the kept log.
    void replayOpensFromTheBoardAndTheHistory() {
        TestProgram windows;
        TForm7* console = windows.teacherConsole();
        teacher::TeacherSession& session = console->session();
        const teacher::TeacherServers::Ports ports = freePorts();
        session.sitting().setServerEndpoints(QHostAddress::LocalHost, ports);
        // Port 0 lets the system choose a free port; the number it chose is read back below with
        // evidence().port().
        session.setEvidencePort(0);
        console->show();
        const QByteArray sample = sampleOf(8);
        consoleToStarted(*console, sample);
        // In GBK the name takes 4 bytes and the spaces another 4, so the class begins at byte 8.
        // The left(8) further down cuts out exactly this padded name.
        const QByteArray zhang = gbk("张三    一班");
        const QHostAddress machine(QStringLiteral("127.0.0.1"));
        // The fetch and the report come from the same address and bear the same name, as from one
        // student's machine.
        QCOMPARE(fetchSample(ports[0], "xm" + zhang, machine), sample);
        QVERIFY(report(ports[3], protocol::scoreReport(zhang, 0, 30, 0, 0), machine));

        // The student's page typed the first line's first characters.
        TypingModel page(8);
        // The page's clock is moved by hand in milliseconds, so the times in the log do not depend
        // on how fast the test runs: typing at 1500, and 30'000 for the 30 seconds stated in the
        // evidence.
        qint64 now = 0;
        page.setClock([&now] { return now; });
        page.setSampleLines(sample.split('\n'));
        page.StartPage();
        // Cut at the '\r', so it holds the line's text without its ending.
        const QString first = fromGbk(sample.left(sample.indexOf('\r')));
        now = 1500;
        page.RowChanged(1, first.left(3));
        now = 30'000;
        // Connected before anything is sent, so an early arrival is counted too.
        QSignalSpy arrived(&session, &teacher::TeacherSession::typingLogArrived);
        protocol::StudentEndpoints endpoints{QStringLiteral("127.0.0.1")};
        endpoints.evidencePort = session.evidence().port();
        protocol::EvidenceLine evidence;
        evidence.person = zhang;
        evidence.elapsedSeconds = 30;
        const QByteArray log = page.typingLog();
        // The log itself travels only through the callback, whose header repeats the person and
        // the 30 seconds of the evidence line.
        const auto outcome = protocol::sendEvidence(
            endpoints, evidence.compose(),
            [&]() -> std::optional<std::pair<protocol::TypingLogHeader, QByteArray>> {
                return std::pair{protocol::TypingLogHeader{zhang, 30, 0}, log};
            },
            true);
        QVERIFY(outcome.logSent);
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 1, 10000);

        auto* board = topLevel<teacher::ClassBoardWindow>();
        auto* replayWindow = topLevel<teacher::ReplayWindow>();
        QVERIFY(board && replayWindow);
        QVERIFY(!replayWindow->isVisible());
        // Brings waiting changes into the board's rows at once; the row wait below then has to see
        // one student.
        session.board().flush();
        QTableView* table = board->panel()->table();
        QTRY_COMPARE(table->model()->rowCount(), 1);
        // The replay button acts on the current row, so a row must be chosen first.
        table->setCurrentIndex(table->model()->index(0, 0));
        board->findChild<QPushButton*>(QStringLiteral("replayButton"))->click();
        QVERIFY(replayWindow->isVisible());
        // One row for each of the 8 lines of the sample.
        QCOMPARE(replayWindow->rowCount(), 8);
        replayWindow->timeBar()->setFocus();
        // Two pixels from the right end lies well after the typing at 1500 ms, so the first row
        // must show all three characters.
        QTest::mouseClick(replayWindow->timeBar(), Qt::LeftButton, {},
                          QPoint(replayWindow->timeBar()->width() - 2, 5));
        QCOMPARE(replayWindow->typedLabel(1)->text(), first.left(3));
        // Opening the replay has also left a request for a newer log, filed under the 8-byte name
        // without the class.
        QVERIFY(session.evidence().typingLogAsked(zhang.left(8)));

        // Hidden again, so that the history's own button has to bring it back.
        replayWindow->hide();
        // The kept log is read from the history, so it must be written before the past test is
        // shown.
        QVERIFY(session.history().waitForWrites());
        auto* history = topLevel<teacher::ResultHistoryWindow>();
        history->showTest(session.currentTestId());
        QTableView* past = history->panel()->table();
        QTRY_COMPARE(past->model()->rowCount(), 1);
        past->setCurrentIndex(past->model()->index(0, 0));
        history->panel()->findChild<QPushButton*>(QStringLiteral("replayButton"))->click();
        QVERIFY(replayWindow->isVisible());
        QCOMPARE(replayWindow->rowCount(), 8);
        QVERIFY(replayWindow->statusLabel()->text().isEmpty());
    }

  private:
    std::unique_ptr<TemporaryProgramFolder> folder_;
};

QTEST_MAIN(TeacherWindowsTest)
#include "teacher_windows_test.moc"
