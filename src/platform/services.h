// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace dazi {

class ComputerName;
class Desktop;
class Dialogs;
class ProgramEnd;
class RandomDraw;
class Speaker;

// The operating-system services the program uses, one interface each. The program installs the
// production implementations at start-up (installProductionServices); tests install fakes.
// Core services have production defaults so that widget-free code runs without a GUI.
struct Services {
    ComputerName* computerName = nullptr;
    Desktop* desktop = nullptr;
    Dialogs* dialogs = nullptr;
    ProgramEnd* programEnd = nullptr;
    RandomDraw* random = nullptr;
    Speaker* speaker = nullptr;
};

Services& services();

}  // namespace dazi
