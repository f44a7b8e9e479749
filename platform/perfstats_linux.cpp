#include "platform/perfstats_linux.h"

#include "platform/asciitext.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::size_t kMaxFileSize = 16u << 20; // far above any real /proc or /sys file
constexpr int kValueSize = 4;

// Interface flags and route flags as the kernel's uapi headers define them.
constexpr unsigned kIffUp = 0x1;
constexpr unsigned kRtfUp = 0x0001;
constexpr unsigned kRtfReject = 0x0200;

// Calls `f` for each line that ends in a newline. A last line without one was
// cut short (the kernel always ends its lines), so it is not trusted.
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

// A name the kernel would accept for a network device. Names come from files
// and are joined into /sys paths, so nothing else gets that far.
bool IsInterfaceName(std::string_view name) {
    if (name.empty() || name.size() > 15 || name == "." || name == "..")
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || c == ':' || IsAsciiSpace(c) || c == '\0';
    });
}

std::optional<std::size_t> IndexOf(const std::vector<std::string_view>& words,
                                   std::string_view word) {
    const auto it = std::find(words.begin(), words.end(), word);
    if (it == words.end())
        return std::nullopt;
    return static_cast<std::size_t>(it - words.begin());
}

void PutLittleEndian(std::uint32_t value, void* buffer) {
    unsigned char bytes[kValueSize];
    for (int i = 0; i < kValueSize; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    std::memcpy(buffer, bytes, sizeof bytes);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

TPerfStatsLinux::TPerfStatsLinux(std::filesystem::path root)
    : procNetDev_((root / "proc/net/dev").string()),
      procNetRoute_((root / "proc/net/route").string()),
      procNetIpv6Route_((root / "proc/net/ipv6_route").string()),
      procStat_((root / "proc/stat").string()), sysClassNet_((root / "sys/class/net").string()),
      buffer_(8192) {}

std::optional<TPerfStatsLinux::Value> TPerfStatsLinux::Lookup(std::string_view key,
                                                              std::string_view name) {
    if (EqualsIgnoringAsciiCase(key, "PerfStats\\StartSrv")) {
        if (EqualsIgnoringAsciiCase(name, "KERNEL"))
            return Value::StartSrv;
    } else if (EqualsIgnoringAsciiCase(key, "PerfStats\\StartStat")) {
        if (EqualsIgnoringAsciiCase(name, "KERNEL\\CPUUsage"))
            return Value::StartStat;
    } else if (EqualsIgnoringAsciiCase(key, "PerfStats\\StatData")) {
        if (EqualsIgnoringAsciiCase(name, "Dial-Up Adapter\\BytesXmit"))
            return Value::BytesXmit;
        if (EqualsIgnoringAsciiCase(name, "Dial-Up Adapter\\BytesRecvd"))
            return Value::BytesRecvd;
        if (EqualsIgnoringAsciiCase(name, "Dial-Up Adapter\\ConnectSpeed"))
            return Value::ConnectSpeed;
        if (EqualsIgnoringAsciiCase(name, "KERNEL\\CPUUsage"))
            return Value::CPUUsage;
    }
    return std::nullopt;
}

bool TPerfStatsLinux::KeyExists(const std::string& key) {
    return key.empty() || EqualsIgnoringAsciiCase(key, "PerfStats") ||
           EqualsIgnoringAsciiCase(key, "PerfStats\\StartSrv") ||
           EqualsIgnoringAsciiCase(key, "PerfStats\\StartStat") ||
           EqualsIgnoringAsciiCase(key, "PerfStats\\StatData");
}

std::optional<TRegDataInfo> TPerfStatsLinux::GetDataInfo(const std::string& key,
                                                         const std::string& name) {
    const std::optional<Value> value = Lookup(key, name);
    if (!value)
        return std::nullopt;
    if (*value == Value::StartSrv) {
        // The tick's first read: what follows belongs to a fresh sample.
        BeginSample();
    } else if (*value != Value::StartStat) {
        // A value asked for twice can only mean a later sample, whoever the
        // reader; so a reader that never sends the start request still sees
        // the counters move.
        const unsigned bit = 1u << static_cast<unsigned>(*value);
        if (sample_.asked & bit)
            BeginSample();
        sample_.asked |= bit;
        if (!Current(*value))
            return std::nullopt;
    }
    return TRegDataInfo{TRegDataType::rdBinary, kValueSize};
}

bool TPerfStatsLinux::GetData(const std::string& key, const std::string& name, void* buffer,
                              int size) {
    const std::optional<Value> value = Lookup(key, name);
    if (!value || size < kValueSize)
        return false;
    if (*value == Value::StartSrv || *value == Value::StartStat) {
        // A start request's reply carries nothing the reader uses.
        PutLittleEndian(0, buffer);
        return true;
    }
    const std::optional<std::uint32_t> current = Current(*value);
    if (!current)
        return false;
    PutLittleEndian(*current, buffer);
    return true;
}

void TPerfStatsLinux::BeginSample() {
    sample_ = Sample{};
}

std::optional<std::uint32_t> TPerfStatsLinux::Current(Value value) {
    switch (value) {
    case Value::BytesXmit:
    case Value::BytesRecvd:
        if (!sample_.countersRead)
            ReadCounters();
        return value == Value::BytesXmit ? sample_.bytesXmit : sample_.bytesRecvd;
    case Value::ConnectSpeed:
        if (!sample_.speedRead) {
            sample_.speedRead = true;
            sample_.connectSpeed = ReadConnectSpeed();
        }
        return sample_.connectSpeed;
    case Value::CPUUsage:
        if (!sample_.cpuRead) {
            sample_.cpuRead = true;
            sample_.cpuUsage = ReadCPUUsage();
        }
        return sample_.cpuUsage;
    case Value::StartSrv:
    case Value::StartStat:
        break;
    }
    return 0u;
}

int TPerfStatsLinux::KeptFile::Descriptor() {
    if (fd_ < 0)
        fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    return fd_;
}

void TPerfStatsLinux::KeptFile::SetPath(const std::string& path) {
    if (path == path_)
        return;
    Close();
    path_ = path;
}

void TPerfStatsLinux::KeptFile::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool TPerfStatsLinux::ReadFile(const std::string& path) {
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return fd.get() >= 0 && ReadAll(fd.get());
}

bool TPerfStatsLinux::ReadFile(KeptFile& file) {
    if (file.Descriptor() >= 0 && ReadAll(file.Descriptor()))
        return true;
    // Opened afresh on the next sample, in case the file came back.
    file.Close();
    return false;
}

// /proc files report a size of 0, so this reads until end of file, from
// offset 0 whatever was read before.
bool TPerfStatsLinux::ReadAll(int fd) {
    length_ = 0;
    for (;;) {
        if (length_ == buffer_.size()) {
            if (buffer_.size() >= kMaxFileSize)
                return false;
            buffer_.resize(buffer_.size() * 2);
        }
        const ssize_t n = ::pread(fd, buffer_.data() + length_, buffer_.size() - length_,
                                  static_cast<off_t>(length_));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // For instance EINVAL from the speed of a link that is down.
            length_ = 0;
            return false;
        }
        if (n == 0)
            return true;
        length_ += static_cast<std::size_t>(n);
    }
}

std::string TPerfStatsLinux::SysNetPath(const std::string& interface, const char* attribute) const {
    std::string path = sysClassNet_;
    path += '/';
    path += interface;
    path += '/';
    path += attribute;
    return path;
}

// /proc/net/dev: two header lines naming the columns, then one line per
// device, "name: receive columns transmit columns". The column order is taken
// from the header, as the kernel documents it may grow.
const std::vector<TPerfStatsLinux::DevRow>& TPerfStatsLinux::DevRows() {
    if (sample_.devRead)
        return devRows_;
    sample_.devRead = true;
    devRows_.clear();
    if (!ReadFile(procNetDev_))
        return devRows_;

    std::vector<std::string_view> words;
    int lineNumber = 0;
    std::size_t rxColumn = 0, txColumn = 0, columns = 0;
    bool headerFound = false;
    ForEachLine(Contents(), [&](std::string_view line) {
        ++lineNumber;
        if (lineNumber == 1)
            return true;
        if (lineNumber == 2) {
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
            devRows_.push_back(DevRow{std::string(name), *rx, *tx});
        return true;
    });
    if (!headerFound)
        devRows_.clear();
    return devRows_;
}

const std::optional<std::string>& TPerfStatsLinux::Adapter() {
    if (!sample_.adapterChosen) {
        sample_.adapterChosen = true;
        sample_.adapter = UpPointToPoint();
        if (!sample_.adapter)
            sample_.adapter = Ipv4DefaultRoute();
        if (!sample_.adapter)
            sample_.adapter = Ipv6DefaultRoute();
    }
    return sample_.adapter;
}

// A ppp link is the dial-up adapter itself, whether or not it carries the
// default route (pppd without "defaultroute", or a VPN over it).
std::optional<std::string> TPerfStatsLinux::UpPointToPoint() {
    for (const DevRow& row : DevRows()) {
        if (row.name.compare(0, 3, "ppp") == 0 && InterfaceUp(row.name))
            return row.name;
    }
    return std::nullopt;
}

// Up means administratively up (IFF_UP in the device flags) and not reported
// down by its operational state. A ppp device's operstate stays "unknown"
// while the link works, since the driver does not track carrier; and the
// flags file holds the configured flags only, without IFF_RUNNING.
bool TPerfStatsLinux::InterfaceUp(const std::string& name) {
    if (!ReadFile(SysNetPath(name, "flags")))
        return false;
    std::string_view text = TrimAsciiSpace(Contents());
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    const auto flags = ParseUnsigned(text, 16);
    if (!flags || !(*flags & kIffUp))
        return false;
    if (!ReadFile(SysNetPath(name, "operstate")))
        return true;
    const std::string_view state = TrimAsciiSpace(Contents());
    return state == "up" || state == "unknown";
}

// /proc/net/route: a header line naming the columns, then the main table's
// routes, addresses and flags in hex, the metric in decimal.
std::optional<std::string> TPerfStatsLinux::Ipv4DefaultRoute() {
    if (!ReadFile(procNetRoute_))
        return std::nullopt;
    std::vector<std::string_view> words;
    std::optional<std::size_t> iface, destination, flags, metric, mask;
    std::size_t columns = 0;
    bool header = true;
    std::optional<std::string> best;
    std::uint32_t bestMetric = 0;
    ForEachLine(Contents(), [&](std::string_view line) {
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
        if (!(*routeFlags & kRtfUp) || (*routeFlags & kRtfReject) || !IsInterfaceName(name) ||
            name == "lo")
            return true;
        const auto routeMetric = static_cast<std::uint32_t>(*priority);
        if (!best || routeMetric < bestMetric) {
            best = std::string(name);
            bestMetric = routeMetric;
        }
        return true;
    });
    return best;
}

// /proc/net/ipv6_route has no header: destination, its prefix length, source,
// its prefix length, next hop, metric, reference count, use, flags (all hex),
// device. The kernel lists an unreachable ::/0 on lo at the worst metric,
// which the reject flag and the device rule out.
std::optional<std::string> TPerfStatsLinux::Ipv6DefaultRoute() {
    if (!ReadFile(procNetIpv6Route_))
        return std::nullopt;
    std::vector<std::string_view> words;
    std::optional<std::string> best;
    std::uint32_t bestMetric = 0;
    ForEachLine(Contents(), [&](std::string_view line) {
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
        if (!(*routeFlags & kRtfUp) || (*routeFlags & kRtfReject) || !IsInterfaceName(name) ||
            name == "lo")
            return true;
        if (!best || *routeMetric < bestMetric) {
            best = std::string(name);
            bestMetric = static_cast<std::uint32_t>(*routeMetric);
        }
        return true;
    });
    return best;
}

void TPerfStatsLinux::ReadCounters() {
    sample_.countersRead = true;
    const std::optional<std::string>& adapter = Adapter();
    if (!adapter)
        return;
    const std::vector<DevRow>& rows = DevRows();
    const auto row =
        std::find_if(rows.begin(), rows.end(), [&](const DevRow& r) { return r.name == *adapter; });
    if (row == rows.end())
        return;
    if (*adapter != countedInterface_) {
        // Another link carries the traffic now: like a new dial-up
        // connection, its count starts from zero.
        countedInterface_ = *adapter;
        rxBase_ = row->rxBytes;
        txBase_ = row->txBytes;
    } else if (row->rxBytes < rxBase_ || row->txBytes < txBase_) {
        // The kernel's counters went back: the device was made anew under the
        // same name (a redial), so everything it counted belongs to the new link.
        rxBase_ = 0;
        txBase_ = 0;
    }
    // Published as the low 32 bits; the reader's differences wrap around.
    sample_.bytesXmit = static_cast<std::uint32_t>(row->txBytes - txBase_);
    sample_.bytesRecvd = static_cast<std::uint32_t>(row->rxBytes - rxBase_);
}

// /sys/class/net/IF/speed holds Mbit/s, or -1 where the driver does not know
// it; reading it fails (EINVAL) on a link that is down and on many virtual
// devices.
std::optional<std::uint32_t> TPerfStatsLinux::ReadConnectSpeed() {
    const std::optional<std::string>& adapter = Adapter();
    if (!adapter) {
        speed_.Close();
        return std::nullopt;
    }
    // Kept open while the same name is chosen: a path walk through sysfs
    // costs more than the rest of the tick's reads. The descriptor follows
    // the device, not the name; but a device is renamed only while down, when
    // its speed cannot be read, and a removed device's file fails to read:
    // either way the name is opened afresh, at once, so the speed is always
    // that of the device the name stands for now.
    speed_.SetPath(SysNetPath(*adapter, "speed"));
    const bool wasOpen = speed_.IsOpen();
    if (!ReadFile(speed_) && !(wasOpen && ReadFile(speed_)))
        return std::nullopt;
    const auto mbits = ParseSigned(TrimAsciiSpace(Contents()));
    if (!mbits || *mbits < 0)
        return std::nullopt;
    constexpr std::int64_t maxMbits = std::numeric_limits<std::uint32_t>::max() / 1000000;
    if (*mbits > maxMbits)
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(*mbits * 1000000);
}

// The first line of /proc/stat sums all processors: "cpu" and times in clock
// ticks for user, nice, system, idle, iowait, irq, softirq, steal, guest and
// guest_nice (older kernels stop earlier). Guest time is already counted in
// user and nice, so it is left out of the sum.
std::optional<std::uint32_t> TPerfStatsLinux::ReadCPUUsage() {
    if (!ReadFile(procStat_))
        return std::nullopt;
    const std::string_view text = Contents();
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos)
        return std::nullopt;
    std::vector<std::string_view> words;
    SplitWords(text.substr(0, end), words);
    if (words.size() < 5 || words[0] != std::string_view("cpu"))
        return std::nullopt;
    std::uint64_t times[8] = {};
    const std::size_t count = std::min<std::size_t>(words.size() - 1, 8);
    for (std::size_t i = 0; i < count; ++i) {
        const auto t = ParseUnsigned(words[i + 1]);
        if (!t)
            return std::nullopt;
        times[i] = *t;
    }
    const std::uint64_t idle = times[3] + times[4];
    const std::uint64_t busy = times[0] + times[1] + times[2] + times[5] + times[6] + times[7];
    // iowait is known to step backwards at times; a counter that went back
    // contributes nothing rather than a huge unsigned difference.
    const std::uint64_t busyDelta = busy > lastBusy_ ? busy - lastBusy_ : 0;
    const std::uint64_t idleDelta = idle > lastIdle_ ? idle - lastIdle_ : 0;
    lastBusy_ = busy;
    lastIdle_ = idle;
    const std::uint64_t total = busyDelta + idleDelta;
    if (total == 0)
        return 0u;
    const double percent = 100.0 * static_cast<double>(busyDelta) / static_cast<double>(total);
    return static_cast<std::uint32_t>(std::clamp(percent + 0.5, 0.0, 100.0));
}
