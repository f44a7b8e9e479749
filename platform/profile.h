#pragma once

#include "text/profile_text.h"

#include <string>
#include <string_view>

// Our stand-in for the system's profile functions: each call names the file,
// opens it, reads or rewrites it, and closes it again. The file is plain 8-bit
// text; `path` is a file-system path in the local 8-bit encoding.

// The value of `key` in `section` (see ProfileLookup), or `def` when the file,
// the section or the key is missing or the file cannot be read. Either way at
// most kProfileMaxValue characters.
std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view def, const std::string& path);

// Sets `key` in `section` to `value` (see ProfileUpdate), creating the file
// when it is missing. The file is replaced as a whole, so it is never left half
// written; where its directory refuses a new file but the file itself may be
// written, it is written in place. False when the file system refuses, when an
// existing file cannot be read, or when the entry is not valid; the file is
// then as it was.
bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::string_view value, const std::string& path);
