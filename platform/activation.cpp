/*
 * Lets one process have another on the same display run its activate callback, over a Unix stream
 * socket whose path both derive with ActivationSocketPath. ActivateRunningCopy connects, sends
 * kRequest and blocks until it has kAnswer, the connection ends or the time is up.
 * TActivationListener binds the path and works from the event loop: Accept puts a connection into
 * requests_, Read checks what it sent, calls activate_ and answers, and Drop ends it. A change to
 * the path or to either message must reach both sides, or they no longer understand each other.
 */
#include "platform/activation.h"

#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Both messages go out without the closing zero that sizeof counts, hence the "- 1" at each use: 9
// bytes for the request, 3 for the answer.
constexpr char kRequest[] = "activate\n";
constexpr char kAnswer[] = "ok\n";
// A running copy answers at once; one that has hung is not waited for long.
constexpr int kAnswerTimeoutMs = 5000;
// Requests not yet read; more are refused until these are done.
constexpr std::size_t kMaxPendingRequests = 8;

// ":0.0" and ":0" are the same display; a '/' cannot be part of a file name.
std::string DisplayKey(const std::string& display) {
    std::string key = display;
    const std::size_t colon = key.rfind(':');
    if (colon != std::string::npos) {
        // Searched from the last colon on, so a dot in a host name stays: "a.b:0.1" becomes
        // "a.b:0".
        const std::size_t dot = key.find('.', colon);
        if (dot != std::string::npos)
            key.erase(dot);
    }
    for (char& c : key)
        if (c == '/')
            c = '_';
    return key;
}

bool SameUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    // The kernel supplies the peer's credentials, so nothing the peer sends counts here. A failed
    // query reads as another user.
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
           peer.uid == ::geteuid();
}

std::optional<sockaddr_un> Address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The closing zero needs room too: of the 108 bytes Linux gives sun_path, a path may fill 107.
    if (path.size() >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// Gives a blocking socket that the caller must close, or -1.
int Connect(const std::string& path) {
    const auto address = Address(path);
    if (!address)
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::optional<std::string> ActivationSocketPath(const std::optional<std::string>& display) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || *runtime != '/' || !display || display->empty())
        return std::nullopt;
    // The folder must be the user's alone, as a runtime folder is.
    struct stat folder {};
    // One permission bit for group or others rules the folder out: mode 0700 passes, 0750 does
    // not.
    if (::stat(runtime, &folder) != 0 || !S_ISDIR(folder.st_mode) || folder.st_uid != ::geteuid() ||
        (folder.st_mode & 077) != 0)
        return std::nullopt;
    std::string path = std::string(runtime) + "/kestrava-activate-" + DisplayKey(*display);
    if (!Address(path))
        return std::nullopt;
    return path;
}

int ActivateRunningCopy(const std::optional<std::string>& display) {
    if (!display || display->empty()) {
        std::fprintf(stderr, "kestrava: no display to find a running Kestrava on; set DISPLAY\n");
        return 1;
    }
    const std::string& where = *display;
    const auto path = ActivationSocketPath(display);
    if (!path) {
        std::fprintf(stderr, "kestrava: cannot reach a running Kestrava: no private runtime folder "
                             "(XDG_RUNTIME_DIR unset, or open to other users)\n");
        return 1;
    }
    const int fd = Connect(*path);
    if (fd < 0) {
        std::fprintf(stderr, "kestrava: no Kestrava is running on display %s\n", where.c_str());
        return 1;
    }
    bool answered = false;
    if (SameUser(fd) && ::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) ==
                            static_cast<ssize_t>(sizeof kRequest - 1)) {
        // One deadline covers all the reads, so an answer in pieces does not start the wait again:
        // if the first piece takes 2000 ms, 3000 are left for the rest.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
        std::string answer;
        while (answer.size() < sizeof kAnswer - 1) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            pollfd p{fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
                break;
            char buffer[8];
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            answer.append(buffer, static_cast<std::size_t>(got));
        }
        // Compared whole, so an answer cut short by the deadline or a closed connection fails, and
        // so does one with extra bytes.
        answered = answer == kAnswer;
    }
    ::close(fd);
    if (!answered) {
        std::fprintf(stderr, "kestrava: the Kestrava on display %s did not answer\n",
                     where.c_str());
        return 1;
    }
    return 0;
}

TActivationListener::TActivationListener(const std::optional<std::string>& display,
                                         std::function<void()> activate, QObject* parent)
    : QObject(parent), activate_(std::move(activate)) {
    const auto path = ActivationSocketPath(display);
    if (!path)
        return;
    const auto address = Address(*path);
    // Non-blocking, because Accept calls accept4 until it fails; on a blocking socket the last
    // call would hold up the event loop.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    const auto bind = [&] {
        return ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0;
    };
    bool bound = bind();
    if (!bound && errno == EADDRINUSE) {
        // A copy that answers keeps the display; a socket nobody listens on
        // is what an ended copy left behind. A probe that sends nothing asks
        // the other copy for nothing.
        const int probe = Connect(*path);
        if (probe >= 0) {
            ::close(probe);
        } else if (errno == ECONNREFUSED) {
            ::unlink(path->c_str());
            bound = bind();
        }
    }
    if (!bound || ::listen(fd, 4) != 0) {
        ::close(fd);
        return;
    }
    // Set only once the socket listens. After any earlier return fd_ stays -1, so Listening() is
    // false and the destructor leaves the path alone, which may be another copy's.
    fd_ = fd;
    path_ = *path;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Accept(); });
}

TActivationListener::~TActivationListener() {
    for (auto& [fd, notifier] : requests_) {
        // The notifier goes before its descriptor is closed, so that it never watches a closed
        // number that the system may hand out again.
        notifier.reset();
        ::close(fd);
    }
    notifier_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
}

void TActivationListener::Accept() {
    for (;;) {
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        // A refused connection is still accepted and then closed: left in the queue, it would keep
        // the listening socket readable and wake the notifier again and again.
        if (!SameUser(fd) || requests_.size() >= kMaxPendingRequests) {
            ::close(fd);
            continue;
        }
        auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(notifier.get(), &QSocketNotifier::activated, this, [this, fd] { Read(fd); });
        requests_.emplace(fd, std::move(notifier));
    }
}

void TActivationListener::Read(int fd) {
    // The request is a few bytes in one piece; anything else is dropped.
    char buffer[sizeof kRequest];
    // The buffer holds one byte more than the request, so a longer message comes back as 10 bytes
    // and fails the length test, rather than passing as a request cut to 9.
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    // Nothing to read yet: the connection stays in requests_ and its notifier calls again. A peer
    // that closed without sending gives 0 and is dropped below.
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    const bool request = got == static_cast<ssize_t>(sizeof kRequest - 1) &&
                         std::memcmp(buffer, kRequest, sizeof kRequest - 1) == 0;
    if (request) {
        // Called before the answer goes out, so the asking side reports success only after the
        // callback has returned.
        activate_();
        ::send(fd, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    Drop(fd);
}

void TActivationListener::Drop(int fd) {
    const auto request = requests_.find(fd);
    if (request != requests_.end()) {
        // Called from the notifier's own signal: it goes once that is done.
        request->second->setEnabled(false);
        // Released from the map's pointer first, as erase() would otherwise delete the notifier on
        // the spot.
        request->second.release()->deleteLater();
        requests_.erase(request);
    }
    ::close(fd);
}
