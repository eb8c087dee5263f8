// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <thread>
#include <vector>

namespace dazi {

// The steps of starting the program that come before its windows.

// The program's icon (a keyboard key with 打), for every window: the sizes up to 64 pixels. Each
// size goes to the display as it is at the first window, and the large ones would cost more than
// the rest of that window put together. The pictures are decoded on a thread of their own from
// the start of the program, beside the display connection, rather than before the first window.
class ProgramIconLoad {
  public:
    ProgramIconLoad();
    ~ProgramIconLoad();
    ProgramIconLoad(const ProgramIconLoad&) = delete;
    ProgramIconLoad& operator=(const ProgramIconLoad&) = delete;

    // Waits for the pictures and makes them the application's icon. Once.
    void setProgramIcon();

  private:
    std::vector<QImage> images_;
    std::thread thread_;
};

// The desktop's own style, with one icon of its own: the arrows of a menu bar too narrow for
// its menus. Qt's icon for them is a picture whose reading first loads every image plugin on the
// machine, and the main window's menu bar asks for it before the window can show.
void useProgramStyle();

// Finds and prepares the program folder (see ProgramFolder) and makes it the current directory.
// When that fails, tells the user why in one message (a box when there is a display to show it
// on, and on standard error) and returns false: the program must then end.
bool enterProgramFolder(const QStringList& arguments);

// Shows a message that stops the start: on standard error, and in a box when there is a display.
void reportStartFailure(const QString& message);

}  // namespace dazi
