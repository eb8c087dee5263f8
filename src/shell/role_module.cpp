// SPDX-License-Identifier: GPL-3.0-or-later
// The entry point of the roles' module, dazi-roles.so: the program finds it by name when the
// user first picks a role.
#include "shell/role_windows.h"

extern "C" Q_DECL_EXPORT dazi::Roles* dazi_create_roles(const dazi::RoleContext* context) {
    return new dazi::RoleWindows(*context);
}
