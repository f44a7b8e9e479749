/*
 * Builds generic netlink requests by hand, sends them to the kernel and reads a Wi-Fi interface's
 * transmit bitrate out of the replies. TxBitrate() drives it: it has Open() make the socket and
 * look up the nl80211 family id, empties the socket of old replies, then sends a station dump
 * request and parses what comes back. Both requests go through Send(), which advances seq_; the
 * parsers are given that number along with the reply, so a reply must be parsed before the next
 * Send().
 */
#include "platform/collectors/wifirate.h"

#include "text/netlink_text.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// A station dump of one associated interface is one message and the end
// mark; a few datagrams at most, never an endless stream.
constexpr int kMaxDatagrams = 8;

// Appends an attribute in netlink's layout: header, payload, padding.
void PutAttribute(std::vector<std::uint8_t>& out, std::uint16_t type, const void* data,
                  std::size_t size) {
    // The length in the header leaves out the padding, while the buffer grows by the padded size:
    // a 5-byte payload gives a length of 9 and takes 12 bytes. The resize fills the padding with
    // zeros.
    const nlattr header{static_cast<std::uint16_t>(NLA_HDRLEN + size), type};
    const std::size_t at = out.size();
    out.resize(at + NLA_ALIGN(NLA_HDRLEN + size));
    std::memcpy(out.data() + at, &header, sizeof header);
    std::memcpy(out.data() + at + NLA_HDRLEN, data, size);
}

} // namespace

TNl80211Rate::~TNl80211Rate() {
    Close();
}

// Leaves seq_ alone, so numbering goes on across sockets. Clearing family_ makes the next Open()
// look the id up again.
void TNl80211Rate::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    family_ = 0;
}

bool TNl80211Rate::Send(std::uint16_t type, std::uint16_t flags, std::uint8_t command,
                        const void* attributes, std::size_t length) {
    std::vector<std::uint8_t> message(NLMSG_HDRLEN + GENL_HDRLEN + length);
    const nlmsghdr header{static_cast<std::uint32_t>(message.size()), type,
                          static_cast<std::uint16_t>(NLM_F_REQUEST | flags), ++seq_, 0};
    const genlmsghdr genl{command, 1, 0};
    std::memcpy(message.data(), &header, sizeof header);
    std::memcpy(message.data() + NLMSG_HDRLEN, &genl, sizeof genl);
    if (length > 0)
        std::memcpy(message.data() + NLMSG_HDRLEN + GENL_HDRLEN, attributes, length);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(fd_, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&kernel),
                    sizeof kernel) == static_cast<ssize_t>(message.size());
}

bool TNl80211Rate::Open() {
    if (fd_ >= 0 && family_ != 0)
        return true;
    Close();
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_GENERIC);
    if (fd_ < 0)
        return false;
    std::vector<std::uint8_t> name;
    PutAttribute(name, CTRL_ATTR_FAMILY_NAME, NL80211_GENL_NAME, sizeof NL80211_GENL_NAME);
    if (!Send(GENL_ID_CTRL, 0, CTRL_CMD_GETFAMILY, name.data(), name.size())) {
        Close();
        return false;
    }
    std::array<std::uint8_t, 8192> buffer;
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    const auto family =
        n > 0 ? ParseGenlFamilyId(NetlinkBytes(buffer.data(), static_cast<std::size_t>(n)), seq_)
              : std::nullopt;
    if (!family) {
        // No nl80211 in this kernel, or no answer: asked again next time.
        Close();
        return false;
    }
    family_ = *family;
    return true;
}

std::optional<std::uint64_t> TNl80211Rate::TxBitrate(const std::string& interface) {
    // Index 0 means there is no such interface; checked first, it costs no socket.
    const unsigned index = ::if_nametoindex(interface.c_str());
    if (index == 0 || !Open())
        return std::nullopt;
    // Whatever an earlier, abandoned question left in the socket goes first.
    std::array<std::uint8_t, 16384> buffer;
    while (::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) {
    }
    std::vector<std::uint8_t> attributes;
    const std::uint32_t ifindex = index;
    PutAttribute(attributes, NL80211_ATTR_IFINDEX, &ifindex, sizeof ifindex);
    // A failed send drops the socket, so the next question starts with a new one.
    if (!Send(family_, NLM_F_DUMP, NL80211_CMD_GET_STATION, attributes.data(), attributes.size())) {
        Close();
        return std::nullopt;
    }
    std::optional<std::uint64_t> rate;
    for (int i = 0; i < kMaxDatagrams; ++i) {
        const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        // An interrupted read still uses up one of the kMaxDatagrams turns, so the loop stays
        // bounded.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        const StationDumpPart part = ParseStationDump(
            NetlinkBytes(buffer.data(), static_cast<std::size_t>(n)), family_, seq_);
        // The first rate found is kept, but reading goes on to the end mark, because a failure
        // reported later still discards it.
        if (!rate)
            rate = part.txBitrate;
        if (part.failed)
            return std::nullopt;
        if (part.done)
            break;
    }
    return rate;
}
