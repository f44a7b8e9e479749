#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Parsers of the kernel's /proc and /sys statistics files, each a pure
// function of a file's whole text, with no file access and no Qt, so that
// tests can feed them strings and a fuzzer can build them alone.
//
// The kernel always ends its lines with a newline, so a last line without one
// was cut short and is never trusted. Odd content gives no value (or no row),
// never a crash.

// A name the kernel would accept for a network device: 1 to 15 bytes, not "."
// or "..", no "/", ":", blank or NUL. Names come from files and are joined
// into /sys paths, so nothing else gets that far.
bool IsInterfaceName(std::string_view name);

// One device's row of /proc/net/dev.
struct NetDevCounters {
    std::string name;
    std::uint64_t rxBytes = 0;
    std::uint64_t txBytes = 0;
    friend bool operator==(const NetDevCounters&, const NetDevCounters&) = default;
};

// /proc/net/dev (Documentation/filesystems/proc.rst, "Networking info in
// /proc/net"): two header lines naming the columns, then one line per device,
// "name: receive columns transmit columns". The byte columns are found by the
// second header line, as the format may grow. No rows when the header is not
// there; a row that is not complete and numeric is left out.
std::vector<NetDevCounters> ParseNetDev(std::string_view text);

// /proc/net/route (printed by net/ipv4/fib_trie.c): a header line naming the
// columns, then the main table's routes with addresses and flags in hex and
// the metric in decimal. The interface of the lowest-metric default route
// (destination and mask 0) that is up and not a reject route, on a device
// other than lo; the first listed wins a tie.
std::optional<std::string> ParseIpv4DefaultRoute(std::string_view text);

// /proc/net/ipv6_route (printed by net/ipv6/route.c) has no header: ten
// columns, destination, its prefix length, source, its prefix length, next
// hop, metric, reference count, use, flags (all hex) and device. The same
// choice as for IPv4, among the routes to ::/0.
std::optional<std::string> ParseIpv6DefaultRoute(std::string_view text);

// Processor time in clock ticks, summed over all processors.
struct CpuTimes {
    std::uint64_t busy = 0;
    std::uint64_t idle = 0;
    friend bool operator==(const CpuTimes&, const CpuTimes&) = default;
};

// The first line of /proc/stat (Documentation/filesystems/proc.rst,
// "Miscellaneous kernel statistics in /proc/stat"): "cpu" and the times for
// user, nice, system, idle, iowait, irq, softirq, steal, guest and guest_nice;
// older kernels stop after idle or later. Idle is idle plus iowait; guest time
// is already inside user and nice, so it is left out of busy.
std::optional<CpuTimes> ParseCpuTimes(std::string_view text);

// /sys/class/net/IF/speed (Documentation/ABI/testing/sysfs-class-net): the
// link's speed in Mbit/s, a 32-bit unsigned value that the kernel prints
// signed; -1 where the driver does not know it. Nothing for a negative value
// or one the kernel cannot print.
std::optional<std::int64_t> ParseLinkSpeedMbits(std::string_view text);

// /sys/class/net/IF/statistics/rx_bytes and tx_bytes (Documentation/ABI/
// testing/sysfs-class-net-statistics): the count of /proc/net/dev's byte
// column, the same 64-bit value, in decimal and ended by a newline.
std::optional<std::uint64_t> ParseDeviceStatistic(std::string_view text);

// Whether a device is up from the texts of /sys/class/net/IF/flags (hex, with
// IFF_UP from <net/if.h>) and operstate (Documentation/networking/
// operstates.rst; nothing when the file is missing). Up means administratively
// up and not reported down by its operational state: a ppp device's operstate
// stays "unknown" while the link works, since the driver does not track
// carrier, and the flags file holds the configured flags only, without
// IFF_RUNNING.
bool InterfaceUp(std::string_view flagsText, std::optional<std::string_view> operstateText);
