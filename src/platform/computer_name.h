// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

namespace dazi {

// The computer's name as Windows keeps it: the host name up to its first dot, in capital
// letters. Empty when it cannot be read.
class ComputerName {
  public:
    virtual ~ComputerName() = default;
    virtual QByteArray name() = 0;
};

}  // namespace dazi
