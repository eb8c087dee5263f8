#pragma once

#include "platform/desktop.h"

namespace dazi {

class QtDesktop final : public Desktop {
  public:
    void open(const QString& documentOrUrl) override;
    void startHidden(const QString& program, const QStringList& arguments) override;
};

}  // namespace dazi
