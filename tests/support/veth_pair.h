#pragma once

#include <atomic>
#include <string>
#include <thread>

// Two network namespaces joined by a veth pair (10 Gbit/s as the kernel
// reports it): in namespace A, kv0 at 192.0.2.1 with its only default route
// through kv1 at 192.0.2.2 in namespace B. IPv6 is off and the neighbours are
// static, so no neighbour discovery, router solicitation or ARP adds bytes of
// its own: every byte on the link is one a test sent. The names carry the
// test process's id, so tests running at once each have their own. Both
// namespaces are deleted on destruction.
namespace testsupport {

class VethPair {
public:
    static constexpr const char* kLocalAddress = "192.0.2.1";
    static constexpr const char* kPeerAddress = "192.0.2.2";
    static constexpr const char* kLocalDevice = "kv0";

    VethPair();
    ~VethPair();
    VethPair(const VethPair&) = delete;
    VethPair& operator=(const VethPair&) = delete;

    // Makes the namespaces and the link; false with the reason where this
    // system does not allow it (not root, no namespaces in a container).
    bool Create(std::string* why);
    const std::string& A() const { return a_; }
    const std::string& B() const { return b_; }

    // What a user's network does to the link, each false if `ip` failed:
    // the link taken down (its routes go with it) and brought up again with
    // its route, as a cable replug does; the pair deleted and made again
    // under the same names, a new device as a redial makes one; and the
    // default route moved to a second veth pair (kw0, at 198.51.100.1, with
    // no neighbour of its own: bytes sent there resolve addresses first).
    bool TakeDown();
    bool BringUp();
    bool MakeAnew();
    bool RouteThroughSecondLink();
    // The largest frames the kernel allows on both ends, for a fast bulk.
    bool SetLargestMtu();
    static constexpr const char* kSecondDevice = "kw0";

private:
    bool AddLink();
    std::string a_, b_;
    bool created_ = false;
};

// Sends `count` UDP datagrams of `payloadBytes` each to the discard port of
// `address`, from this process's namespace; false unless every one went.
bool SendDatagrams(const char* address, int count, int payloadBytes);

// Sends at least `bytes` of payload in UDP datagrams of `payloadBytes` each
// to the discard port of `address`, from namespace `ns`, as fast as the link
// takes them; false unless all went within half a minute.
bool SendBytesFrom(const std::string& ns, const char* address, long long bytes, int payloadBytes);

// Sends UDP datagrams from namespace `ns` to the discard port of `address`
// at about `bytesPerSecond` of payload, on a thread of its own, until
// destroyed.
class TrafficFrom {
public:
    TrafficFrom(const std::string& ns, const char* address, int bytesPerSecond);
    ~TrafficFrom();
    TrafficFrom(const TrafficFrom&) = delete;
    TrafficFrom& operator=(const TrafficFrom&) = delete;
    // False when the sending could not start (then `Error()` says why).
    bool Started() const { return started_; }
    std::string Error() const;

private:
    void Run(std::string ns, std::string address, int bytesPerSecond);
    std::atomic<bool> stop_{false};
    std::atomic<bool> started_{false};
    std::atomic<int> errno_{0};
    std::atomic<bool> ready_{false};
    std::thread thread_;
};

} // namespace testsupport
