#pragma once

#include <optional>

// The monitor takes no options of its own: everything is set from its menu.
// Only --help and --version are answered, on standard output and without
// opening a window; any other argument is left to Qt, which ignores what it
// does not know. Returns the exit status when the program has answered and
// should end, nothing when it should start.
std::optional<int> AnswerCommandLine(int argc, const char* const* argv);
