#pragma once

#include "platform/registry.h"

#include <cstdint>

// The counters one tick reads, and the bytes of the interval they close.
struct TCounterSample {
    std::int32_t SentTotal = 0;
    std::int32_t RecvTotal = 0;
    std::int32_t SentNow = 0; // sent per interval
    std::int32_t RecvNow = 0; // received per interval
    // The one value that needs more than 32 bits here: 10 Gbit/s links are
    // common, and the speed is in bits per second.
    std::int64_t ConnectSpeed = 0;
    std::int32_t CPUUsage = 0;
};

// The tick's reads, in its order: a registry accessor on HKEY_DYN_DATA, the
// start requests, then from StatData the CPU usage (only when `ReadCPUUsage`),
// the sent total, the received total and the connect speed, each of 4 bytes
// but the speed, of at most 8. Each interval is
// formed as its total is read, and `LastSentTotal` and `LastRecvTotal` take
// the new totals at once, so a read that raises leaves the totals read before
// it updated. A missing value reads as 0. The accessor is released on every
// way out.
TCounterSample ReadCounterSample(TDynDataSource& DynData, bool ReadCPUUsage,
                                 std::int32_t& LastSentTotal, std::int32_t& LastRecvTotal);
