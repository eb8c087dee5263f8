// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QString>
#include <thread>

namespace dazi {

// The named Windows font when the machine has it, else the first installed of the fonts that
// Debian ships in its place. For "宋体" those are monospaced CJK fonts that draw an ASCII character
// exactly half as wide as a Chinese one, so each "-" of a marker line stands over its byte; for
// the other Chinese fonts the proportional ones come first.
QFont windowsFont(const QString& family, int pixelSize, bool bold = false, bool italic = false);

// The font of menus, buttons and boxes: the desktop's own font at its size, but drawn from the
// Chinese font the program's other Chinese text uses (a font that holds Latin letters as well).
// The desktop's font usually has no Chinese characters: each of them would come from a font the
// font configuration ranks first after comparing every font on the machine, the dearest step of
// putting the main window up. A desktop font that is itself Chinese is kept.
void useChineseInterfaceFont();

// Reads the desktop's font configuration (some forty files, and the caches of every font folder)
// on a thread of its own, so that it goes on while Qt connects to the display. The first text
// measured needs it: wait() before making the first window.
class FontConfigurationLoad {
  public:
    FontConfigurationLoad();
    ~FontConfigurationLoad();
    FontConfigurationLoad(const FontConfigurationLoad&) = delete;
    FontConfigurationLoad& operator=(const FontConfigurationLoad&) = delete;

    void wait();

  private:
    std::thread thread_;
};

}  // namespace dazi
