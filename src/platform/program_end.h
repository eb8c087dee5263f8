// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace dazi {

// Ending the process at once. Production ends it immediately, running no further handler code;
// tests record the call, and the handlers return right after it.
class ProgramEnd {
  public:
    virtual ~ProgramEnd() = default;
    virtual void end(int exitCode = 0) = 0;
};

}  // namespace dazi
