#pragma once

#include <optional>
#include <string>

// The monitor takes no options of its own beyond a few questions: everything
// else is set from its menu. --help and --version are answered on standard
// output without opening a window; --activate raises the copy already
// running on the display and ends (status 1 when none answers); Qt's own options (-platform, -display,
// -style...) are left to Qt; anything else is a mistake, reported with the
// usage on standard error and status 2. Returns the exit status when the
// program has answered and should end, nothing when it should start.
// `settingsFile` is the settings file's path, which --help names.
std::optional<int> AnswerCommandLine(int argc, const char* const* argv,
                                     const std::string& settingsFile);
