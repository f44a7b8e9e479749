#pragma once

#include "text/profile_text.h"

#include <cstddef>
#include <string>
#include <string_view>

// Our stand-in for the system's profile functions: each call names the file,
// opens it, reads or rewrites it, and closes it again. The file is plain 8-bit
// text; `path` is a file-system path as the system spells it, in bytes.
//
// Only a regular file of at most kProfileMaxFileSize bytes is read. Anything
// else in its place (a FIFO, a device, a directory, a larger file) counts as
// a file that cannot be read: reads give their default, and a write refuses
// rather than replace it.

// Far above any real settings file (which holds a few hundred bytes), and
// far below what would exhaust memory.
inline constexpr std::size_t kProfileMaxFileSize = std::size_t{256} << 20;

// The value of `key` in `section` (see ProfileLookup), or `def` when the file,
// the section or the key is missing or the file cannot be read. Either way at
// most kProfileMaxValue characters.
std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view def, const std::string& path);

// Sets `key` in `section` to `value` (see ProfileUpdate), creating the file
// when it is missing. The new text goes to a new file beside the old one,
// which is flushed to the disk and then renamed over it, so the file is
// always either the old one or the new one, also after a crash or a power
// loss, and a full disk leaves the old one as it was. Where the directory
// refuses a new file but the file itself may be written, the new text is
// written over the old in place (see WriteInPlace in profile.cpp): that
// survives the program being killed, but not a power loss in the middle.
// False when the file system refuses, when an existing file cannot be read,
// or when the entry is not valid; the file is then as it was.
bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::string_view value, const std::string& path);
