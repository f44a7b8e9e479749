#include "platform/perfcounters.h"

#include <algorithm>

TLinkByteCount::Counts TLinkByteCount::Count(const NetDevCounters& totals) {
    if (totals.name != device_) {
        // Another link carries the traffic now: like a new dial-up
        // connection, its count starts from zero.
        device_ = totals.name;
        rxBase_ = totals.rxBytes;
        txBase_ = totals.txBytes;
    } else if (totals.rxBytes < rxBase_ || totals.txBytes < txBase_) {
        // The kernel's counters went back: the device was made anew under the
        // same name (a redial), so everything it counted belongs to the new link.
        rxBase_ = 0;
        txBase_ = 0;
    }
    // Published as the low 32 bits; the reader's differences wrap around.
    return {static_cast<std::uint32_t>(totals.txBytes - txBase_),
            static_cast<std::uint32_t>(totals.rxBytes - rxBase_)};
}

std::uint32_t TProcessorUsage::PercentSince(const CpuTimes& now) const {
    // iowait is known to step backwards at times; a counter that went back
    // contributes nothing rather than a huge unsigned difference.
    const std::uint64_t busy = now.busy > last_.busy ? now.busy - last_.busy : 0;
    const std::uint64_t idle = now.idle > last_.idle ? now.idle - last_.idle : 0;
    const std::uint64_t total = busy + idle;
    if (total == 0)
        return 0;
    const double percent = 100.0 * static_cast<double>(busy) / static_cast<double>(total);
    return static_cast<std::uint32_t>(std::clamp(percent + 0.5, 0.0, 100.0));
}
