#pragma once

#include <QString>
#include <optional>

namespace dazi {

// The options that only print something and end the program: --help (-h) and --version (-v).
// They are answered before anything else, so they work without a display.
// Returns the text to print on standard output, or nothing when the program is to start.
std::optional<QString> informationRequested(int argc, const char* const* argv);

// The --help text.
QString helpText();

// The --version text.
QString versionText();

}  // namespace dazi
