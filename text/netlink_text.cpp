#include "text/netlink_text.h"

#include <cstring>
#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>

namespace {

// Copies a header out of the bytes: a datagram carries no alignment promise
// for the types laid over it.
template <class T> T Load(NetlinkBytes bytes) {
    T value;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

// Calls `f(type, payload)` for each whole attribute in `bytes`, until one is
// cut short or `f` returns false. The type is without its nested and byte
// order flags.
template <class F> void ForEachAttribute(NetlinkBytes bytes, F&& f) {
    while (bytes.size() >= NLA_HDRLEN) {
        const auto header = Load<nlattr>(bytes);
        if (header.nla_len < NLA_HDRLEN || header.nla_len > bytes.size())
            return;
        if (!f(static_cast<std::uint16_t>(header.nla_type & NLA_TYPE_MASK),
               bytes.subspan(NLA_HDRLEN, header.nla_len - NLA_HDRLEN)))
            return;
        bytes = bytes.subspan(std::min<std::size_t>(NLA_ALIGN(header.nla_len), bytes.size()));
    }
}

// The first attribute of `type` in `bytes`.
std::optional<NetlinkBytes> FindAttribute(NetlinkBytes bytes, std::uint16_t type) {
    std::optional<NetlinkBytes> found;
    ForEachAttribute(bytes, [&](std::uint16_t t, NetlinkBytes payload) {
        if (t == type)
            found = payload;
        return !found;
    });
    return found;
}

template <class T> std::optional<T> UnsignedAttribute(NetlinkBytes bytes, std::uint16_t type) {
    const auto payload = FindAttribute(bytes, type);
    if (!payload || payload->size() < sizeof(T))
        return std::nullopt;
    return Load<T>(*payload);
}

// Calls `f(header, payload)` for each whole message of the datagram that
// answers request `seq`, until one is cut short or `f` returns false.
template <class F> void ForEachMessage(NetlinkBytes datagram, std::uint32_t seq, F&& f) {
    while (datagram.size() >= NLMSG_HDRLEN) {
        const auto header = Load<nlmsghdr>(datagram);
        if (header.nlmsg_len < NLMSG_HDRLEN || header.nlmsg_len > datagram.size())
            return;
        if (header.nlmsg_seq == seq &&
            !f(header, datagram.subspan(NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN)))
            return;
        datagram =
            datagram.subspan(std::min<std::size_t>(NLMSG_ALIGN(header.nlmsg_len), datagram.size()));
    }
}

// The attributes of a generic netlink message, after its family header.
std::optional<NetlinkBytes> GenlAttributes(NetlinkBytes payload) {
    if (payload.size() < GENL_HDRLEN)
        return std::nullopt;
    return payload.subspan(GENL_HDRLEN);
}

// An error reply: a negative errno (0 is an acknowledgement).
bool IsError(const nlmsghdr& header, NetlinkBytes payload) {
    if (header.nlmsg_type != NLMSG_ERROR)
        return false;
    if (payload.size() < sizeof(int))
        return true;
    return Load<int>(payload) != 0;
}

} // namespace

std::optional<std::uint16_t> ParseGenlFamilyId(NetlinkBytes datagram, std::uint32_t seq) {
    std::optional<std::uint16_t> id;
    ForEachMessage(datagram, seq, [&](const nlmsghdr& header, NetlinkBytes payload) {
        if (header.nlmsg_type != GENL_ID_CTRL)
            return !IsError(header, payload);
        if (const auto attributes = GenlAttributes(payload))
            id = UnsignedAttribute<std::uint16_t>(*attributes, CTRL_ATTR_FAMILY_ID);
        return !id;
    });
    return id;
}

StationDumpPart ParseStationDump(NetlinkBytes datagram, std::uint16_t family, std::uint32_t seq) {
    StationDumpPart part;
    ForEachMessage(datagram, seq, [&](const nlmsghdr& header, NetlinkBytes payload) {
        if (header.nlmsg_type == NLMSG_DONE) {
            // A dump that fails part way says so in its end mark.
            part.done = true;
            part.failed = payload.size() >= sizeof(int) && Load<int>(payload) < 0;
            return false;
        }
        if (IsError(header, payload)) {
            part.done = part.failed = true;
            return false;
        }
        if (header.nlmsg_type != family || part.txBitrate)
            return true;
        const auto attributes = GenlAttributes(payload);
        const auto station =
            attributes ? FindAttribute(*attributes, NL80211_ATTR_STA_INFO) : std::nullopt;
        const auto rate =
            station ? FindAttribute(*station, NL80211_STA_INFO_TX_BITRATE) : std::nullopt;
        if (!rate)
            return true;
        constexpr std::uint64_t kUnit = 100'000; // both rates count 100 kbit/s
        if (const auto rate32 =
                UnsignedAttribute<std::uint32_t>(*rate, NL80211_RATE_INFO_BITRATE32))
            part.txBitrate = *rate32 * kUnit;
        else if (const auto rate16 =
                     UnsignedAttribute<std::uint16_t>(*rate, NL80211_RATE_INFO_BITRATE))
            part.txBitrate = *rate16 * kUnit;
        return true;
    });
    return part;
}
