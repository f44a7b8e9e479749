#include "platform/profile.h"

#include "platform/filedescriptor.h"
#include "text/asciitext.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct CurrentFile {
    enum class State { Missing, Read, Unreadable } state = State::Unreadable;
    std::string text;
    struct stat st {};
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

// The file open in `fd` (-1 with errno set where the open failed).
CurrentFile ReadOpened(int fd) {
    CurrentFile file;
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            file.state = CurrentFile::State::Missing;
        return file;
    }
    if (::fstat(fd, &file.st) != 0 || !S_ISREG(file.st.st_mode) ||
        static_cast<unsigned long long>(file.st.st_size) > kProfileMaxFileSize)
        return file;
    if (!ReadWhole(fd, static_cast<std::size_t>(file.st.st_size), file.text))
        return file;
    file.state = CurrentFile::State::Read;
    return file;
}

// Without O_NONBLOCK, opening a FIFO waits for a writer, for ever.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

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

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where the file that a path names is: its folder, open for the calls that
// work relative to it, and its name there. A symbolic link stays a link: the
// file it points to is the one read and replaced. A link to nothing is itself
// replaced, as a missing file is created, so nothing is ever written where it
// points.
struct Place {
    std::optional<FileDescriptor> folderFd;
    std::string name;
    bool throughLink = false;
    int folder() const { return folderFd ? folderFd->get() : -1; }
};

bool Locate(const std::string& path, Place& place) {
    std::string target = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved)) {
            target = resolved;
            place.throughLink = true;
        } else if (errno != ENOENT) {
            return false;
        }
    }
    place.name = NameOf(target);
    if (place.name.empty() || place.name == "." || place.name == "..")
        return false;
    place.folderFd.emplace(::open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return place.folder() >= 0;
}

CurrentFile ReadAt(const Place& place) {
    const FileDescriptor fd(
        ::openat(place.folder(), place.name.c_str(), kReadFlags | O_NOFOLLOW));
    if (fd.get() < 0 && errno == ELOOP && !place.throughLink) {
        // The path is a link to nothing.
        CurrentFile missing;
        missing.state = CurrentFile::State::Missing;
        return missing;
    }
    return ReadOpened(fd.get());
}

// The new files of a save are named after the file, this and six letters.
constexpr std::string_view kSavingInfix = ".saving-";
constexpr std::string_view kLetters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kRandomLetters = 6;

std::string SavingName(const std::string& name, std::random_device& random) {
    std::uniform_int_distribution<std::size_t> letter(0, kLetters.size() - 1);
    std::string saving = name + std::string(kSavingInfix);
    for (std::size_t i = 0; i < kRandomLetters; ++i)
        saving += kLetters[letter(random)];
    return saving;
}

bool IsSavingName(std::string_view entry, std::string_view name) {
    return entry.size() == name.size() + kSavingInfix.size() + kRandomLetters &&
           entry.starts_with(name) && entry.substr(name.size()).starts_with(kSavingInfix) &&
           entry.substr(name.size() + kSavingInfix.size()).find_first_not_of(kLetters) ==
               std::string_view::npos;
}

bool IsRefusal(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

// Spaces at the end of the last line, which a reader takes for nothing: a
// key's value loses them, and any other line means the same with them.
constexpr char kPadding = ' ';

} // namespace

struct ProfileWriteBatch::Pending {
    Place place;
    std::string text;
    std::string section;
    std::size_t sectionAt = std::string::npos;
    // The old file's text, while it is written over in place.
    std::optional<std::string> inPlaceOver;
    std::optional<FileDescriptor> out;
    // Once the new file has a name: that name, to be renamed over the file or
    // removed.
    std::string saving;

    ~Pending() {
        if (!saving.empty())
            ::unlinkat(place.folder(), saving.c_str(), 0);
    }

    // Makes ready to write: a new file beside the old one where the folder
    // allows it, else the old one itself.
    bool Begin(const std::string& path);
    bool Replace();
    bool WriteInPlace();

private:
    enum class Made { Yes, No, NotHere };
    Made NewFile(const CurrentFile& current);
    bool OpenInPlace(const CurrentFile& current);
};

bool ProfileWriteBatch::Pending::Begin(const std::string& path) {
    if (!Locate(path, place))
        return false;
    // A file we cannot read must not be replaced by one that holds only the
    // keys being written.
    CurrentFile current = ReadAt(place);
    if (current.state == CurrentFile::State::Unreadable)
        return false;
    if (current.state == CurrentFile::State::Read) {
        if ((place.throughLink && current.st.st_uid != ::geteuid()) ||
            (current.st.st_mode & 0222) == 0 ||
            ::faccessat(place.folder(), place.name.c_str(), W_OK, AT_EACCESS) != 0)
            return false;
    }
    const Made made = NewFile(current);
    if (made == Made::No || (made == Made::NotHere && !OpenInPlace(current)))
        return false;
    text = std::move(current.text);
    return true;
}

// NotHere where the folder refuses a new file, or where the new one could
// not have the old one's owner: the old one might then be written in place.
ProfileWriteBatch::Pending::Made ProfileWriteBatch::Pending::NewFile(const CurrentFile& current) {
    const bool exists = current.state == CurrentFile::State::Read;
    // A new settings file gets the mode any new file gets here (the umask
    // applies); a replacement gets the old one's, set before any text is in
    // it.
    const mode_t mode = exists ? 0600 : 0666;
    int fd = ::openat(place.folder(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // No unnamed files here: a named one, which a kill would leave
        // behind until RemoveProfileLeftovers.
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            saving = SavingName(place.name, random);
            fd = ::openat(place.folder(), saving.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
            if (fd >= 0 || errno != EEXIST)
                break;
        }
        if (fd < 0)
            saving.clear();
    }
    if (fd < 0)
        return IsRefusal(errno) ? Made::NotHere : Made::No;
    out.emplace(fd);
    // Held until the new file is in place: RemoveProfileLeftovers leaves a
    // locked file alone.
    if (::flock(fd, LOCK_EX) != 0)
        return Made::No;
    if (!exists)
        return Made::Yes;
    struct stat made {};
    if (::fstat(fd, &made) != 0)
        return Made::No;
    if ((made.st_uid != current.st.st_uid || made.st_gid != current.st.st_gid) &&
        ::fchown(fd, current.st.st_uid, current.st.st_gid) != 0) {
        if (!IsRefusal(errno))
            return Made::No;
        // Someone else's file that this user may write: a file of this user's
        // in its place would change who owns it.
        if (!saving.empty())
            ::unlinkat(place.folder(), saving.c_str(), 0);
        saving.clear();
        out.reset();
        return Made::NotHere;
    }
    return ::fchmod(fd, current.st.st_mode & 07777) == 0 ? Made::Yes : Made::No;
}

bool ProfileWriteBatch::Pending::OpenInPlace(const CurrentFile& current) {
    if (current.state != CurrentFile::State::Read)
        return false;
    out.emplace(::openat(place.folder(), place.name.c_str(),
                         O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    // The very file that was read, not one put in its place meanwhile.
    if (out->get() < 0 || ::fstat(out->get(), &st) != 0 || st.st_dev != current.st.st_dev ||
        st.st_ino != current.st.st_ino)
        return false;
    inPlaceOver = current.text;
    return true;
}

// Writes the new file, flushes it to the disk, renames it over the old one
// and flushes the folder, so that after a power loss the file is the old one
// or the new one, never an empty or partly written one.
bool ProfileWriteBatch::Pending::Replace() {
    const int fd = out->get();
    if (!WriteAll(fd, text, 0) || ::fsync(fd) != 0)
        return false;
    if (saving.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        std::random_device random;
        for (int attempt = 0; attempt < 100 && saving.empty(); ++attempt) {
            std::string name = SavingName(place.name, random);
            if (::linkat(AT_FDCWD, self.c_str(), place.folder(), name.c_str(),
                         AT_SYMLINK_FOLLOW) == 0)
                saving = std::move(name);
            else if (errno != EEXIST)
                return false;
        }
        if (saving.empty())
            return false;
    }
    if (::renameat(place.folder(), saving.c_str(), place.folder(), place.name.c_str()) !=
        0)
        return false;
    saving.clear();
    out.reset();
    // Makes the rename itself durable. Some file systems cannot flush a
    // folder; the new file is in place all the same.
    ::fsync(place.folder());
    return true;
}

// Where no new file can be made beside it, the old file is overwritten from
// the first byte that changes, then cut to the new length, then flushed. A
// shorter text is first padded to the old length with what a reader takes for
// nothing, so that a program killed before the cut leaves the new settings
// and no piece of the old ones. The space is reserved first, so that a full
// disk refuses the write before any byte of the old file has changed.
bool ProfileWriteBatch::Pending::WriteInPlace() {
    const int fd = out->get();
    const std::string& old = *inPlaceOver;
    std::string padded = std::move(text);
    const std::size_t length = padded.size();
    if (length < old.size())
        padded.resize(old.size(), kPadding);
    const auto size = static_cast<off_t>(padded.size());
    if (padded.size() > old.size() && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    const std::size_t from = static_cast<std::size_t>(
        std::mismatch(padded.begin(), padded.begin() + static_cast<std::ptrdiff_t>(
                                                           std::min(padded.size(), old.size())),
                      old.begin())
            .first -
        padded.begin());
    return WriteAll(fd, std::string_view(padded).substr(from), static_cast<off_t>(from)) &&
           ::ftruncate(fd, static_cast<off_t>(length)) == 0 && ::fsync(fd) == 0;
}

ProfileWriteBatch::ProfileWriteBatch(std::string path) : path_(std::move(path)) {}

ProfileWriteBatch::~ProfileWriteBatch() = default;

bool ProfileWriteBatch::Write(std::string_view section, std::string_view key,
                              std::string_view value) {
    if (!ProfileEntryValid(section, key, value))
        return false;
    if (!pending_) {
        auto pending = std::make_unique<Pending>();
        if (!pending->Begin(path_))
            return false;
        pending_ = std::move(pending);
    }
    // Where the section of the last write begins, so that the next write to
    // it looks at it alone.
    if (!EqualsIgnoringAsciiCase(TrimAsciiSpace(section), pending_->section)) {
        pending_->section = std::string(TrimAsciiSpace(section));
        pending_->sectionAt = std::string::npos;
    }
    ProfileUpdateInPlace(pending_->text, section, key, value, pending_->sectionAt);
    return true;
}

std::string ProfileWriteBatch::Read(std::string_view section, std::string_view key,
                                    std::string_view def) const {
    if (!pending_)
        return GetPrivateProfileString(section, key, def, path_);
    if (auto value = ProfileLookup(pending_->text, section, key))
        return std::move(*value);
    return std::string(def.substr(0, kProfileMaxValue));
}

bool ProfileWriteBatch::Commit() {
    const std::unique_ptr<Pending> pending = std::move(pending_);
    if (!pending)
        return true;
    return pending->inPlaceOver ? pending->WriteInPlace() : pending->Replace();
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view def, const std::string& path) {
    const FileDescriptor fd(::open(path.c_str(), kReadFlags));
    const CurrentFile file = ReadOpened(fd.get());
    if (file.state == CurrentFile::State::Read)
        if (auto value = ProfileLookup(file.text, section, key))
            return std::move(*value);
    return std::string(def.substr(0, kProfileMaxValue));
}

bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::string_view value, const std::string& path) {
    ProfileWriteBatch batch(path);
    return batch.Write(section, key, value) && batch.Commit();
}

void RemoveProfileLeftovers(const std::string& path) {
    Place place;
    if (!Locate(path, place))
        return;
    DIR* const folder = ::fdopendir(::fcntl(place.folder(), F_DUPFD_CLOEXEC, 0));
    if (!folder)
        return;
    ::rewinddir(folder);
    while (const dirent* entry = ::readdir(folder)) {
        if (!IsSavingName(entry->d_name, place.name))
            continue;
        const FileDescriptor fd(::openat(place.folder(), entry->d_name, kReadFlags | O_NOFOLLOW));
        struct stat st {};
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // Still the file just looked at.
        struct stat now {};
        if (::fstatat(place.folder(), entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_dev == st.st_dev && now.st_ino == st.st_ino)
            ::unlinkat(place.folder(), entry->d_name, 0);
    }
    ::closedir(folder);
}
