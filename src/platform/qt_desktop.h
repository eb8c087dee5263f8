// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/desktop.h"

namespace dazi {

class QtDesktop final : public Desktop {
  public:
    // A CHM file is opened with a CHM viewer found on the path (xchm, kchmviewer) when there is
    // one, else, as everything else, with the desktop's opener.
    void open(const QString& documentOrUrl) override;
    void startHidden(const QString& program, const QStringList& arguments) override;
    // A CHM file needs a CHM viewer: the desktop's default application for its type
    // (xdg-mime query default), or one of the viewers Debian ships (xchm, kchmviewer).
    bool hasOpenerFor(const QString& document) override;
};

}  // namespace dazi
