#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The text side of the profile (INI) functions, with no file access and no Qt,
// so that a fuzzer can build it alone.
//
// A file is lines, each ended by CR LF, by a lone LF or by a lone CR;
// a UTF-8 byte-order mark at its start belongs to no line. A line whose first
// non-blank character is "[" and that has a "]" after it starts a section,
// named by the text between the "[" and the first "]"; a line whose first
// non-blank character is ";" is a comment; another line with an "=" in a
// section is a key, named by the text before the first "=" (a line without
// one is no entry). Blanks are space, tab, vertical tab and form feed; names
// are compared without the blanks around them and without regard to ASCII
// case. Anything else is kept as it is.
//
// Each call makes one pass over the text, and no copy of its lines, so that
// a file of any size costs one scan per key.

// The longest value a read returns, as the system's 1024-byte buffer allowed.
inline constexpr std::size_t kProfileMaxValue = 1023;

// The value of `key` in the first section named `section`: the text after the
// "=" up to a NUL if it holds one, without the blanks around it and without one enclosing pair of
// matching quotes (double or single), cut to kProfileMaxValue characters. Only the first matching
// section is searched, and its first matching key wins. Nothing when the section or the key is
// missing.
std::optional<std::string> ProfileLookup(std::string_view fileText, std::string_view section,
                                         std::string_view key);

// True when `section`, `key` and `value` can be written so that they read back
// as written: names not blank, no line breaks or NULs anywhere, no "]" in the section,
// no "=" in the key, and a key that cannot be taken for a section or a comment.
bool ProfileEntryValid(std::string_view section, std::string_view key, std::string_view value);

// `fileText` with `key` in `section` set to `value`: the first matching key of
// the first matching section is rewritten in place, a missing key is added
// after its section's last key, a missing section is added at the end. The
// file's own line ending (LF when it has none yet) is used for new lines, and
// every other byte is kept. A value that would lose its blanks or quotes on
// reading is written inside a pair of double quotes. `fileText` comes back
// unchanged when the entry is not valid.
std::string ProfileUpdate(std::string_view fileText, std::string_view section, std::string_view key,
                          std::string_view value);

// ProfileUpdate on a text held by the caller, changed where it stands: a
// file of any size costs one scan and a move of what follows the change,
// not a copy.
void ProfileUpdateInPlace(std::string& fileText, std::string_view section, std::string_view key,
                          std::string_view value);

// The same, for one caller's writes to one section in a row, which then cost
// a scan of the section alone: `sectionAt` is where its first header begins
// in `fileText`, npos where that is not known (the first write, or one after
// a write to another section or any other change of the text), and is set on
// return.
void ProfileUpdateInPlace(std::string& fileText, std::string_view section, std::string_view key,
                          std::string_view value, std::size_t& sectionAt);
