// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace dazi {

// The port draw: an index from 1 to 3, each equally likely, differing between machines.
class RandomDraw {
  public:
    virtual ~RandomDraw() = default;
    virtual int drawIndex() = 0;
};

}  // namespace dazi
