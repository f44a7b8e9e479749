// Feeds any bytes, as a datagram from the kernel, to the readers of generic
// netlink replies, and checks what must hold for every input.
//
// Input: the datagram. The family id is 0x1c and the request number 7, as in
// the seeds.

#include "text/netlink_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::uint16_t kFamily = 0x1c;
constexpr std::uint32_t kSeq = 7;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "property violated: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const NetlinkBytes datagram(data, size);
    const StationDumpPart part = ParseStationDump(datagram, kFamily, kSeq);
    Check(!part.failed || part.done, "an error reply ends the dump");
    if (part.txBitrate)
        Check(*part.txBitrate % 100'000 == 0 && *part.txBitrate <= 0xFFFFFFFFull * 100'000,
              "a rate is a whole number of 100 kbit/s units of at most 32 bits");

    // Messages are read in order and reading stops at one cut short, so a
    // datagram's first part says nothing the whole does not.
    for (const std::size_t cut : {size / 2, size > 0 ? size - 1 : 0}) {
        const NetlinkBytes prefix = datagram.first(cut);
        const StationDumpPart first = ParseStationDump(prefix, kFamily, kSeq);
        Check(!first.txBitrate || first.txBitrate == part.txBitrate,
              "a part's rate is the whole's");
        Check(!first.done || (part.done && first.failed == part.failed),
              "a part's end is the whole's");
        const auto id = ParseGenlFamilyId(prefix, kSeq);
        Check(!id || id == ParseGenlFamilyId(datagram, kSeq), "a part's family id is the whole's");
    }
    return 0;
}
