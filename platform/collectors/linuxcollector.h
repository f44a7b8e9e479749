#pragma once

#include "platform/collectors/perfcounters.h"
#include "platform/collectors/routechanges.h"
#include "platform/collectors/wifirate.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What one snapshot of the Linux counters read; nothing where a file was
// missing or odd.
struct TLinuxSnapshot {
    // The dial-up adapter's byte counts.
    std::optional<TLinkByteCount::Counts> bytes;
    // Its speed in bits per second.
    std::optional<std::uint64_t> connectSpeed;
    // The processor usage in percent, once ReadProcessorUsage() has read it.
    std::optional<std::uint32_t> cpuUsage;
};

// The counters of a Linux machine, read from /proc and /sys below `root` ("/"
// in the program, a captured tree in tests).
//
// The dial-up adapter is the link to the internet: an up ppp* interface, else
// the interface of the lowest-metric IPv4 default route, else that of the IPv6
// default route, chosen afresh at every snapshot; or the interface pinned by
// name, whatever the routes say. While there is none, the byte counts stay
// as last read (nothing before the first link), and the same device
// coming back goes on counting; see TLinkByteCount. The device list
// (/proc/net/dev), the route tables, whether a ppp or pinned device is up
// (its flags and operstate in /sys) and a speed that could not be read are
// read again only when `routes` says they may have changed (by default the
// kernel's notifications under "/", every snapshot under any other root); in
// between, the adapter's byte counts are read from its statistics files in
// /sys, and from the list where those cannot be read.
//
// TakeSnapshot() reads the link's values; the snapshot holds them until the
// next (nothing before the first). The processor times are read at the
// snapshot's first ReadProcessorUsage(), and kept for the rest of it: for
// each read of /proc/stat the kernel writes a line for every processor and
// interrupt, a sixth of what a tick that shows no processor line costs. The
// usage is that of the time since the snapshot of the last
// EndProcessorInterval(). The collector holds where the byte counts start and
// the processor times of the previous interval, so it must live as long as
// its reader.
//
// The connect speed is the kernel's /sys/class/net/IF/speed, or for a Wi-Fi
// interface (one with phy80211 or wireless in its /sys folder), which has
// none, the transmit bitrate from nl80211 through `wifi` (made on first need
// when none is given). A wired or virtual interface never opens that path.
//
// The /proc files, and the adapter's speed while the same interface stays
// chosen, are kept open and read again from offset 0, which makes the kernel
// produce fresh contents; a fixture tree must therefore be rewritten in place
// (truncate and write), not replaced by renaming.
class TLinuxCollector {
public:
    explicit TLinuxCollector(std::filesystem::path root, std::unique_ptr<TWifiRate> wifi = nullptr,
                             std::unique_ptr<TRouteChanges> routes = nullptr);
    TLinuxCollector(const TLinuxCollector&) = delete;
    TLinuxCollector& operator=(const TLinuxCollector&) = delete;

    // Measures the interface of this name from the next snapshot on; an empty
    // name goes back to the automatic choice. A pinned interface that does not
    // exist, is down or has a name the kernel would refuse has no values.
    void PinInterface(std::string name) { pinned_ = std::move(name); }

    const TLinuxSnapshot& TakeSnapshot();
    const TLinuxSnapshot& Snapshot() const { return snapshot_; }

    // The snapshot's processor usage, its times read at the first call after
    // TakeSnapshot(); nothing before the first snapshot or where /proc/stat
    // cannot be read.
    std::optional<std::uint32_t> ReadProcessorUsage();
    // The usage read for this snapshot was handed on: the next covers the
    // time from this snapshot on. Without it, the next spans this one too.
    void EndProcessorInterval();

private:
    std::optional<std::string> ChooseAdapter(bool routesChanged);
    void ReadDevices();
    std::optional<NetDevCounters> ReadDeviceStatistics(const std::string& adapter);
    std::optional<std::uint64_t> AdapterIndex(const std::string& adapter, bool listRead);
    // The interface of the default route; nothing in `readAll` when a table
    // that was needed could not be read.
    std::optional<std::string> DefaultRouteInterface(bool& readAll);
    bool DeviceUp(const std::string& name);
    bool IsWireless(const std::string& name) const;
    std::optional<std::uint64_t> ReadConnectSpeed(const std::string& adapter);

    // How a file's end is found. The kernel produces some files whole for
    // each read from the start (sysfs attributes, and /proc/stat), so a read
    // that returns less than was asked for has reached the end; others
    // (/proc/net/dev and the route tables) come a page of lines per read,
    // and only an empty read is the end.
    enum class End { EmptyRead, ShortRead };

    // A file kept open between snapshots: reading it again from offset 0
    // makes the kernel produce fresh contents, and saves an open and a close
    // per tick.
    class KeptFile {
    public:
        KeptFile(std::string path, End end) : path_(std::move(path)), end_(end) {}
        KeptFile(const KeptFile&) = delete;
        KeptFile& operator=(const KeptFile&) = delete;
        ~KeptFile() { Close(); }
        // Names another file: closes this one if the name differs.
        void SetPath(const std::string& path);
        // The same for `directory`/`name`/`attribute`, told apart from the
        // name kept without building it: a tick names the same three files.
        void SetPath(std::string_view directory, std::string_view name, std::string_view attribute);
        bool IsOpen() const { return fd_ >= 0; }
        int Descriptor();
        void Close();
        End Ending() const { return end_; }

    private:
        std::string path_;
        End end_;
        int fd_ = -1;
    };

    // The whole file, valid until the next read; nothing if it cannot be read
    // or is implausibly large.
    std::optional<std::string_view> ReadFile(const std::string& path, End end);
    std::optional<std::string_view> ReadFile(KeptFile& file);
    bool ReadAll(int fd, End end);
    void ReleaseBuffer();
    std::string SysNetPath(const std::string& interface, const char* attribute) const;

    KeptFile procNetDev_;
    KeptFile procNetRoute_;
    KeptFile procNetIpv6Route_;
    KeptFile procStat_;
    // The speed of the adapter, kept open while the same name is chosen.
    KeptFile speed_{std::string(), End::ShortRead};
    // Its byte counts, kept open while the device list stays as read.
    KeptFile rxBytes_{std::string(), End::ShortRead};
    KeptFile txBytes_{std::string(), End::ShortRead};
    std::string sysClassNet_;
    std::string pinned_;

    std::vector<char> buffer_;
    std::size_t length_ = 0;

    // Whether the adapter last chosen is a Wi-Fi interface, found out again
    // when another name is chosen.
    std::string kindKnownFor_;
    bool wireless_ = false;
    std::unique_ptr<TWifiRate> wifi_;

    // The devices of /proc/net/dev and the default route's interface as last
    // read, valid while `routes_` reports no change. Meanwhile the adapter's
    // byte counts come from its own statistics files.
    std::unique_ptr<TRouteChanges> routes_;
    bool devicesKnown_ = false;
    std::vector<NetDevCounters> devices_;
    // Whether each device asked about was up, as last read, and the adapter
    // whose speed could not be read, if any.
    std::vector<std::pair<std::string, bool>> upStates_;
    std::string speedUnreadableFor_;
    bool routeInterfaceKnown_ = false;
    std::optional<std::string> routeInterface_;

    // The interface index of the adapter, as read with the device list.
    std::string indexKnownFor_;
    std::optional<std::uint64_t> index_;

    TLinuxSnapshot snapshot_;
    // Whether the snapshot's processor times are still to be read (not
    // before the first snapshot), and the times once read.
    bool cpuToRead_ = false;
    std::optional<CpuTimes> cpuTimes_;
    TLinkByteCount byteCount_;
    TProcessorUsage processorUsage_;
};
