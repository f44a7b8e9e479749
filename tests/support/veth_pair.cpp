#include "support/veth_pair.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

namespace {

// Runs `ip` with these arguments, quietly; whether it succeeded.
bool Ip(std::initializer_list<std::string> args) {
    std::vector<std::string> argv{"ip"};
    argv.insert(argv.end(), args);
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> raw;
        for (std::string& a : argv)
            raw.push_back(a.data());
        raw.push_back(nullptr);
        ::execvp("ip", raw.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

VethPair::VethPair() {
    const std::string tag = std::to_string(::getpid());
    a_ = "kestrava-a-" + tag;
    b_ = "kestrava-b-" + tag;
}

VethPair::~VethPair() {
    if (!created_)
        return;
    Ip({"netns", "del", a_});
    Ip({"netns", "del", b_});
}

bool VethPair::Create(std::string* why) {
    if (::geteuid() != 0) {
        *why = "needs root to make network namespaces";
        return false;
    }
    created_ = true;
    if (!Ip({"netns", "add", a_}) || !Ip({"netns", "add", b_}) || !AddLink()) {
        *why = "cannot make network namespaces and a veth pair here";
        return false;
    }
    for (const std::string& ns : {a_, b_})
        Ip({"netns", "exec", ns, "sysctl", "-q", "-w", "net.ipv6.conf.all.disable_ipv6=1",
            "net.ipv6.conf.default.disable_ipv6=1"});
    const bool configured =
        Ip({"-n", a_, "addr", "add", std::string(kLocalAddress) + "/24", "dev", kLocalDevice}) &&
        Ip({"-n", b_, "addr", "add", std::string(kPeerAddress) + "/24", "dev", "kv1"}) &&
        Ip({"-n", b_, "neigh", "add", kLocalAddress, "lladdr", "02:00:00:00:00:01", "nud",
            "permanent", "dev", "kv1"}) &&
        Ip({"-n", b_, "link", "set", "kv1", "up"}) && BringUp();
    if (!configured)
        *why = "configuring the veth pair failed";
    return configured;
}

bool VethPair::AddLink() {
    return Ip({"-n", a_, "link", "add", kLocalDevice, "address", "02:00:00:00:00:01", "type",
               "veth", "peer", "name", "kv1", "address", "02:00:00:00:00:02", "netns", b_});
}

bool VethPair::TakeDown() {
    return Ip({"-n", a_, "link", "set", kLocalDevice, "down"});
}

// Taking the link down dropped its routes and its static neighbour.
bool VethPair::BringUp() {
    return Ip({"-n", a_, "link", "set", kLocalDevice, "up"}) &&
           Ip({"-n", a_, "neigh", "replace", kPeerAddress, "lladdr", "02:00:00:00:00:02", "nud",
               "permanent", "dev", kLocalDevice}) &&
           Ip({"-n", a_, "route", "replace", "default", "via", kPeerAddress, "dev", kLocalDevice});
}

bool VethPair::MakeAnew() {
    // Deleting one end deletes the pair.
    return Ip({"-n", a_, "link", "del", kLocalDevice}) && AddLink() &&
           Ip({"-n", a_, "addr", "add", std::string(kLocalAddress) + "/24", "dev", kLocalDevice}) &&
           Ip({"-n", b_, "addr", "add", std::string(kPeerAddress) + "/24", "dev", "kv1"}) &&
           Ip({"-n", b_, "neigh", "replace", kLocalAddress, "lladdr", "02:00:00:00:00:01", "nud",
               "permanent", "dev", "kv1"}) &&
           Ip({"-n", b_, "link", "set", "kv1", "up"}) && BringUp();
}

bool VethPair::RouteThroughSecondLink() {
    return Ip({"-n", a_, "link", "add", kSecondDevice, "type", "veth", "peer", "name", "kw1",
               "netns", b_}) &&
           Ip({"-n", a_, "addr", "add", "198.51.100.1/24", "dev", kSecondDevice}) &&
           Ip({"-n", b_, "addr", "add", "198.51.100.2/24", "dev", "kw1"}) &&
           Ip({"-n", b_, "link", "set", "kw1", "up"}) &&
           Ip({"-n", a_, "link", "set", kSecondDevice, "up"}) &&
           Ip({"-n", a_, "route", "replace", "default", "dev", kSecondDevice});
}

bool VethPair::SetLargestMtu() {
    return Ip({"-n", a_, "link", "set", kLocalDevice, "mtu", "65535"}) &&
           Ip({"-n", b_, "link", "set", "kv1", "mtu", "65535"});
}

TrafficFrom::TrafficFrom(const std::string& ns, const char* address, int bytesPerSecond)
    : thread_(&TrafficFrom::Run, this, ns, std::string(address), bytesPerSecond) {
    while (!ready_)
        std::this_thread::yield();
}

namespace {

// The discard port of `address`: nobody listens there in the peer namespace.
sockaddr_in DiscardPort(const char* address) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    ::inet_pton(AF_INET, address, &to.sin_addr);
    return to;
}

} // namespace

bool SendDatagrams(const char* address, int count, int payloadBytes) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const sockaddr_in to = DiscardPort(address);
    const std::vector<char> payload(static_cast<std::size_t>(payloadBytes), 'k');
    bool all = true;
    for (int i = 0; i < count && all; ++i)
        all = ::sendto(fd, payload.data(), payload.size(), 0,
                       reinterpret_cast<const sockaddr*>(&to), sizeof to) == payloadBytes;
    ::close(fd);
    return all;
}

bool SendBytesFrom(const std::string& ns, const char* address, long long bytes, int payloadBytes) {
    bool all = false;
    // The namespace is the thread's alone.
    std::thread sender([&] {
        const int nsFd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        const int fd = nsFd >= 0 && ::setns(nsFd, CLONE_NEWNET) == 0
                           ? ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)
                           : -1;
        if (nsFd >= 0)
            ::close(nsFd);
        if (fd < 0)
            return;
        const sockaddr_in to = DiscardPort(address);
        const std::vector<char> payload(static_cast<std::size_t>(payloadBytes), 'k');
        // A full queue refuses a datagram now and then: sent again, for a
        // while; a link that takes none gives up.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        long long sent = 0;
        while (sent < bytes && std::chrono::steady_clock::now() < deadline)
            if (::sendto(fd, payload.data(), payload.size(), 0,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to) == payloadBytes)
                sent += payloadBytes;
        all = sent >= bytes;
        ::close(fd);
    });
    sender.join();
    return all;
}

TrafficFrom::~TrafficFrom() {
    stop_ = true;
    thread_.join();
}

std::string TrafficFrom::Error() const {
    return std::strerror(errno_);
}

void TrafficFrom::Run(std::string ns, std::string address, int bytesPerSecond) {
    // The namespace is this thread's alone; the socket stays in it.
    const int nsFd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    const int fd = nsFd >= 0 && ::setns(nsFd, CLONE_NEWNET) == 0
                       ? ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)
                       : -1;
    errno_ = errno;
    if (nsFd >= 0)
        ::close(nsFd);
    started_ = fd >= 0;
    ready_ = true;
    if (fd < 0)
        return;
    const sockaddr_in to = DiscardPort(address.c_str());
    constexpr int kPayload = 1000;
    const std::vector<char> payload(kPayload, 'k');
    // A burst every 10 ms.
    const int perBurst = std::max(1, bytesPerSecond / kPayload / 100);
    auto next = std::chrono::steady_clock::now();
    while (!stop_) {
        for (int i = 0; i < perBurst; ++i)
            ::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                     sizeof to);
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
    }
    ::close(fd);
}

} // namespace testsupport
