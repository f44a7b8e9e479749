#pragma once

#include <cstdint>
#include <optional>
#include <span>

// Readers of the kernel's generic netlink replies that the Wi-Fi link speed
// comes from, as pure functions of the bytes received, with no socket and no
// Qt, so that tests can build replies and a fuzzer can build them alone.
// Message and attribute layout: <linux/netlink.h> and
// Documentation/userspace-api/netlink/intro.rst. Anything cut short or out of
// place is skipped, never read past.

using NetlinkBytes = std::span<const std::uint8_t>;

// One datagram in answer to CTRL_CMD_GETFAMILY (request number `seq`): the
// family's id from CTRL_ATTR_FAMILY_ID; nothing for an error or no id.
std::optional<std::uint16_t> ParseGenlFamilyId(NetlinkBytes datagram, std::uint32_t seq);

// What one datagram of a dump of NL80211_CMD_GET_STATION (family `family`,
// request number `seq`) says. An interface in station mode lists the access
// point it is associated with; no association lists nothing.
struct StationDumpPart {
    // The dump ended: NLMSG_DONE, or an error reply or an end mark carrying
    // an error (then `failed`).
    bool done = false;
    bool failed = false;
    // NL80211_STA_INFO_TX_BITRATE of the first station that has one, in bits
    // per second: NL80211_RATE_INFO_BITRATE32, else the 16-bit
    // NL80211_RATE_INFO_BITRATE, both in units of 100 kbit/s.
    std::optional<std::uint64_t> txBitrate;
};
StationDumpPart ParseStationDump(NetlinkBytes datagram, std::uint16_t family, std::uint32_t seq);
