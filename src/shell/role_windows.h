// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHostAddress>
#include <QList>
#include <QRect>
#include <memory>

#include "shell/roles.h"

class QWidget;

namespace dazi {

namespace protocol {
class NoticeListener;
}

class PracticeSession;
class CourseSession;
class AssignmentListWindow;
namespace school {
struct Assignment;
class StudentAssignments;
}  // namespace school
class CourseWindow;
class StudentSession;
namespace teacher {
class TeacherSession;
}

class TForm2;
class TForm4;
class TForm5;
class TForm7;
class TForm8;

// The sessions of the roles and their windows. A session is made with the first window that shows
// it, each window the first time it is needed, and both are kept for the life of the process. The
// windows hold their session by reference and know nothing of each other: each asks for the next
// one through a signal, and the connections made here show it. A window that asks hides itself;
// the order (the next shown first, or the asking one hidden first) is each window's own.
class RoleWindows final : public Roles {
  public:
    explicit RoleWindows(RoleContext context);
    ~RoleWindows() override;

    void showSignIn() override;
    void showPracticeChoice(const QRect& mainWindowFrame) override;
    void showTeacher() override;
    QList<QWidget*> createdWindows() const override;

    StudentSession& studentSession();
    PracticeSession& practiceSession();
    // The course, on the practice's history; made when first asked for.
    CourseSession& courseSession();

    TForm5* signInWindow();
    TForm2* sittingWindow();
    TForm4* textChoiceWindow();
    TForm8* practiceWindow();
    // The course's window, a window of the text choice's; made when first asked for.
    CourseWindow* courseWindow(TForm4* choice);
    TForm7* teacherConsole();
    // The teacher's session, made with the teacher's windows.
    teacher::TeacherSession* teacherSession();
    // After the practice's sign-in: with a school results server set, the class's open
    // assignments are shown (true); without one, or with a setting that is refused, nothing is
    // shown (false) and practice goes on as before. The sign-in calls it with its result.
    bool showAssignmentsFor(const QString& name, const QString& className);
    // The assignments' window, once showAssignmentsFor has made it.
    AssignmentListWindow* assignmentListWindow() const { return assignmentList_.get(); }
    // Hears the teacher's notice that the test has started, from the moment a role is picked
    // until this machine becomes the teacher's.
    protocol::NoticeListener& noticeListener() { return *notices_; }

  private:
    // Shows a window above the others and gives it the focus.
    static void bringUp(QWidget* window);
    // The practice text choice has no frame and cannot be moved: it comes up centred over the
    // place the main window had.
    void bringUpTextChoice();
    void connectTeacherWindows();
    // Starts what the server allowed: the text, the lesson or the timed practice.
    void startAssignment(const school::Assignment& assignment);

    void showNotice(const QString& text, const QHostAddress& sender);
    // The window a notice box belongs to: the program's window in front, so that closing the box
    // never leaves the program without a window and ends it.
    QWidget* noticeOwner() const;

    RoleContext context_;
    std::unique_ptr<protocol::NoticeListener> notices_;
    bool noticeShown_ = false;
    // Before the windows: they go first.
    std::unique_ptr<StudentSession> studentSession_;
    std::unique_ptr<PracticeSession> practiceSession_;
    std::unique_ptr<CourseSession> courseSession_;
    std::unique_ptr<TForm2> form2_;
    std::unique_ptr<TForm4> form4_;
    std::unique_ptr<TForm5> form5_;
    std::unique_ptr<TForm8> form8_;
    std::unique_ptr<school::StudentAssignments> studentAssignments_;
    std::unique_ptr<AssignmentListWindow> assignmentList_;
    // The teacher's session and its windows: the console, the class board and the history.
    struct Teacher;
    std::unique_ptr<Teacher> teacher_;
    QList<QWidget*> created_;
    QRect mainWindowFrame_;
};

// The roles linked into the calling program itself rather than loaded: for tests and tools.
MadeRoles linkedRoles(const RoleContext& context);

}  // namespace dazi
