// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace dazi {

// Installs the production services (Qt's boxes, the audio speaker, the desktop) into
// services(). Call once, after the QApplication exists.
void installProductionServices();

}  // namespace dazi
