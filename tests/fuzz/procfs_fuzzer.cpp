// Feeds any text to the parsers of the kernel's /proc and /sys files, and
// checks what must hold for every input, not only that nothing crashes.

#include "text/procfs_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "property violated: %s\n", what);
        std::abort();
    }
}

// A route parser names a device that can be joined into a /sys path, and
// never the loopback device.
void CheckDevice(const std::optional<std::string>& device) {
    if (device)
        Check(IsInterfaceName(*device) && *device != "lo", "a chosen device is a plain name");
}

void CheckNetDev(std::string_view text) {
    const std::vector<NetDevCounters> rows = ParseNetDev(text);
    for (const NetDevCounters& row : rows)
        Check(IsInterfaceName(row.name), "a row's device is a plain name");
    // The rows printed again in the kernel's own layout read back the same.
    std::string again =
        "Inter-|   Receive                                                |  Transmit\n"
        " face |bytes    packets errs drop fifo frame compressed multicast|bytes"
        "    packets errs drop fifo colls carrier compressed\n";
    for (const NetDevCounters& row : rows)
        again += row.name + ": " + std::to_string(row.rxBytes) + " 0 0 0 0 0 0 0 " +
                 std::to_string(row.txBytes) + " 0 0 0 0 0 0 0\n";
    Check(ParseNetDev(again) == rows, "rows read back from the kernel's layout");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // A last line without its newline is never trusted, so more text on it
    // changes nothing.
    const std::string longer = std::string(text) + "x 0 1 2 3 4 5 6 7 8 9 lo: eth0";

    CheckNetDev(text);
    Check(ParseNetDev(text) == ParseNetDev(longer), "net/dev: a cut line is ignored");

    CheckDevice(ParseIpv4DefaultRoute(text));
    Check(ParseIpv4DefaultRoute(text) == ParseIpv4DefaultRoute(longer),
          "route: a cut line is ignored");
    CheckDevice(ParseIpv6DefaultRoute(text));
    Check(ParseIpv6DefaultRoute(text) == ParseIpv6DefaultRoute(longer),
          "ipv6_route: a cut line is ignored");

    const auto times = ParseCpuTimes(text);
    if (times)
        Check(ParseCpuTimes(text.substr(0, text.find('\n') + 1)) == times,
              "stat: the first line alone gives the times");
    Check(times == ParseCpuTimes(longer), "stat: a cut line is ignored");

    const auto mbits = ParseLinkSpeedMbits(text);
    Check(!mbits || *mbits >= 0, "speed: never negative");
    if (mbits)
        Check(ParseLinkSpeedMbits(std::to_string(*mbits) + "\n") == mbits,
              "speed: the decimal form reads back");

    if (const auto count = ParseDeviceStatistic(text))
        Check(ParseDeviceStatistic(std::to_string(*count) + "\n") == count,
              "statistic: the decimal form reads back");

    const std::size_t nul = text.find('\0');
    const std::string_view flags = text.substr(0, nul);
    const std::string_view operstate =
        nul == std::string_view::npos ? std::string_view() : text.substr(nul + 1);
    if (InterfaceUp(flags, operstate))
        Check(InterfaceUp(flags, std::nullopt), "up with an operstate: up without one");
    return 0;
}
