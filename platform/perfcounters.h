#pragma once

#include "text/procfs_text.h"

#include <cstdint>
#include <string>
#include <string_view>

// The bytes a link has carried since the moment it was first seen, from the
// kernel's cumulative 64-bit counters, presented as the low 32 bits the
// reader's wrapping differences expect. A different link, like a new dial-up
// connection, starts its own count from zero.
class TLinkByteCount {
public:
    struct Counts {
        std::uint32_t sent = 0;
        std::uint32_t received = 0;
        friend bool operator==(const Counts&, const Counts&) = default;
    };

    // The counts of `device` whose kernel totals are `totals`.
    Counts Count(const NetDevCounters& totals);

private:
    std::string device_;
    std::uint64_t rxBase_ = 0;
    std::uint64_t txBase_ = 0;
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
