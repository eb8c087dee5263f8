// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace dazi {

// The windows of the roles (the student's test, practice and the teacher's console) as the main
// window sees them. They live in the roles' module, which is loaded when the user first picks a
// role, so that the program starts without the libraries only the roles need.
class Roles {
  public:
    Roles() = default;
    virtual ~Roles() = default;
    Roles(const Roles&) = delete;
    Roles& operator=(const Roles&) = delete;

    // The student's sign-in.
    virtual void showSignIn() = 0;
    // The practice text choice, centred over the place the main window had.
    virtual void showPracticeChoice(const QRect& mainWindowFrame) = 0;
    // The teacher's console.
    virtual void showTeacher() = 0;
    // The role windows made so far, in the order they were made.
    virtual QList<QWidget*> createdWindows() const = 0;
};

// What the roles need of the program: the way back to the main window.
struct RoleContext {
    std::function<void()> showMainWindow;
};

// Makes the roles' windows (none is made yet), or says in the message why it cannot.
struct MadeRoles {
    std::unique_ptr<Roles> roles;
    QString error;
};
using RoleSource = std::function<MadeRoles(const RoleContext&)>;

// The module's entry point: a new Roles, owned by the caller.
using CreateRoles = Roles* (*)(const RoleContext* context);
inline constexpr char kCreateRolesSymbol[] = "dazi_create_roles";

}  // namespace dazi
