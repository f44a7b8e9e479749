#pragma once

#include "text/profile_text.h"

#include <cstddef>
#include <memory>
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
// when it is missing: a ProfileWriteBatch of one write.
bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::string_view value, const std::string& path);

// Writes to one file gathered in memory and put in place together, so that a
// save of many values replaces the file once, and a program killed at any
// moment leaves all of them or none.
//
// The new text goes to a new file beside the old one, which is flushed to the
// disk and then renamed over it, so the file is always either the old one or
// the new one, also after a power loss, and a full disk leaves the old one as
// it was. The new file gets the old one's owner, group and mode. Where the
// folder refuses a new file, or the owner cannot be kept, but the file itself
// may be written, the new text is written over the old in place: that
// survives the program being killed, but not a power loss in the middle
// (nor a kill inside one write of a changed stretch of many pages, which the
// system may leave half done: far more than a settings file holds).
//
// A write is refused, and the file left as it was, when the file cannot be
// read; when no one may write it (no write permission at all: a read-only
// file, which root leaves alone too) or the system would not let this user
// write it; when the path is a symbolic link to a file that this user does
// not own (a link in a shared folder must not lead a save into someone else's
// file); and when neither a new file nor the old one can be written.
class ProfileWriteBatch {
public:
    explicit ProfileWriteBatch(std::string path);
    // Whatever was not committed is dropped; the file stays as it was.
    ~ProfileWriteBatch();
    ProfileWriteBatch(const ProfileWriteBatch&) = delete;
    ProfileWriteBatch& operator=(const ProfileWriteBatch&) = delete;

    // As WritePrivateProfileString, into the batch. The first write reads the
    // file and makes ready to replace it, and so is the one refused when the
    // file cannot be written. False, with the batch as it was, when refused
    // or when the entry is not valid.
    bool Write(std::string_view section, std::string_view key, std::string_view value);
    // As GetPrivateProfileString, with the batch's writes.
    std::string Read(std::string_view section, std::string_view key, std::string_view def) const;
    // Puts the writes in the file at once; true when there were none. False
    // when the file system refuses; the file is then as it was. The batch is
    // empty again afterwards either way.
    bool Commit();

private:
    struct Pending;
    std::string path_;
    std::unique_ptr<Pending> pending_;
};

// Removes what a program killed in the middle of a save left beside the file
// at `path`: the new files of a ProfileWriteBatch that were never renamed over
// it. Only this user's, and none that a save still running is writing.
void RemoveProfileLeftovers(const std::string& path);
