#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The integer syntax of the settings file and the number input, free of Qt so
// that a fuzzer can build it alone.
//
// Any number of leading spaces (tabs are not skipped), then either an optional
// "+" or "-" and one or more decimal digits within the 32-bit signed range, or
// "$" and one to eight hexadecimal digits of either case, taken as the 32 bits
// they spell ("$FFFFFFFF" is -1). Nothing may follow the digits, not even a
// space, and no sign may stand before "$".
std::optional<std::int32_t> TryStrToInt(std::string_view text);
