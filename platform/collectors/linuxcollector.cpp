#include "platform/collectors/linuxcollector.h"

#include "platform/filedescriptor.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace {

constexpr std::size_t kMaxFileSize = 16u << 20; // far above any real /proc or /sys file
// What a read starts with, and the most that is kept between reads: /proc/stat
// of a machine with a thousand processors fits. A larger buffer, needed once
// for some odd file, is given back rather than held for the rest of the run.
constexpr std::size_t kInitialBufferSize = 8192;
constexpr std::size_t kKeptBufferSize = 1u << 20;

} // namespace

TLinuxCollector::TLinuxCollector(std::filesystem::path root, std::unique_ptr<TWifiRate> wifi,
                                 std::unique_ptr<TRouteChanges> routes)
    : procNetDev_((root / "proc/net/dev").string(), End::EmptyRead),
      procNetRoute_((root / "proc/net/route").string(), End::EmptyRead),
      procNetIpv6Route_((root / "proc/net/ipv6_route").string(), End::EmptyRead),
      procStat_((root / "proc/stat").string(), End::ShortRead),
      sysClassNet_((root / "sys/class/net").string()), buffer_(kInitialBufferSize),
      wifi_(std::move(wifi)), routes_(std::move(routes)) {
    if (!routes_) {
        if (root.lexically_normal() == "/")
            routes_ = std::make_unique<TNetlinkRouteChanges>();
        else
            routes_ = std::make_unique<TRoutesAlwaysChanged>();
    }
}

const TLinuxSnapshot& TLinuxCollector::TakeSnapshot() {
    snapshot_ = TLinuxSnapshot{};
    cpuToRead_ = true;
    cpuTimes_.reset();
    // Asked at every snapshot, so that what it reports is what changed since
    // the device list, the route tables and the devices' states were read.
    const bool changed = routes_->Changed();
    if (changed) {
        upStates_.clear();
        speedUnreadableFor_.clear();
        // The kept speed file follows the device it was opened for, and a
        // change may have given the adapter's name to another device (a
        // rename is a link change): it is opened by name again, and the
        // device's kind is looked at again.
        speed_.Close();
        kindKnownFor_.clear();
    }
    bool listRead = false;
    if (changed || !devicesKnown_) {
        ReadDevices();
        listRead = true;
    }
    std::optional<std::string> adapter;
    if (pinned_.empty())
        adapter = ChooseAdapter(changed);
    else if (IsInterfaceName(pinned_) && DeviceUp(pinned_))
        adapter = pinned_;
    if (adapter) {
        std::optional<NetDevCounters> totals;
        if (!listRead)
            totals = ReadDeviceStatistics(*adapter);
        if (!totals) {
            if (!listRead) {
                ReadDevices();
                listRead = true;
            }
            const auto row =
                std::find_if(devices_.begin(), devices_.end(),
                             [&](const NetDevCounters& d) { return d.name == *adapter; });
            if (row != devices_.end())
                totals = *row;
        }
        if (totals)
            snapshot_.bytes = byteCount_.Count(*totals, AdapterIndex(*adapter, listRead));
        snapshot_.connectSpeed = ReadConnectSpeed(*adapter);
    } else {
        speed_.Close();
    }
    // Without a link the counts stay where they were: a missing value would
    // read as zero, and the link's return as a peak of its whole count.
    if (!snapshot_.bytes)
        snapshot_.bytes = byteCount_.Held();
    return snapshot_;
}

// The interface index tells the same device coming back from one made anew
// under its name. It changes only with the device list, which a link change
// makes the snapshot read again.
std::optional<std::uint64_t> TLinuxCollector::AdapterIndex(const std::string& adapter,
                                                           bool listRead) {
    if (listRead || adapter != indexKnownFor_) {
        indexKnownFor_ = adapter;
        index_.reset();
        if (const auto text = ReadFile(SysNetPath(adapter, "ifindex"), End::ShortRead))
            index_ = ParseDeviceStatistic(*text);
    }
    return index_;
}

std::optional<std::uint32_t> TLinuxCollector::ReadProcessorUsage() {
    if (cpuToRead_) {
        cpuToRead_ = false;
        if (const auto text = ReadFile(procStat_))
            cpuTimes_ = ParseCpuTimes(*text);
        if (cpuTimes_)
            snapshot_.cpuUsage = processorUsage_.PercentSince(*cpuTimes_);
    }
    return snapshot_.cpuUsage;
}

void TLinuxCollector::EndProcessorInterval() {
    if (cpuTimes_)
        processorUsage_.Take(*cpuTimes_);
}

void TLinuxCollector::ReadDevices() {
    devices_.clear();
    const auto text = ReadFile(procNetDev_);
    if (text)
        devices_ = ParseNetDev(*text);
    // Unread, it is read again at the next snapshot.
    devicesKnown_ = text.has_value();
    // Opened afresh for whatever device now has the adapter's name.
    rxBytes_.Close();
    txBytes_.Close();
}

// The adapter's two byte counts of /proc/net/dev, the same counters, from
// its own statistics files: two small files kept open cost less than the
// kernel writing a line for every device.
std::optional<NetDevCounters> TLinuxCollector::ReadDeviceStatistics(const std::string& adapter) {
    rxBytes_.SetPath(sysClassNet_, adapter, "statistics/rx_bytes");
    txBytes_.SetPath(sysClassNet_, adapter, "statistics/tx_bytes");
    std::optional<std::uint64_t> rx, tx;
    if (const auto text = ReadFile(rxBytes_))
        rx = ParseDeviceStatistic(*text);
    if (const auto text = ReadFile(txBytes_))
        tx = ParseDeviceStatistic(*text);
    if (!rx || !tx)
        return std::nullopt;
    return NetDevCounters{adapter, *rx, *tx};
}

// A ppp link is the dial-up adapter itself, whether or not it carries the
// default route (pppd without "defaultroute", or a VPN over it).
std::optional<std::string> TLinuxCollector::ChooseAdapter(bool routesChanged) {
    for (const NetDevCounters& device : devices_)
        if (device.name.compare(0, 3, "ppp") == 0 && DeviceUp(device.name))
            return device.name;
    if (routesChanged || !routeInterfaceKnown_) {
        bool readAll = false;
        routeInterface_ = DefaultRouteInterface(readAll);
        // A table that could not be read is tried again at the next snapshot.
        routeInterfaceKnown_ = readAll;
    }
    return routeInterface_;
}

std::optional<std::string> TLinuxCollector::DefaultRouteInterface(bool& readAll) {
    bool ipv4Read = false;
    if (const auto text = ReadFile(procNetRoute_)) {
        ipv4Read = true;
        if (auto device = ParseIpv4DefaultRoute(*text)) {
            readAll = true;
            return device;
        }
    }
    const auto text = ReadFile(procNetIpv6Route_);
    readAll = ipv4Read && text;
    return text ? ParseIpv6DefaultRoute(*text) : std::nullopt;
}

// A device going up or down, administratively or in its operational state,
// is a link change the route watch reports; until then the answer stands
// (two sysfs path walks cost more than all the other reads of a tick).
bool TLinuxCollector::DeviceUp(const std::string& name) {
    for (const auto& [device, up] : upStates_)
        if (device == name)
            return up;
    bool up = false;
    if (const auto flagsText = ReadFile(SysNetPath(name, "flags"), End::ShortRead)) {
        const std::string flags(*flagsText); // the next read reuses the buffer
        up = InterfaceUp(flags, ReadFile(SysNetPath(name, "operstate"), End::ShortRead));
    }
    upStates_.emplace_back(name, up);
    return up;
}

// The kernel's documentation of /sys/class/net (Documentation/ABI/testing/
// sysfs-class-net) gives phy80211 to a device of the wireless stack, and the
// older wireless extensions add wireless.
bool TLinuxCollector::IsWireless(const std::string& name) const {
    return ::access(SysNetPath(name, "phy80211").c_str(), F_OK) == 0 ||
           ::access(SysNetPath(name, "wireless").c_str(), F_OK) == 0;
}

// The speed in bits per second. Reading the file fails (EINVAL) on a link that
// is down and on many virtual devices, and on every Wi-Fi device, whose rate
// only nl80211 knows.
std::optional<std::uint64_t> TLinuxCollector::ReadConnectSpeed(const std::string& adapter) {
    if (adapter != kindKnownFor_) {
        kindKnownFor_ = adapter;
        wireless_ = IsWireless(adapter);
    }
    if (wireless_) {
        speed_.Close();
        if (!wifi_)
            wifi_ = std::make_unique<TNl80211Rate>();
        return wifi_->TxBitrate(adapter);
    }
    // Kept open while the same name is chosen: a path walk through sysfs
    // costs more than the rest of the tick's reads. The descriptor follows
    // the device, not the name; a removed device's file fails to read and is
    // opened afresh at once, and a rename, a link change, closes it at the
    // snapshot, so the speed is always that of the device the name stands
    // for now.
    // A speed the kernel refused stays unread until a link changes: it refuses
    // it for a link that is down, which coming up is a link change, and
    // always for many virtual devices, ppp among them, where opening it
    // afresh every tick would walk the sysfs path every time.
    if (adapter == speedUnreadableFor_)
        return std::nullopt;
    speed_.SetPath(sysClassNet_, adapter, "speed");
    const bool wasOpen = speed_.IsOpen();
    std::optional<std::string_view> text = ReadFile(speed_);
    if (!text && wasOpen)
        text = ReadFile(speed_);
    if (!text)
        speedUnreadableFor_ = adapter;
    const auto mbits = text ? ParseLinkSpeedMbits(*text) : std::nullopt;
    if (!mbits)
        return std::nullopt;
    return static_cast<std::uint64_t>(*mbits) * 1000000;
}

int TLinuxCollector::KeptFile::Descriptor() {
    if (fd_ < 0)
        fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    return fd_;
}

void TLinuxCollector::KeptFile::SetPath(const std::string& path) {
    if (path == path_)
        return;
    Close();
    path_ = path;
}

void TLinuxCollector::KeptFile::SetPath(std::string_view directory, std::string_view name,
                                        std::string_view attribute) {
    const std::string_view kept = path_;
    const std::size_t nameAt = directory.size() + 1;
    const std::size_t attributeAt = nameAt + name.size() + 1;
    if (kept.size() == attributeAt + attribute.size() &&
        kept.substr(0, directory.size()) == directory && kept[nameAt - 1] == '/' &&
        kept.substr(nameAt, name.size()) == name && kept[attributeAt - 1] == '/' &&
        kept.substr(attributeAt) == attribute)
        return;
    std::string path;
    path.reserve(attributeAt + attribute.size());
    path.append(directory).append(1, '/').append(name).append(1, '/').append(attribute);
    SetPath(path);
}

void TLinuxCollector::KeptFile::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

std::optional<std::string_view> TLinuxCollector::ReadFile(const std::string& path, End end) {
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0 || !ReadAll(fd.get(), end))
        return std::nullopt;
    return std::string_view(buffer_.data(), length_);
}

std::optional<std::string_view> TLinuxCollector::ReadFile(KeptFile& file) {
    if (file.Descriptor() >= 0 && ReadAll(file.Descriptor(), file.Ending()))
        return std::string_view(buffer_.data(), length_);
    // Opened afresh on the next read, in case the file came back.
    file.Close();
    return std::nullopt;
}

// /proc files report a size of 0, so this reads until end of file, from
// offset 0 whatever was read before. A whole file: a fixed small buffer would
// cut /proc/stat short on a many-core machine. A file produced whole ends at
// a short read, which saves a read per file and tick; so does an ordinary
// file (a captured tree's).
bool TLinuxCollector::ReadAll(int fd, End end) {
    length_ = 0;
    // Nothing points into the buffer once a new read begins.
    if (buffer_.size() > kKeptBufferSize)
        ReleaseBuffer();
    for (;;) {
        if (length_ == buffer_.size()) {
            if (buffer_.size() >= kMaxFileSize) {
                ReleaseBuffer();
                return false;
            }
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
        const bool shortRead = static_cast<std::size_t>(n) < buffer_.size() - length_;
        length_ += static_cast<std::size_t>(n);
        if (shortRead && end == End::ShortRead)
            return true;
    }
}

void TLinuxCollector::ReleaseBuffer() {
    std::vector<char>(kInitialBufferSize).swap(buffer_);
    length_ = 0;
    // The C library keeps freed memory for later allocations; this gives it
    // back to the system now.
    ::malloc_trim(0);
}

std::string TLinuxCollector::SysNetPath(const std::string& interface, const char* attribute) const {
    std::string path = sysClassNet_;
    path += '/';
    path += interface;
    path += '/';
    path += attribute;
    return path;
}
