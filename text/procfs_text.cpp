#include "text/procfs_text.h"

#include "text/asciitext.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>
// The C library's <net/if.h> first: the kernel's <linux/if.h>, which
// <linux/route.h> brings in, then leaves out what the C library defined.
#include <net/if.h>

#include <linux/route.h>

namespace {

// Calls `f` for each line that ends in a newline, until `f` returns false.
template <class F> void ForEachLine(std::string_view text, F&& f) {
    for (;;) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos)
            return;
        if (!f(text.substr(0, end)))
            return;
        text.remove_prefix(end + 1);
    }
}

void SplitWords(std::string_view line, std::vector<std::string_view>& words) {
    words.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsAsciiSpace(line[i]))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && !IsAsciiSpace(line[i]))
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
}

// The whole of `s` as an unsigned number; nothing for empty, signed, partly
// numeric or out-of-range text.
std::optional<std::uint64_t> ParseUnsigned(std::string_view s, int base = 10) {
    if (s.empty() || s.front() == '-' || s.front() == '+')
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> ParseSigned(std::string_view s) {
    if (s.empty() || s.front() == '+')
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

std::optional<std::size_t> IndexOf(const std::vector<std::string_view>& words,
                                   std::string_view word) {
    const auto it = std::find(words.begin(), words.end(), word);
    if (it == words.end())
        return std::nullopt;
    return static_cast<std::size_t>(it - words.begin());
}

// A default route can carry the traffic: it is up, it does not refuse
// packets, and it does not lead to the loopback device (where the kernel
// keeps an unreachable ::/0 at the worst metric).
bool UsableRoute(std::uint64_t flags, std::string_view device) {
    return (flags & RTF_UP) && !(flags & RTF_REJECT) && IsInterfaceName(device) && device != "lo";
}

// Keeps the lowest metric seen; the first listed wins a tie.
struct BestRoute {
    std::optional<std::string> device;
    std::uint32_t metric = 0;
    void Offer(std::string_view name, std::uint32_t routeMetric) {
        if (!device || routeMetric < metric) {
            device = std::string(name);
            metric = routeMetric;
        }
    }
};

} // namespace

bool IsInterfaceName(std::string_view name) {
    if (name.empty() || name.size() >= IFNAMSIZ || name == "." || name == "..")
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || c == ':' || IsAsciiSpace(c) || c == '\0';
    });
}

std::vector<NetDevCounters> ParseNetDev(std::string_view text) {
    std::vector<NetDevCounters> rows;
    std::vector<std::string_view> words;
    int lineNumber = 0;
    std::size_t rxColumn = 0, txColumn = 0, columns = 0;
    bool headerFound = false;
    ForEachLine(text, [&](std::string_view line) {
        ++lineNumber;
        if (lineNumber == 1)
            return true;
        if (lineNumber == 2) {
            // " face |bytes packets ...|bytes packets ...": receive columns
            // between the bars, transmit columns after the second.
            const std::size_t bar1 = line.find('|');
            const std::size_t bar2 =
                bar1 == std::string_view::npos ? bar1 : line.find('|', bar1 + 1);
            if (bar2 == std::string_view::npos)
                return false;
            SplitWords(line.substr(bar1 + 1, bar2 - bar1 - 1), words);
            const std::size_t receiveColumns = words.size();
            const auto rx = IndexOf(words, "bytes");
            SplitWords(line.substr(bar2 + 1), words);
            const auto tx = IndexOf(words, "bytes");
            if (!rx || !tx)
                return false;
            rxColumn = *rx;
            txColumn = receiveColumns + *tx;
            columns = receiveColumns + words.size();
            headerFound = true;
            return true;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return true;
        const std::string_view name = TrimAsciiSpace(line.substr(0, colon));
        SplitWords(line.substr(colon + 1), words);
        if (!IsInterfaceName(name) || words.size() < columns)
            return true;
        const auto rx = ParseUnsigned(words[rxColumn]);
        const auto tx = ParseUnsigned(words[txColumn]);
        if (rx && tx)
            rows.push_back(NetDevCounters{std::string(name), *rx, *tx});
        return true;
    });
    if (!headerFound)
        rows.clear();
    return rows;
}

std::optional<std::string> ParseIpv4DefaultRoute(std::string_view text) {
    std::vector<std::string_view> words;
    std::optional<std::size_t> iface, destination, flags, metric, mask;
    std::size_t columns = 0;
    bool header = true;
    BestRoute best;
    ForEachLine(text, [&](std::string_view line) {
        SplitWords(line, words);
        if (header) {
            header = false;
            iface = IndexOf(words, "Iface");
            destination = IndexOf(words, "Destination");
            flags = IndexOf(words, "Flags");
            metric = IndexOf(words, "Metric");
            mask = IndexOf(words, "Mask");
            if (!iface || !destination || !flags || !metric || !mask)
                return false;
            columns = std::max({*iface, *destination, *flags, *metric, *mask}) + 1;
            return true;
        }
        if (words.size() < columns)
            return true;
        const auto dest = ParseUnsigned(words[*destination], 16);
        const auto netmask = ParseUnsigned(words[*mask], 16);
        const auto routeFlags = ParseUnsigned(words[*flags], 16);
        // The kernel prints the 32-bit priority with %d.
        const auto priority = ParseSigned(words[*metric]);
        const std::string_view name = words[*iface];
        if (!dest || !netmask || !routeFlags || !priority || *dest != 0 || *netmask != 0)
            return true;
        if (UsableRoute(*routeFlags, name))
            best.Offer(name, static_cast<std::uint32_t>(*priority));
        return true;
    });
    return best.device;
}

std::optional<std::string> ParseIpv6DefaultRoute(std::string_view text) {
    std::vector<std::string_view> words;
    BestRoute best;
    ForEachLine(text, [&](std::string_view line) {
        SplitWords(line, words);
        if (words.size() != 10)
            return true;
        const auto prefix = ParseUnsigned(words[1], 16);
        const auto routeMetric = ParseUnsigned(words[5], 16);
        const auto routeFlags = ParseUnsigned(words[8], 16);
        const std::string_view name = words[9];
        if (words[0] != std::string_view("00000000000000000000000000000000") || !prefix ||
            *prefix != 0 || !routeMetric || *routeMetric > 0xFFFFFFFFu || !routeFlags)
            return true;
        if (UsableRoute(*routeFlags, name))
            best.Offer(name, static_cast<std::uint32_t>(*routeMetric));
        return true;
    });
    return best.device;
}

std::optional<CpuTimes> ParseCpuTimes(std::string_view text) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos)
        return std::nullopt;
    // Read every tick: the words are walked in place, not gathered.
    const std::string_view line = text.substr(0, end);
    std::size_t at = 0;
    const auto nextWord = [&]() {
        while (at < line.size() && IsAsciiSpace(line[at]))
            ++at;
        const std::size_t start = at;
        while (at < line.size() && !IsAsciiSpace(line[at]))
            ++at;
        return line.substr(start, at - start);
    };
    if (nextWord() != std::string_view("cpu"))
        return std::nullopt;
    std::uint64_t times[8] = {};
    std::size_t count = 0;
    for (; count < std::size(times); ++count) {
        const std::string_view word = nextWord();
        if (word.empty())
            break;
        const auto t = ParseUnsigned(word);
        if (!t)
            return std::nullopt;
        times[count] = *t;
    }
    if (count < 4)
        return std::nullopt;
    return CpuTimes{times[0] + times[1] + times[2] + times[5] + times[6] + times[7],
                    times[3] + times[4]};
}

std::optional<std::int64_t> ParseLinkSpeedMbits(std::string_view text) {
    const auto mbits = ParseSigned(TrimAsciiSpace(text));
    if (!mbits || *mbits < 0 || *mbits > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return mbits;
}

std::optional<std::uint64_t> ParseDeviceStatistic(std::string_view text) {
    if (text.empty() || text.back() != '\n')
        return std::nullopt;
    text.remove_suffix(1);
    return ParseUnsigned(text);
}

bool InterfaceUp(std::string_view flagsText, std::optional<std::string_view> operstateText) {
    std::string_view flagsHex = TrimAsciiSpace(flagsText);
    if (flagsHex.size() > 2 && flagsHex[0] == '0' && (flagsHex[1] == 'x' || flagsHex[1] == 'X'))
        flagsHex.remove_prefix(2);
    const auto flags = ParseUnsigned(flagsHex, 16);
    if (!flags || !(*flags & IFF_UP))
        return false;
    if (!operstateText)
        return true;
    const std::string_view state = TrimAsciiSpace(*operstateText);
    return state == "up" || state == "unknown";
}
