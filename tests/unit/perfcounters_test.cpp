#include "platform/collectors/perfcounters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>

namespace {

using Counts = TLinkByteCount::Counts;

} // namespace

void PrintTo(const TLinkByteCount::Counts& c, std::ostream* os) {
    *os << "{sent " << c.sent << ", received " << c.received << "}";
}

namespace {

// Each row is one reading of the kernel's totals (none: a snapshot without
// a link), the device's interface index (0: unknown) and the counts
// published, sent then received.
struct Reading {
    const char* what;
    std::optional<NetDevCounters> totals;
    std::uint64_t index;
    std::optional<Counts> counts;
};

void Expect(TLinkByteCount& count, const Reading& r) {
    SCOPED_TRACE(r.what);
    if (!r.totals) {
        EXPECT_EQ(count.Held(), r.counts);
        return;
    }
    const std::optional<std::uint64_t> index = r.index ? std::optional(r.index) : std::nullopt;
    EXPECT_EQ(std::optional(count.Count(*r.totals, index)), r.counts);
}

constexpr std::uint64_t GiB = 1ull << 30;

TEST(LinkByteCount, CountsFromFirstSightAndAnewForEachLink) {
    const Reading readings[] = {
        {"nothing before any link", std::nullopt, 0, std::nullopt},
        {"first sight", NetDevCounters{"tun0", 5000, 700}, 5, Counts{0, 0}},
        {"traffic", NetDevCounters{"tun0", 5300, 730}, 5, Counts{30, 300}},
        {"another link starts from zero", NetDevCounters{"wlp2s0", 90000, 8000}, 3, Counts{0, 0}},
        {"and counts its own bytes", NetDevCounters{"wlp2s0", 90100, 8010}, 3, Counts{10, 100}},
        // The Wi-Fi drops: the counts stand still rather than read as zero.
        {"no link", std::nullopt, 0, Counts{10, 100}},
        {"still none", std::nullopt, 0, Counts{10, 100}},
        // Back under the same index: what it carried meanwhile, without the
        // route, is not the link's, and would show as one false peak.
        {"the same device back", NetDevCounters{"wlp2s0", 95000, 9000}, 3, Counts{10, 100}},
        {"goes on counting", NetDevCounters{"wlp2s0", 95100, 9010}, 3, Counts{20, 200}},
        // A redial makes the device anew under the same name: a new index.
        {"made anew", NetDevCounters{"wlp2s0", 400, 60}, 7, Counts{0, 0}},
        {"its own bytes", NetDevCounters{"wlp2s0", 500, 70}, 7, Counts{10, 100}},
        {"a driver clearing its counters", NetDevCounters{"wlp2s0", 50, 5}, 7, Counts{10, 100}},
        {"goes on from their new value", NetDevCounters{"wlp2s0", 150, 15}, 7, Counts{20, 200}},
        // 5 GiB + 123 since: the low 32 bits, which the reader's wrapping
        // difference turns back into the bytes of the interval.
        {"past 32 bits", NetDevCounters{"wlp2s0", 150 + 5 * GiB + 123, 92}, 7,
         Counts{97, 0x40000000u + 200 + 123}},
        // Where the index cannot be read, counters that went back tell a
        // device made anew.
        {"no index", NetDevCounters{"ppp0", 1000, 1000}, 0, Counts{0, 0}},
        {"no index, traffic", NetDevCounters{"ppp0", 1500, 1010}, 0, Counts{10, 500}},
        {"no index, one direction back", NetDevCounters{"ppp0", 1600, 900}, 0, Counts{0, 0}},
    };
    TLinkByteCount count;
    for (const Reading& r : readings)
        Expect(count, r);
}

// From a count above 2^31 the reader's 32-bit difference to zero would wrap
// to a positive peak: the count steps down through 2^31, two negative
// differences, and the new link's count follows.
TEST(LinkByteCount, ARestartFromAbove2GiBStepsDownThroughTheHalfway) {
    const Reading readings[] = {
        {"first sight", NetDevCounters{"eth0", 0, 0}, 2, Counts{0, 0}},
        {"3 GiB in, 2 GiB out", NetDevCounters{"eth0", 3 * GiB, 2 * GiB}, 2,
         Counts{0x80000000u, 0xC0000000u}},
        // 0 - 2^31 is -2^31, still negative: only received steps.
        {"route to Wi-Fi", NetDevCounters{"wlan0", 777, 55}, 3, Counts{0, 0x80000000u}},
        {"Wi-Fi's own bytes", NetDevCounters{"wlan0", 877, 65}, 3, Counts{10, 100}},
        {"4 GiB - 1 in", NetDevCounters{"wlan0", 777 + 4 * GiB - 1, 65}, 3,
         Counts{10, 0xFFFFFFFFu}},
        {"no link", std::nullopt, 0, Counts{10, 0xFFFFFFFFu}},
        {"made anew", NetDevCounters{"wlan0", 10, 10}, 9, Counts{0, 0x80000000u}},
        {"then its count", NetDevCounters{"wlan0", 510, 60}, 9, Counts{50, 500}},
    };
    TLinkByteCount count;
    for (const Reading& r : readings)
        Expect(count, r);
}

TEST(ProcessorUsage, TheBusyShareSinceTheTimesLastTaken) {
    const CpuTimes start{2000, 8500};
    const struct {
        const char* what;
        CpuTimes now;
        std::uint32_t percent;
    } cases[] = {
        {"half", {2100, 8600}, 50},
        {"all idle", {2000, 9500}, 0},
        {"all busy", {2500, 8500}, 100},
        {"two thirds rounds up", {2200, 8600}, 67},
        {"one third rounds down", {2100, 8700}, 33},
        {"no time passed", start, 0},
        // Idle time going back (iowait does) adds nothing, rather than a
        // wrapped unsigned difference.
        {"idle stepped back", {2100, 8400}, 100},
        {"busy stepped back", {1900, 8600}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TProcessorUsage usage;
        EXPECT_EQ(usage.PercentSince(start), 19u) << "since boot";
        usage.Take(start);
        EXPECT_EQ(usage.PercentSince(c.now), c.percent);
        EXPECT_EQ(usage.PercentSince(c.now), c.percent) << "asking again changes nothing";
    }
}

} // namespace
