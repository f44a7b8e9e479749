#include "platform/collectors/perfcounters.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kHalfway = 0x80000000u;

} // namespace

TLinkByteCount::Counts TLinkByteCount::Count(const NetDevCounters& totals,
                                             std::optional<std::uint64_t> index) {
    bool newLink = !seen_ || totals.name != device_;
    if (!newLink) {
        if (index && index_)
            newLink = *index != *index_;
        else
            newLink = totals.rxBytes < received_.lastTotal || totals.txBytes < sent_.lastTotal;
    }
    if (newLink) {
        Restart(sent_, totals.txBytes);
        Restart(received_, totals.rxBytes);
    } else {
        Advance(sent_, totals.txBytes);
        Advance(received_, totals.rxBytes);
    }
    seen_ = true;
    held_ = false;
    device_ = totals.name;
    index_ = index;
    return {sent_.published, received_.published};
}

std::optional<TLinkByteCount::Counts> TLinkByteCount::Held() {
    held_ = true;
    if (!seen_)
        return std::nullopt;
    return Counts{sent_.published, received_.published};
}

void TLinkByteCount::Restart(Direction& d, std::uint64_t total) const {
    d.count = 0;
    d.lastTotal = total;
    // From above 2^31 the step to zero would wrap to a positive difference;
    // 2^31 is as far down as one negative difference goes.
    d.published = seen_ && d.published > kHalfway ? kHalfway : 0;
}

void TLinkByteCount::Advance(Direction& d, std::uint64_t total) const {
    // After a time without a link, the bytes of that time are not the link's.
    // Counters of the same device that went back (a driver that clears them
    // when the link goes down) go on from their new value.
    if (!held_ && total >= d.lastTotal)
        d.count += total - d.lastTotal;
    d.lastTotal = total;
    // The low 32 bits; the reader's differences wrap around.
    d.published = static_cast<std::uint32_t>(d.count);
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
