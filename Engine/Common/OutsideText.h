#pragma once
// Texts from outside the program in log lines
#include <cstddef>
#include <string>
#include <string_view>

namespace Korvanesh {

//! The most bytes of a text from outside the program that a log line shows
inline constexpr size_t MAX_LOGGED_OUTSIDE_TEXT = 512;

//! A text from outside the program (a page's, a peer's) as a log line may show it: control
//! characters as "\xNN", so that the text cannot start lines of its own, and a text longer than
//! MAX_LOGGED_OUTSIDE_TEXT bytes cut there (before a character that the cut would split) and
//! followed by "... (" + its whole length + " bytes)"
std::string OutsideTextForLog(std::string_view text);

} // namespace Korvanesh
