// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/role_windows.h"

#include <QApplication>
#include <QDateTime>
#include <QObject>
#include <QTimer>

#include "platform/dialogs.h"
#include "platform/gbk.h"
#include "platform/program_files.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "practice/assignment_list_window.h"
#include "practice/course_lessons.h"
#include "practice/course_session.h"
#include "practice/course_window.h"
#include "practice/practice_record_window.h"
#include "practice/practice_session.h"
#include "practice/practice_sign_in_dialog.h"
#include "practice/practice_text.h"
#include "practice/practice_window.h"
#include "practice/text_choice_window.h"
#include "protocol/room_discovery.h"
#include "school/assignment_window.h"
#include "school/assignments.h"
#include "school/practice_view_window.h"
#include "school/server_link.h"
#include "school/view_window.h"
#include "student/sign_in_window.h"
#include "student/sitting_window.h"
#include "student/student_session.h"
#include "teacher/board/class_board_window.h"
#include "teacher/console/teacher_session.h"
#include "teacher/console/teacher_window.h"
#include "teacher/history/result_history_window.h"
#include "teacher/trust/replay_window.h"

namespace dazi {

namespace {

// Far below the time anyone takes to read the text choice and click, far above its first paint.
constexpr int kPreparePracticeAfterMs = 100;

}  // namespace

// The teacher's session and the windows that show it. The session is made first, while the
// program folder is the current directory, and goes last.
struct RoleWindows::Teacher {
    teacher::TeacherSession session;
    TForm7 console{session};
    teacher::ClassBoardWindow boardWindow{&session.board(), &session.roster()};
    teacher::ResultHistoryWindow historyWindow{&session.history()};
    teacher::TestReplay replay;
    teacher::ReplayWindow replayWindow{replay};
    // The replay shows a student of the running test: newer logs of that student replace it.
    bool replayIsLive = false;
    // Made when first asked for, and only with a school results server.
    std::unique_ptr<school::SchoolResultsWindow> schoolWindow;
    std::unique_ptr<school::AssignmentWindow> assignmentWindow;
    // The classes' practice, reached from the school view; its reader has a thread of its own.
    // The window goes before its reader.
    std::unique_ptr<school::SchoolPractice> practiceReader;
    std::unique_ptr<school::PracticeViewWindow> practiceWindow;
};

RoleWindows::RoleWindows(RoleContext context)
    : context_(std::move(context)), notices_(std::make_unique<protocol::NoticeListener>()) {
    // A student machine shows the teacher's notice in a box, over whatever window is open, as
    // the room's messages always came, until its test has begun. Without the port it hears
    // nothing.
    QObject::connect(
        notices_.get(), &protocol::NoticeListener::noticeReceived, notices_.get(),
        [this](const QString& text, const QHostAddress& sender) { showNotice(text, sender); });
    notices_->listen(protocol::comparedName(Settings::teacherHostName()), nullptr);
}

RoleWindows::~RoleWindows() = default;

void RoleWindows::showSignIn() {
    bringUp(signInWindow());
}

void RoleWindows::showPracticeChoice(const QRect& mainWindowFrame) {
    mainWindowFrame_ = mainWindowFrame;
    // With a school results server, every start of practice asks who practises: an account may
    // be shared by a whole class. Without one, practice is anonymous and nothing is asked.
    PracticeSignIn& signIn = practiceSession().signIn();
    if (signIn.asks()) {
        signIn.begin();
        PracticeSignInDialog dialog(signIn);
        if (mainWindowFrame_.isValid()) {
            dialog.adjustSize();
            QRect placed(QPoint(), dialog.size());
            placed.moveCenter(mainWindowFrame_.center());
            dialog.move(placed.topLeft());
        }
        if (services().dialogs->runDialog(&dialog) == QDialog::Rejected) {
            // Back to the main window, once the main window has hidden itself after asking.
            QTimer::singleShot(0, &signIn, [this] { context_.showMainWindow(); });
            return;
        }
        // A signed-in student first sees the class's open assignments; free practice is one
        // click from there.
        const PracticeSignInResult student = practiceSession().student();
        if (student.signedIn() && showAssignmentsFor(student.name, student.className)) {
            return;
        }
    }
    bringUpTextChoice();
}

void RoleWindows::showTeacher() {
    // This machine is the teacher's: its own notice is not for it.
    notices_->stop();
    bringUp(teacherConsole());
}

void RoleWindows::showNotice(const QString& text, const QHostAddress& sender) {
    // The one notice the room sends; anything else, or the same notice again while its box is
    // still open, is not shown.
    if (text != QString::fromUtf16(protocol::kReadyNotice) || noticeShown_) {
        return;
    }
    // Once the test window is open the student's run decides: a test under way is not
    // interrupted, and a student waiting for the teacher starts by itself.
    if (studentSession_ &&
        studentSession_->sitting().teacherReady(sender) != StudentSitting::NoticeUse::Show) {
        return;
    }
    noticeShown_ = true;
    services().dialogs->information(noticeOwner(), text);
    noticeShown_ = false;
}

QWidget* RoleWindows::noticeOwner() const {
    if (QWidget* active = QApplication::activeWindow(); active && active->isVisible()) {
        return active;
    }
    // Another program's window is in front: the program's own window that is shown.
    for (QWidget* window :
         {static_cast<QWidget*>(form5_.get()), static_cast<QWidget*>(form2_.get()),
          static_cast<QWidget*>(form4_.get()), static_cast<QWidget*>(form8_.get())}) {
        if (window && window->isVisible()) {
            return window;
        }
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = window->windowType();
        if (window->isVisible() && (type == Qt::Window || type == Qt::Dialog || type == Qt::Tool)) {
            return window;
        }
    }
    return nullptr;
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
    // Whatever is chosen now is free practice, not another attempt at an assignment.
    practiceSession().setAssignment(std::nullopt);
    TForm4* choice = textChoiceWindow();
    if (mainWindowFrame_.isValid()) {
        QRect placed(QPoint(), choice->size());
        placed.moveCenter(mainWindowFrame_.center());
        choice->move(placed.topLeft());
    }
    bringUp(choice);
    // While the user reads the choice, the practice window is made and its first page prepared,
    // so that "确 定" shows it at once; then, after whatever came in meanwhile, the course window
    // the same way for "打字课程". The choice itself is painted first.
    QTimer::singleShot(kPreparePracticeAfterMs, choice, [this, choice] {
        if (!choice->isVisible()) {
            return;
        }
        practiceWindow()->prepareShowing();
        if (choice->findChild<CourseWindow*>()) {
            return;
        }
        QTimer::singleShot(0, choice, [this, choice] {
            if (choice->isVisible() && !choice->findChild<CourseWindow*>()) {
                courseWindow(choice)->prepareShowing();
            }
        });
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

CourseSession& RoleWindows::courseSession() {
    if (!courseSession_) {
        PracticeSession& practice = practiceSession();
        courseSession_ =
            std::make_unique<CourseSession>(practice.history(), practice.historyWriter());
    }
    return *courseSession_;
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
        // The course too: a window of its own beside the text choice, which stays.
        QObject::connect(choice, &TForm4::courseRequested, choice,
                         [this, choice] { bringUp(courseWindow(choice)); });
        QObject::connect(choice, &TForm4::backRequested, choice,
                         [this] { context_.showMainWindow(); });
    }
    return form4_.get();
}

CourseWindow* RoleWindows::courseWindow(TForm4* choice) {
    auto* course = choice->findChild<CourseWindow*>();
    if (!course) {
        course = new CourseWindow(courseSession(), choice);
        // A shared account's course says whose attempts it keeps.
        const QString title = course->windowTitle();
        const auto showStudent = [course, title](const PracticeSignInResult& student) {
            course->setWindowTitle(
                student.signedIn()
                    ? QStringLiteral("%1 — %2（%3）").arg(title, student.name, student.className)
                    : title);
        };
        showStudent(practiceSession().student());
        QObject::connect(&practiceSession(), &PracticeSession::studentChanged, course, showStudent);
    }
    return course;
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
    if (!teacher_) {
        teacher_ = std::make_unique<Teacher>();
        created_.append(&teacher_->console);
        connectTeacherWindows();
    }
    return &teacher_->console;
}

teacher::TeacherSession* RoleWindows::teacherSession() {
    teacherConsole();
    return &teacher_->session;
}

void RoleWindows::connectTeacherWindows() {
    Teacher* side = teacher_.get();
    // A test began: the board comes up beside the console.
    QObject::connect(&side->session.record(), &teacher::ClassRecord::boardWanted,
                     &side->boardWindow,
                     [side] { side->boardWindow.showForTest(QDateTime::currentDateTimeUtc()); });
    QObject::connect(&side->console, &TForm7::boardRequested, &side->boardWindow,
                     [side] { bringUp(&side->boardWindow); });
    QObject::connect(&side->boardWindow, &teacher::ClassBoardWindow::historyRequested,
                     &side->historyWindow, [side] { bringUp(&side->historyWindow); });
    // "回放" on the live board: the log the student sent, and a newer one asked for meanwhile.
    const auto showLive = [side](const QByteArray& key) {
        teacher::TeacherSession& session = side->session;
        const QString title = QStringLiteral("%1：本次测试").arg(fromGbk(key).trimmed());
        const qint64 test = session.currentTestId();
        const QList<teacher::TestReplay::FlagMark> marks =
            test != 0 ? teacher::TestReplay::marksOf(session.history().reports(test), key)
                      : QList<teacher::TestReplay::FlagMark>{};
        side->replayIsLive = true;
        side->replay.setAskable(true);
        if (const std::optional<QByteArray> log = session.typingLogOf(key)) {
            side->replay.show(key, title, *log, marks);
        } else {
            side->replay.showNone(
                key, title,
                QStringLiteral(
                    "还没有收到这位学生的打字记录。已向学生机索取：学生机下一次报告成绩后"
                    "送到（不记打字过程的学生机程序不会送来）。"));
        }
    };
    QObject::connect(&side->boardWindow, &teacher::ClassBoardWindow::replayRequested,
                     &side->replayWindow, [side, showLive](const QByteArray& key) {
                         side->session.askForTypingLog(key);
                         showLive(key);
                         bringUp(&side->replayWindow);
                     });
    QObject::connect(&side->session, &teacher::TeacherSession::typingLogArrived,
                     &side->replayWindow, [side, showLive](const QByteArray& key) {
                         if (side->replayIsLive && side->replay.key() == key) {
                             showLive(key);
                         }
                     });
    QObject::connect(&side->replayWindow, &teacher::ReplayWindow::newerLogRequested, &side->session,
                     [side](const QByteArray& key) {
                         if (side->replayIsLive) {
                             side->session.askForTypingLog(key);
                         }
                     });
    QObject::connect(
        &side->historyWindow, &teacher::ResultHistoryWindow::replayRequested, &side->replayWindow,
        [side](qint64 testId, const QByteArray& key) {
            teacher::ResultHistory& history = side->session.history();
            const std::optional<results::PastTest> test = history.test(testId);
            const QString title =
                QStringLiteral("%1：%2 的测试")
                    .arg(fromGbk(key).trimmed(), test ? test->started.toLocalTime().toString(
                                                            QStringLiteral("yyyy-MM-dd HH:mm"))
                                                      : QString());
            side->replayIsLive = testId == side->session.currentTestId();
            side->replay.setAskable(side->replayIsLive);
            if (const auto stored = history.typingLog(testId, key)) {
                side->replay.show(key, title, stored->log,
                                  teacher::TestReplay::marksOf(history.reports(testId), key));
            } else {
                side->replay.showNone(key, title,
                                      QStringLiteral("这次测试没有这位学生的打字记录。"));
            }
            bringUp(&side->replayWindow);
        });
    // The school results server's line on the board as on the console.
    QObject::connect(&side->session, &teacher::TeacherSession::syncStateChanged, &side->boardWindow,
                     [side](const school::ResultsSyncState& state) {
                         side->boardWindow.showSyncLine(state.line());
                     });
    side->boardWindow.showSyncLine(side->session.syncState().line());
    if (side->session.school()) {
        side->historyWindow.offerSchoolView();
        QObject::connect(
            &side->historyWindow, &teacher::ResultHistoryWindow::schoolViewRequested,
            &side->historyWindow, [side] {
                if (!side->schoolWindow) {
                    side->schoolWindow =
                        std::make_unique<school::SchoolResultsWindow>(side->session.school());
                    QObject::connect(side->schoolWindow.get(),
                                     &school::SchoolResultsWindow::assignmentsRequested,
                                     side->schoolWindow.get(), [side] {
                                         if (!side->assignmentWindow) {
                                             side->assignmentWindow =
                                                 std::make_unique<school::AssignmentWindow>(
                                                     side->session.assignments());
                                         }
                                         bringUp(side->assignmentWindow.get());
                                     });
                    QObject::connect(
                        side->schoolWindow.get(),
                        &school::SchoolResultsWindow::practiceViewRequested,
                        side->schoolWindow.get(), [side] {
                            if (!side->practiceWindow) {
                                side->practiceReader = std::make_unique<school::SchoolPractice>(
                                    side->session.school()->connection());
                                side->practiceWindow = std::make_unique<school::PracticeViewWindow>(
                                    side->practiceReader.get());
                            }
                            bringUp(side->practiceWindow.get());
                        });
                }
                bringUp(side->schoolWindow.get());
            });
    }
}

bool RoleWindows::showAssignmentsFor(const QString& name, const QString& className) {
    const school::ResultsServerSetting checked =
        school::checkResultsServerSetting(Settings::resultsServer());
    if (checked.connection.isEmpty() || !checked.refusal.isEmpty()) {
        return false;
    }
    if (!assignmentList_) {
        studentAssignments_ = std::make_unique<school::StudentAssignments>(checked.connection);
        assignmentList_ = std::make_unique<AssignmentListWindow>(studentAssignments_.get());
        created_.append(assignmentList_.get());
        QObject::connect(assignmentList_.get(), &AssignmentListWindow::assignmentStarted,
                         assignmentList_.get(),
                         [this](const school::Assignment& assignment, const QString&,
                                const QString&) { startAssignment(assignment); });
        QObject::connect(assignmentList_.get(), &AssignmentListWindow::freePracticeChosen,
                         assignmentList_.get(), [this] { bringUpTextChoice(); });
    }
    assignmentList_->showFor(name, className);
    return true;
}

void RoleWindows::startAssignment(const school::Assignment& assignment) {
    // The runs of this attempt carry the assignment's id to the server, until the student goes
    // back to the text choice.
    TForm4* choice = textChoiceWindow();
    practiceSession().setAssignment(assignment.id);
    switch (assignment.kind) {
        case school::Assignment::Text: {
            QString error;
            if (!practiceSession().writePracticeText(assignment.title, assignment.text, &error)) {
                services().dialogs->fileError(choice, error);
                bringUpTextChoice();
                return;
            }
            choice->hide();
            bringUp(practiceWindow());
            return;
        }
        case school::Assignment::Lesson: {
            CourseWindow* course = courseWindow(choice);
            bringUp(choice);
            bringUp(course);
            course->startLesson(lessonIndex(assignment.lesson));
            return;
        }
        case school::Assignment::Minutes:
            break;
    }
    // Minutes of free practice: on the default text.
    copyDefaultPracticeText();
    practiceSession().setTextName(programFile(program_files::kDefaultText));
    choice->hide();
    bringUp(practiceWindow());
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
