#pragma once

#include <QList>
#include <QRect>
#include <memory>

#include "shell/roles.h"

class QWidget;

namespace dazi {

namespace teacher {
class TeacherSession;
}

class TForm2;
class TForm4;
class TForm5;
class TForm7;
class TForm8;

// The windows of the roles. Each is made the first time it is needed and then kept for the life
// of the process. The windows know nothing of each other: each asks for the next one through a
// signal, and the connections made here show it. A window that asks hides itself; the order (the
// next shown first, or the asking one hidden first) is each window's own.
class RoleWindows final : public Roles {
  public:
    explicit RoleWindows(RoleContext context);
    ~RoleWindows() override;

    void showSignIn() override;
    void showPracticeChoice(const QRect& mainWindowFrame) override;
    void showTeacher() override;
    QList<QWidget*> createdWindows() const override;

    TForm2* form2();
    TForm4* form4();
    TForm5* form5();
    TForm7* form7();
    TForm8* form8();
    // The teacher's session, made with the teacher's windows.
    teacher::TeacherSession* teacherSession();

  private:
    // Shows a window above the others and gives it the focus.
    static void bringUp(QWidget* window);
    // The practice text choice has no frame and cannot be moved: it comes up centred over the
    // place the main window had.
    void bringUpTextChoice();
    void connectTeacherWindows();

    RoleContext context_;
    std::unique_ptr<TForm2> form2_;
    std::unique_ptr<TForm4> form4_;
    std::unique_ptr<TForm5> form5_;
    std::unique_ptr<TForm8> form8_;
    // The teacher's session and its windows: the console, the class board and the history.
    struct Teacher;
    std::unique_ptr<Teacher> teacher_;
    QList<QWidget*> created_;
    QRect mainWindowFrame_;
};

// The roles linked into the calling program itself rather than loaded: for tests and tools.
MadeRoles linkedRoles(const RoleContext& context);

}  // namespace dazi
