#pragma once

#include <QList>

#include "shell/program_windows.h"
#include "shell/role_windows.h"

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

    TForm1* form1() const { return windows_.form1(); }
    TForm6* form6() { return windows_.form6(); }
    TForm2* form2() { return roles().form2(); }
    TForm4* form4() { return roles().form4(); }
    TForm5* form5() { return roles().form5(); }
    TForm7* form7() { return roles().form7(); }
    TForm8* form8() { return roles().form8(); }

  private:
    RoleWindows& roles() { return static_cast<RoleWindows&>(*windows_.roles()); }

    ProgramWindows windows_;
};

}  // namespace dazi
