#pragma once

#include "text/procfs_text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The bytes the link has carried since it was first seen, from the kernel's
// cumulative 64-bit counters, presented as the low 32 bits the reader's
// wrapping differences expect.
//
// A new link (another device, or a device made anew under the same name,
// as a dial-up redial makes one) starts its own count from zero, so the
// reader sees one negative difference. The same device coming back after a
// time without a link (a Wi-Fi drop, a cable unplugged, a suspend) goes on
// from where it was, and what it carried while it was not the link is not
// counted: shown in one interval it would be a peak that never happened.
//
// A count above 2^31 cannot drop to zero in one step: minus it wraps to a
// positive 32-bit difference, a peak as false as any. Such a restart
// publishes 2^31 first, and the new count from the next reading on, so the
// drop shows as two negative differences.
class TLinkByteCount {
public:
    struct Counts {
        std::uint32_t sent = 0;
        std::uint32_t received = 0;
        friend bool operator==(const Counts&, const Counts&) = default;
    };

    // The counts of the device `totals.name`, whose kernel totals are
    // `totals` and whose interface index is `index` (nothing when unknown:
    // then counters that went back tell a device made anew).
    Counts Count(const NetDevCounters& totals, std::optional<std::uint64_t> index);
    // For a reading without a link: the counts last published, so that the
    // reader's differences are zero; nothing before any link was seen.
    std::optional<Counts> Held();

private:
    struct Direction {
        std::uint64_t count = 0;     // bytes since the link was first seen
        std::uint64_t lastTotal = 0; // the kernel's total at the last reading
        std::uint32_t published = 0;
    };
    void Restart(Direction& d, std::uint64_t total) const;
    void Advance(Direction& d, std::uint64_t total) const;

    bool seen_ = false;
    bool held_ = false;
    std::string device_;
    std::optional<std::uint64_t> index_;
    Direction sent_;
    Direction received_;
};

// Processor usage between two readings of the processor times.
class TProcessorUsage {
public:
    // Percent of busy time between the times last taken (zero at first: since
    // boot) and `now`, rounded and within 0..100; 0 when no time has passed.
    std::uint32_t PercentSince(const CpuTimes& now) const;
    // `now` becomes the start of the next interval.
    void Take(const CpuTimes& now) { last_ = now; }

private:
    CpuTimes last_;
};
