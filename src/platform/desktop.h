// SPDX-License-Identifier: GPL-3.0-or-later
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
    // Whether some program on this machine can open the document (a file of the program
    // folder). Without one the desktop's opener falls back to a web browser, which shows
    // nothing useful. Only documents whose viewer may well be missing are checked.
    virtual bool hasOpenerFor(const QString& document) {
        (void)document;
        return true;
    }
};

}  // namespace dazi
