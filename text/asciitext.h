#pragma once

#include <cstddef>
#include <string_view>

// Byte-wise text helpers for files whose syntax is ASCII (the settings file,
// /proc and /sys): no locale, and bytes from 0x80 up are never blanks or
// letters.

// What C's isspace() says in the "C" locale: space, tab, LF, VT, FF, CR.
constexpr bool IsAsciiSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// `s` without the characters around it for which `isBlank` holds.
template <class Blank> constexpr std::string_view TrimIf(std::string_view s, Blank isBlank) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

constexpr std::string_view TrimAsciiSpace(std::string_view s) {
    return TrimIf(s, IsAsciiSpace);
}

constexpr char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}
