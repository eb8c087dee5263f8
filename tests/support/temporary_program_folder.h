// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program folder every window and model test runs in: a temporary directory made current,
// the home folder pointed into it and the fakes installed, all put back when the object goes.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "fakes.h"

namespace dazi::test {

// <tmp>/prog is the program folder (and the current directory while the object lives), with its
// qv30cj/cj; <tmp>/home is the home folder; <tmp>/outside a folder nothing may write into.
class TemporaryProgramFolder {
  public:
    TemporaryProgramFolder();
    ~TemporaryProgramFolder();
    TemporaryProgramFolder(const TemporaryProgramFolder&) = delete;
    TemporaryProgramFolder& operator=(const TemporaryProgramFolder&) = delete;

    // False when the temporary directory or one of its folders could not be made, or it could
    // not be made current.
    bool isValid() const { return valid_; }
    QString root() const { return dir_.path(); }
    QString program() const;
    QString home() const;
    // A path under the program folder.
    QString file(const QString& relative) const;

    // Every file under the temporary directory, relative to it.
    QStringList allFiles() const;
    // Every folder under the temporary directory, relative to it.
    QStringList allFolders() const;

  private:
    QTemporaryDir dir_;
    QString savedCurrent_;
    QByteArray savedHome_;
    bool valid_ = false;

  public:
    // Installed for the life of the object.
    FakeServices fakes;
};

}  // namespace dazi::test
