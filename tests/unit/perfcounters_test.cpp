#include "platform/perfcounters.h"

#include <gtest/gtest.h>

namespace {

using Counts = TLinkByteCount::Counts;

TEST(LinkByteCount, CountsFromFirstSightAndAnewForEachLink) {
    // Each row is one reading of the kernel's totals and the counts published.
    const struct {
        const char* what;
        NetDevCounters totals;
        Counts counts;
    } readings[] = {
        {"first sight", {"tun0", 5000, 700}, {0, 0}},
        {"traffic", {"tun0", 5300, 730}, {30, 300}},
        {"another link starts from zero", {"wlp2s0", 90000, 8000}, {0, 0}},
        {"and counts its own bytes", {"wlp2s0", 90100, 8010}, {10, 100}},
        {"the first link again starts anew", {"tun0", 6000, 800}, {0, 0}},
        // 5 GiB + 123 since: the low 32 bits, which the reader's wrapping
        // difference turns back into the bytes of the interval.
        {"past 32 bits", {"tun0", 6000 + (5ull << 30) + 123, 877}, {77, 0x40000000u + 123}},
        // A device made anew under the same name (a redial) starts from zero
        // in the kernel; all of its count is the new link's.
        {"counters went back", {"tun0", 4000, 600}, {600, 4000}},
        {"and go on from there", {"tun0", 4500, 650}, {650, 4500}},
        {"Wi-Fi again", {"wlp2s0", 1000, 1000}, {0, 0}},
        {"one direction going back is enough", {"wlp2s0", 1500, 900}, {900, 1500}},
    };
    TLinkByteCount count;
    for (const auto& r : readings) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(count.Count(r.totals), r.counts);
    }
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
