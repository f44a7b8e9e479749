#include "platform/profile.h"

#include "platform/filedescriptor.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct CurrentFile {
    enum class State { Missing, Read, Unreadable } state = State::Unreadable;
    std::string text;
    mode_t mode = 0;
};

// Reads the whole of an open regular file, even if it grows meanwhile, up to
// the cap.
bool ReadWhole(int fd, std::size_t size, std::string& text) {
    text.resize(std::min(size, kProfileMaxFileSize) + 1);
    std::size_t length = 0;
    for (;;) {
        if (length == text.size()) {
            if (length > kProfileMaxFileSize)
                return false;
            text.resize(std::min(text.size() * 2, kProfileMaxFileSize + 1));
        }
        const ssize_t n = ::read(fd, text.data() + length, text.size() - length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        length += static_cast<std::size_t>(n);
    }
    if (length > kProfileMaxFileSize)
        return false;
    text.resize(length);
    return true;
}

CurrentFile ReadCurrent(const std::string& path) {
    CurrentFile file;
    // Without O_NONBLOCK, opening a FIFO waits for a writer, for ever.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            file.state = CurrentFile::State::Missing;
        return file;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<unsigned long long>(st.st_size) > kProfileMaxFileSize)
        return file;
    if (!ReadWhole(fd.get(), static_cast<std::size_t>(st.st_size), file.text))
        return file;
    file.state = CurrentFile::State::Read;
    file.mode = st.st_mode & 07777;
    return file;
}

bool WriteAll(int fd, std::string_view text, off_t offset) {
    while (!text.empty()) {
        const ssize_t n = ::pwrite(fd, text.data(), text.size(), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(n));
        offset += n;
    }
    return true;
}

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// The file a path names: through any symbolic links, so that a link to the
// settings file stays a link and the file it points to is the one replaced.
std::string ResolvedPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved))
        return resolved;
    return path;
}

// A new file beside `target`, created with the mode a new file gets here (the
// umask applies); -1 with errno set when the directory refuses it.
int CreateBeside(const std::string& target, std::string& created) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        created = target + '.';
        for (int i = 0; i < 6; ++i)
            created += kLetters[letter(random)];
        const int fd =
            ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

enum class Replaced { Yes, No, DirectoryRefusesNewFiles };

// Writes `text` to a new file, flushes it to the disk, renames it over
// `target` and flushes the directory, so that after a power loss the file is
// the old one or the new one, never an empty or partly written one.
Replaced ReplaceAtomically(const std::string& target, std::string_view text,
                           const CurrentFile& current) {
    std::string temporary;
    FileDescriptor fd(CreateBeside(target, temporary));
    if (fd.get() < 0)
        return (errno == EACCES || errno == EPERM || errno == EROFS)
                   ? Replaced::DirectoryRefusesNewFiles
                   : Replaced::No;
    const bool written =
        (current.state != CurrentFile::State::Read || ::fchmod(fd.get(), current.mode) == 0) &&
        WriteAll(fd.get(), text, 0) && ::fsync(fd.get()) == 0 && fd.Close() &&
        ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!written) {
        ::unlink(temporary.c_str());
        return Replaced::No;
    }
    // Makes the rename itself durable. Some file systems cannot flush a
    // directory; the new file is in place all the same.
    const FileDescriptor directory(
        ::open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0)
        ::fsync(directory.get());
    return Replaced::Yes;
}

// Where no new file can be made beside it, the old file is overwritten: the
// whole new text in one write from its start, then cut to the new length,
// then flushed. It is never truncated first, so a program killed at any
// moment leaves at least the old file's length of text, the new text at its
// start. The space is reserved first, so that a full disk refuses the write
// before any byte of the old file has changed.
bool WriteInPlace(const std::string& target, std::string_view text) {
    const FileDescriptor fd(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const auto size = static_cast<off_t>(text.size());
    if (size > st.st_size && ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, size) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    return WriteAll(fd.get(), text, 0) && ::ftruncate(fd.get(), size) == 0 &&
           ::fsync(fd.get()) == 0;
}

} // namespace

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view def, const std::string& path) {
    const CurrentFile file = ReadCurrent(path);
    if (file.state == CurrentFile::State::Read)
        if (auto value = ProfileLookup(file.text, section, key))
            return std::move(*value);
    return std::string(def.substr(0, kProfileMaxValue));
}

bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::string_view value, const std::string& path) {
    if (!ProfileEntryValid(section, key, value))
        return false;
    // A file we cannot read must not be replaced by one that holds only the
    // key being written.
    const CurrentFile current = ReadCurrent(path);
    if (current.state == CurrentFile::State::Unreadable)
        return false;
    const std::string updated = ProfileUpdate(current.text, section, key, value);
    const std::string target =
        current.state == CurrentFile::State::Read ? ResolvedPath(path) : path;
    switch (ReplaceAtomically(target, updated, current)) {
    case Replaced::Yes:
        return true;
    case Replaced::No:
        return false;
    case Replaced::DirectoryRefusesNewFiles:
        return current.state == CurrentFile::State::Read && WriteInPlace(target, updated);
    }
    return false;
}
