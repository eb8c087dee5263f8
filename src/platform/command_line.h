// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace dazi {

// What the command line asks for: to start, to print a text on standard output and end (0), or
// to refuse the line (unknown option, missing value): the reason and the usage on standard
// error, exit status 2. Answered before anything else, so it works without a display.
struct CommandLineAnswer {
    enum Action { Start, Print, Refuse };
    Action action = Start;
    QString text;
};
CommandLineAnswer answerCommandLine(int argc, const char* const* argv);

// The message when there is no display to open the windows on.
QString noDisplayMessage();

// The --help text.
QString helpText();

// The --version text.
QString versionText();

}  // namespace dazi
