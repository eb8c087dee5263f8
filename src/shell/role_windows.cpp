#include "shell/role_windows.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include "platform/files.h"
#include "platform/program_files.h"
#include "platform/settings.h"
#include "practice/practice_record_window.h"
#include "practice/practice_session.h"
#include "practice/practice_window.h"
#include "practice/text_choice_window.h"
#include "student/sign_in_window.h"
#include "student/sitting_window.h"
#include "student/student_session.h"
#include "teacher/console/teacher_sitting.h"
#include "teacher/console/teacher_window.h"
#include "teacher/results/class_board.h"
#include "teacher/results/class_board_window.h"
#include "teacher/results/class_record.h"
#include "teacher/results/history_window.h"
#include "teacher/results/result_history.h"

namespace dazi {

namespace {

// Far below the time anyone takes to read the text choice and click, far above its first paint.
constexpr int kPreparePracticeAfterMs = 100;

}  // namespace

// The class board follows the teacher's test: the board fills live from the answered reports and
// every test is kept in the result history. The history's file is fixed when it is made, while the
// program folder is the current directory.
struct RoleWindows::ClassBoard {
    teacher::ClassBoardModel board;
    teacher::ResultHistory history;
    teacher::ClassRecord record{&board, &history};
    teacher::ClassBoardWindow boardWindow{&board};
    teacher::ResultHistoryWindow historyWindow{&history};
};

RoleWindows::RoleWindows(RoleContext context) : context_(std::move(context)) {}

RoleWindows::~RoleWindows() = default;

void RoleWindows::showSignIn() {
    bringUp(signInWindow());
}

void RoleWindows::showPracticeChoice(const QRect& mainWindowFrame) {
    mainWindowFrame_ = mainWindowFrame;
    bringUpTextChoice();
}

void RoleWindows::showTeacher() {
    bringUp(teacherConsole());
}

QList<QWidget*> RoleWindows::createdWindows() const {
    return created_;
}

void RoleWindows::bringUp(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

void RoleWindows::bringUpTextChoice() {
    TForm4* choice = textChoiceWindow();
    if (mainWindowFrame_.isValid()) {
        QRect placed(QPoint(), choice->size());
        placed.moveCenter(mainWindowFrame_.center());
        choice->move(placed.topLeft());
    }
    bringUp(choice);
    // While the user reads the choice, the practice window is made and its first page prepared,
    // so that "确 定" shows it at once. The choice itself is painted first.
    QTimer::singleShot(kPreparePracticeAfterMs, choice, [this] {
        if (form4_->isVisible()) {
            practiceWindow()->prepareShowing();
        }
    });
}

StudentSession& RoleWindows::studentSession() {
    if (!studentSession_) {
        studentSession_ = std::make_unique<StudentSession>();
    }
    return *studentSession_;
}

PracticeSession& RoleWindows::practiceSession() {
    if (!practiceSession_) {
        practiceSession_ = std::make_unique<PracticeSession>();
    }
    return *practiceSession_;
}

TForm2* RoleWindows::sittingWindow() {
    if (!form2_) {
        form2_ = std::make_unique<TForm2>(studentSession());
        created_.append(form2_.get());
    }
    return form2_.get();
}

TForm4* RoleWindows::textChoiceWindow() {
    if (!form4_) {
        form4_ = std::make_unique<TForm4>(practiceSession());
        created_.append(form4_.get());
        TForm4* choice = form4_.get();
        QObject::connect(choice, &TForm4::practiceTextChosen, choice,
                         [this] { bringUp(practiceWindow()); });
        // The practice record is a window of the text choice's, made when first asked for.
        QObject::connect(choice, &TForm4::practiceRecordRequested, choice, [this, choice] {
            auto* record = choice->findChild<PracticeRecordWindow*>();
            if (!record) {
                record = new PracticeRecordWindow(practiceSession(), choice);
            }
            bringUp(record);
        });
        QObject::connect(choice, &TForm4::backRequested, choice,
                         [this] { context_.showMainWindow(); });
    }
    return form4_.get();
}

TForm5* RoleWindows::signInWindow() {
    if (!form5_) {
        form5_ = std::make_unique<TForm5>(studentSession());
        created_.append(form5_.get());
        TForm5* signIn = form5_.get();
        QObject::connect(signIn, &TForm5::signInConfirmed, signIn,
                         [this] { bringUp(sittingWindow()); });
        QObject::connect(signIn, &TForm5::backRequested, signIn,
                         [this] { context_.showMainWindow(); });
    }
    return form5_.get();
}

TForm7* RoleWindows::teacherConsole() {
    if (!form7_) {
        form7_ = std::make_unique<TForm7>();
        created_.append(form7_.get());
        connectClassBoard(form7_.get());
    }
    return form7_.get();
}

void RoleWindows::connectClassBoard(TForm7* console) {
    classBoard_ = std::make_unique<ClassBoard>();
    ClassBoard* board = classBoard_.get();
    teacher::TeacherSitting* test = console->test();
    using Test = teacher::TeacherSitting;
    QObject::connect(test, &Test::stepChanged, &board->record, [board](Test::Step step) {
        if (step == Test::Step::Started) {
            board->record.testStartedNow(
                readFile(programFile(program_files::kTestSample)).value_or(QByteArray()),
                Settings::teacherHostName());
        }
    });
    // Every answered report of a student, whether its score file could be written or not; a line
    // whose key names no file is nobody's (the room check's probe) and stays off the board.
    QObject::connect(test, &Test::reportStored, &board->record,
                     &teacher::ClassRecord::reportReceivedNow);
    QObject::connect(test, &Test::storeFailed, &board->record,
                     [board](const QByteArray& line) { board->record.reportReceivedNow(line); });
    QObject::connect(test, &Test::stateWordChanged, &board->record,
                     &teacher::ClassRecord::stateWordChangedNow);
    QObject::connect(&board->record, &teacher::ClassRecord::boardWanted, &board->boardWindow,
                     [board] { board->boardWindow.showForTest(QDateTime::currentDateTimeUtc()); });
    QObject::connect(&board->boardWindow, &teacher::ClassBoardWindow::historyRequested,
                     &board->historyWindow, [board] { bringUp(&board->historyWindow); });
    QObject::connect(console, &TForm7::boardRequested, &board->boardWindow,
                     [board] { bringUp(&board->boardWindow); });
    QObject::connect(&board->history, &teacher::ResultHistory::writeFailed, console,
                     &TForm7::showNotice);
}

TForm8* RoleWindows::practiceWindow() {
    if (!form8_) {
        form8_ = std::make_unique<TForm8>(practiceSession());
        created_.append(form8_.get());
        TForm8* practice = form8_.get();
        QObject::connect(practice, &TForm8::textChoiceRequested, practice,
                         [this] { bringUpTextChoice(); });
    }
    return form8_.get();
}

MadeRoles linkedRoles(const RoleContext& context) {
    return MadeRoles{std::make_unique<RoleWindows>(context), QString()};
}

}  // namespace dazi
