// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>

#include "shell/program_windows.h"
#include "shell/role_windows.h"

// Wraps the program's windows for tests and forwards each request to them. The constructor passes
// linkedRoles, so the role windows come from code linked into the test. Windows that belong to a
// role are reached through roles(), while the main and about windows come straight from
// ProgramWindows.
class QWidget;

namespace dazi {

// The program's windows as a test drives them: the roles are linked into the test rather than
// loaded from the roles' module.
class TestProgram {
  public:
    TestProgram() : windows_(linkedRoles) {}

    void show() { windows_.show(); }
    ProgramWindows& windows() { return windows_; }
    QList<QWidget*> createdWindows() const { return windows_.createdWindows(); }

    TForm1* mainWindow() const { return windows_.mainWindow(); }
    TForm6* aboutWindow() { return windows_.aboutWindow(); }
    TForm2* sittingWindow() { return roles().sittingWindow(); }
    TForm4* textChoiceWindow() { return roles().textChoiceWindow(); }
    TForm5* signInWindow() { return roles().signInWindow(); }
    TForm7* teacherConsole() { return roles().teacherConsole(); }
    TForm8* practiceWindow() { return roles().practiceWindow(); }
    StudentSession& studentSession() { return roles().studentSession(); }
    teacher::TeacherSession* teacherSession() { return roles().teacherSession(); }
    PracticeSession& practiceSession() { return roles().practiceSession(); }
    protocol::NoticeListener& noticeListener() { return roles().noticeListener(); }
    bool showAssignmentsFor(const QString& name, const QString& className) {
        return roles().showAssignmentsFor(name, className);
    }
    AssignmentListWindow* assignmentListWindow() { return roles().assignmentListWindow(); }

  private:
    // The cast is unchecked: it holds because linkedRoles is the source of the roles here, and
    // roles() must give a non-null pointer, as it is dereferenced at once. A test program built on
    // another source would need another cast.
    RoleWindows& roles() { return static_cast<RoleWindows&>(*windows_.roles()); }

    ProgramWindows windows_;
};

}  // namespace dazi
