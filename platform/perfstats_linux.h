#pragma once

#include "platform/registry.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The PerfStats values of HKEY_DYN_DATA, published from /proc and /sys below
// `root` ("/" in the program, a captured tree in tests).
//
// Keys: "PerfStats\\StartSrv" (value "KERNEL"), "PerfStats\\StartStat"
// (value "KERNEL\\CPUUsage") and "PerfStats\\StatData" (values
// "Dial-Up Adapter\\BytesXmit", "Dial-Up Adapter\\BytesRecvd",
// "Dial-Up Adapter\\ConnectSpeed", "KERNEL\\CPUUsage"), each a 4-byte
// little-endian binary value. Names compare without regard to case, as
// registry names do.
//
// The dial-up adapter is the link to the internet: an up ppp* interface, else
// the interface of the lowest-metric IPv4 default route, else that of the IPv6
// default route, chosen afresh for every sample.
//
// A sample is the set of reads one timer tick makes. Reading StartSrv's
// "KERNEL" starts a new one, and so does asking for a StatData value a second
// time; within a sample each file is read at most once, however many values
// come from it. The source must live as long as its reader: it holds where
// the byte counts start and the processor times of the previous read.
//
// The /proc files, and the adapter's speed while the same interface stays
// chosen, are kept open and read again from offset 0, which makes the kernel
// produce fresh contents; a fixture tree must therefore be rewritten in place
// (truncate and write), not replaced by renaming.
class TPerfStatsLinux : public TDynDataSource {
public:
    explicit TPerfStatsLinux(std::filesystem::path root);

    bool KeyExists(const std::string& key) override;
    std::optional<TRegDataInfo> GetDataInfo(const std::string& key,
                                            const std::string& name) override;
    bool GetData(const std::string& key, const std::string& name, void* buffer, int size) override;

private:
    enum class Value { StartSrv, StartStat, BytesXmit, BytesRecvd, ConnectSpeed, CPUUsage };

    struct DevRow {
        std::string name;
        std::uint64_t rxBytes;
        std::uint64_t txBytes;
    };

    // What one sample has read so far; cleared when a new sample starts.
    struct Sample {
        bool adapterChosen = false;
        std::optional<std::string> adapter;
        bool devRead = false;
        bool countersRead = false;
        std::optional<std::uint32_t> bytesXmit;
        std::optional<std::uint32_t> bytesRecvd;
        bool speedRead = false;
        std::optional<std::uint32_t> connectSpeed;
        bool cpuRead = false;
        std::optional<std::uint32_t> cpuUsage;
        unsigned asked = 0; // one bit per StatData value already asked for
    };

    static std::optional<Value> Lookup(std::string_view key, std::string_view name);
    void BeginSample();
    std::optional<std::uint32_t> Current(Value value);

    const std::vector<DevRow>& DevRows();
    const std::optional<std::string>& Adapter();
    std::optional<std::string> UpPointToPoint();
    std::optional<std::string> Ipv4DefaultRoute();
    std::optional<std::string> Ipv6DefaultRoute();
    bool InterfaceUp(const std::string& name);
    void ReadCounters();
    std::optional<std::uint32_t> ReadConnectSpeed();
    std::optional<std::uint32_t> ReadCPUUsage();

    // A /proc file kept open between samples: reading it again from offset 0
    // makes the kernel produce fresh contents, and saves an open and a close
    // per sample.
    class KeptFile {
    public:
        explicit KeptFile(std::string path) : path_(std::move(path)) {}
        KeptFile(const KeptFile&) = delete;
        KeptFile& operator=(const KeptFile&) = delete;
        ~KeptFile() { Close(); }
        const std::string& Path() const { return path_; }
        // Names another file: closes this one if the name differs.
        void SetPath(const std::string& path);
        bool IsOpen() const { return fd_ >= 0; }
        int Descriptor();
        void Close();

    private:
        std::string path_;
        int fd_ = -1;
    };

    // Read the whole file into the shared buffer; false if it cannot be read
    // or is implausibly large.
    bool ReadFile(const std::string& path);
    bool ReadFile(KeptFile& file);
    bool ReadAll(int fd);
    std::string_view Contents() const { return {buffer_.data(), length_}; }
    std::string SysNetPath(const std::string& interface, const char* attribute) const;

    KeptFile procNetDev_;
    KeptFile procNetRoute_;
    KeptFile procNetIpv6Route_;
    KeptFile procStat_;
    // The speed of the adapter, kept open while the same name is chosen.
    KeptFile speed_{std::string()};
    std::string sysClassNet_;

    std::vector<char> buffer_;
    std::size_t length_ = 0;
    std::vector<DevRow> devRows_;
    Sample sample_;

    // Byte counts run from the moment an interface becomes the adapter.
    std::string countedInterface_;
    std::uint64_t rxBase_ = 0;
    std::uint64_t txBase_ = 0;

    // Processor times at the previous CPU usage read (zero: since boot).
    std::uint64_t lastBusy_ = 0;
    std::uint64_t lastIdle_ = 0;
};
