#pragma once

namespace dazi {

// The text a practice run types is always yangwen.txt in the program folder; default.txt is the
// text shipped with the program.
inline constexpr char kDefaultTextFile[] = "default.txt";
inline constexpr char kPracticeTextFile[] = "yangwen.txt";

// Puts the default text in place as the practice text. A missing default text is not reported
// here: the practice run reports the missing practice text when it opens.
void copyDefaultPracticeText();

}  // namespace dazi
