#pragma once

#include <QString>
#include <QStringList>

namespace dazi {

// Desktop services: opening a document or web address with its associated program, and
// starting a command hidden without waiting for it. Neither reports its outcome.
class Desktop {
  public:
    virtual ~Desktop() = default;
    virtual void open(const QString& documentOrUrl) = 0;
    virtual void startHidden(const QString& program, const QStringList& arguments) = 0;
};

}  // namespace dazi
