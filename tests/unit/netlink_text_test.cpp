#include "text/netlink_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kFamily = 0x1c; // as the controller might assign it
constexpr std::uint32_t kSeq = 7;

// Netlink's layout built by hand from <linux/netlink.h>'s own lengths and
// alignment, as the kernel lays out its replies.
Bytes Attribute(std::uint16_t type, const Bytes& payload) {
    Bytes out(NLA_ALIGN(NLA_HDRLEN + payload.size()));
    const nlattr header{static_cast<std::uint16_t>(NLA_HDRLEN + payload.size()), type};
    std::memcpy(out.data(), &header, sizeof header);
    std::memcpy(out.data() + NLA_HDRLEN, payload.data(), payload.size());
    return out;
}
Bytes Nested(std::uint16_t type, const std::vector<Bytes>& attributes) {
    Bytes payload;
    for (const Bytes& a : attributes)
        payload.insert(payload.end(), a.begin(), a.end());
    return Attribute(type | NLA_F_NESTED, payload);
}
template <class T> Bytes Value(T v) {
    Bytes out(sizeof v);
    std::memcpy(out.data(), &v, sizeof v);
    return out;
}
Bytes Message(std::uint16_t type, const Bytes& payload, std::uint32_t seq = kSeq,
              std::uint16_t flags = NLM_F_MULTI) {
    Bytes out(NLMSG_ALIGN(NLMSG_HDRLEN + payload.size()));
    const nlmsghdr header{static_cast<std::uint32_t>(NLMSG_HDRLEN + payload.size()), type, flags,
                          seq, 4242};
    std::memcpy(out.data(), &header, sizeof header);
    std::memcpy(out.data() + NLMSG_HDRLEN, payload.data(), payload.size());
    return out;
}
Bytes Genl(std::uint8_t command, const std::vector<Bytes>& attributes) {
    Bytes payload(GENL_HDRLEN);
    const genlmsghdr header{command, 1, 0};
    std::memcpy(payload.data(), &header, sizeof header);
    for (const Bytes& a : attributes)
        payload.insert(payload.end(), a.begin(), a.end());
    return payload;
}
// One station of a dump, with the transmit rate's attributes given.
Bytes Station(const std::vector<Bytes>& rate, std::uint32_t seq = kSeq) {
    const Bytes mac{0x02, 0, 0, 0, 0, 1};
    return Message(
        kFamily,
        Genl(NL80211_CMD_NEW_STATION,
             {Attribute(NL80211_ATTR_IFINDEX, Value<std::uint32_t>(3)),
              Attribute(NL80211_ATTR_MAC, mac),
              Nested(NL80211_ATTR_STA_INFO,
                     {Attribute(NL80211_STA_INFO_SIGNAL, Value<std::int8_t>(-52)),
                      Nested(NL80211_STA_INFO_RX_BITRATE,
                             {Attribute(NL80211_RATE_INFO_BITRATE32, Value<std::uint32_t>(1)),
                              Attribute(NL80211_RATE_INFO_BITRATE, Value<std::uint16_t>(1))}),
                      Nested(NL80211_STA_INFO_TX_BITRATE, rate)})}),
        seq);
}
Bytes Done(std::uint32_t seq = kSeq, int error = 0) {
    return Message(NLMSG_DONE, Value<int>(error), seq);
}
Bytes Error(int error, std::uint32_t seq = kSeq) {
    nlmsgerr e{};
    e.error = error;
    return Message(NLMSG_ERROR, Value(e), seq, 0);
}
Bytes Join(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes kRate32 = Attribute(NL80211_RATE_INFO_BITRATE32, Value<std::uint32_t>(8667));
const Bytes kRate16 = Attribute(NL80211_RATE_INFO_BITRATE, Value<std::uint16_t>(540));

TEST(StationDump, TheTransmitRateOfTheAssociatedStation) {
    using Rate = std::optional<std::uint64_t>;
    struct Case {
        const char* what;
        Bytes datagram;
        bool done, failed;
        Rate rate;
    } cases[] = {
        {"associated, 32-bit rate", Join({Station({kRate32, kRate16}), Done()}), true, false,
         866'700'000u},
        {"16-bit rate only", Join({Station({kRate16}), Done()}), true, false, 54'000'000u},
        // Past 6.5 Gbit/s only the 32-bit rate holds it.
        {"32-bit rate only",
         Join({Station({Attribute(NL80211_RATE_INFO_BITRATE32, Value<std::uint32_t>(96077))}),
               Done()}),
         true, false, 9'607'700'000u},
        {"the station, the end to come", Station({kRate32}), false, false, 866'700'000u},
        {"no station: not associated", Done(), true, false, std::nullopt},
        {"error reply", Error(-ENODEV), true, true, std::nullopt},
        {"end mark carrying an error", Done(kSeq, -EBUSY), true, true, std::nullopt},
        {"an acknowledgement is no error", Join({Error(0), Done()}), true, false, std::nullopt},
        {"no rate attribute", Join({Station({}), Done()}), true, false, std::nullopt},
        {"rate attribute cut short",
         Join({Station({Attribute(NL80211_RATE_INFO_BITRATE32, Bytes{1, 2})}), Done()}), true,
         false, std::nullopt},
        {"message cut short",
         [] {
             Bytes b = Station({kRate32});
             b.resize(b.size() - 8);
             return b;
         }(),
         false, false, std::nullopt},
        {"attribute longer than its message",
         [] {
             Bytes b = Station({kRate32});
             // The station info's length runs past the end.
             const std::size_t at = NLMSG_HDRLEN + GENL_HDRLEN + 8 + 12;
             b[at] = 0xff;
             b[at + 1] = 0x0f;
             return Join({b, Done()});
         }(),
         true, false, std::nullopt},
        {"another request's reply", Join({Station({kRate32}, kSeq - 1), Done(kSeq - 1)}), false,
         false, std::nullopt},
        {"another family's message",
         Message(kFamily + 1, Genl(NL80211_CMD_NEW_STATION,
                                   {Nested(NL80211_ATTR_STA_INFO,
                                           {Nested(NL80211_STA_INFO_TX_BITRATE, {kRate32})})})),
         false, false, std::nullopt},
        {"two stations: the first", Join({Station({kRate16}), Station({kRate32}), Done()}), true,
         false, 54'000'000u},
        {"empty", Bytes{}, false, false, std::nullopt},
        {"less than a header", Bytes{1, 2, 3}, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StationDumpPart part = ParseStationDump(c.datagram, kFamily, kSeq);
        EXPECT_EQ(part.done, c.done);
        EXPECT_EQ(part.failed, c.failed);
        EXPECT_EQ(part.txBitrate, c.rate);
    }
}

TEST(GenlFamily, TheIdFromTheControllersReply) {
    const Bytes name =
        Attribute(CTRL_ATTR_FAMILY_NAME, Bytes{'n', 'l', '8', '0', '2', '1', '1', 0});
    const Bytes id = Attribute(CTRL_ATTR_FAMILY_ID, Value<std::uint16_t>(kFamily));
    struct Case {
        const char* what;
        Bytes datagram;
        std::optional<std::uint16_t> family;
    } cases[] = {
        {"reply", Message(GENL_ID_CTRL, Genl(CTRL_CMD_NEWFAMILY, {id, name}), kSeq, 0), kFamily},
        {"id after the name", Message(GENL_ID_CTRL, Genl(CTRL_CMD_NEWFAMILY, {name, id}), kSeq, 0),
         kFamily},
        {"no such family", Error(-ENOENT), std::nullopt},
        {"no id", Message(GENL_ID_CTRL, Genl(CTRL_CMD_NEWFAMILY, {name}), kSeq, 0), std::nullopt},
        {"id cut short",
         Message(GENL_ID_CTRL, Genl(CTRL_CMD_NEWFAMILY, {Attribute(CTRL_ATTR_FAMILY_ID, Bytes{1})}),
                 kSeq, 0),
         std::nullopt},
        {"another request's reply",
         Message(GENL_ID_CTRL, Genl(CTRL_CMD_NEWFAMILY, {id}), kSeq + 1, 0), std::nullopt},
        {"no family header", Message(GENL_ID_CTRL, Bytes{}, kSeq, 0), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ParseGenlFamilyId(c.datagram, kSeq), c.family);
    }
}

} // namespace
