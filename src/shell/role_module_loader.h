// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shell/roles.h"

namespace dazi {

// Loads the roles' module (beside the program in a build's program folder, else in the folder
// it is installed in) and makes the roles' windows. The module stays loaded for the rest of the
// run.
MadeRoles loadRoleModule(const RoleContext& context);

}  // namespace dazi
