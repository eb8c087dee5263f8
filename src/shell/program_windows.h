// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <map>
#include <memory>

#include "shell/roles.h"

class QLockFile;
class QWidget;

namespace dazi {

class TForm1;
class TForm6;

// Every window of the program. The main window is made at once; the about window is made the
// first time it is asked for, and the roles' windows come from the roles (see Roles), made when
// the user first picks a role. The windows know nothing of each other: each asks for the next
// one through a signal, and the connections made here show it.
class ProgramWindows {
  public:
    // Where the roles come from: the roles' module unless a caller links them in.
    explicit ProgramWindows(RoleSource roleSource);
    ProgramWindows();
    ~ProgramWindows();
    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;

    void show();

    TForm1* mainWindow() const { return form1_.get(); }
    TForm6* aboutWindow();
    // The roles' windows, made on the first call; null when they cannot be made (the user has
    // been told why).
    Roles* roles();

    // The windows made so far, in the order they were made.
    QList<QWidget*> createdWindows() const;

  private:
    // Shows a window above the others and gives it the focus.
    static void bringUp(QWidget* window);
    // Runs a role's request, or brings the main window back when the roles cannot be made.
    template <typename Request>
    void withRoles(Request request);

    // One program per program folder and role: takes the role's lock in the folder for the rest
    // of this process. When another process holds it, says which and ends the program.
    bool holdRole(const QString& role, const QString& name);

    RoleSource roleSource_;
    std::map<QString, std::unique_ptr<QLockFile>> roleLocks_;
    std::unique_ptr<TForm1> form1_;
    std::unique_ptr<TForm6> form6_;
    std::unique_ptr<Roles> roles_;
    // Made before the roles' windows: the first of those windows comes after it.
    QList<QWidget*> created_;
};

}  // namespace dazi
