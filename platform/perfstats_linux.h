#pragma once

#include "platform/collectors/linuxcollector.h"
#include "platform/registry.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The PerfStats values of HKEY_DYN_DATA, published from a TLinuxCollector
// reading /proc and /sys below `root`.
//
// Keys: "PerfStats\\StartSrv" (value "KERNEL"), "PerfStats\\StartStat"
// (value "KERNEL\\CPUUsage") and "PerfStats\\StatData" (values
// "Dial-Up Adapter\\BytesXmit", "Dial-Up Adapter\\BytesRecvd",
// "Dial-Up Adapter\\ConnectSpeed", "KERNEL\\CPUUsage"), binary values in
// little-endian order: 4 bytes each but for the connect speed, which takes 8,
// since links of 4.3 Gbit/s and more are common. Names compare without regard
// to case, as registry names do.
//
// The values read until the next snapshot are that moment's (none before the
// first). The processor times are read at the snapshot's first read of the
// usage; the usage is that of the time since the previous snapshot whose
// usage was read.
class TPerfStatsLinux : public TDynDataSource {
public:
    explicit TPerfStatsLinux(std::filesystem::path root, std::unique_ptr<TWifiRate> wifi = nullptr,
                             std::unique_ptr<TRouteChanges> routes = nullptr);

    // See TLinuxCollector::PinInterface.
    void PinInterface(std::string name) { collector_.PinInterface(std::move(name)); }

    void TakeSnapshot() override { collector_.TakeSnapshot(); }
    bool KeyExists(const std::string& key) override;
    std::optional<TRegDataInfo> GetDataInfo(const std::string& key,
                                            const std::string& name) override;
    bool GetData(const std::string& key, const std::string& name, void* buffer, int size) override;

private:
    enum class Value { StartSrv, StartStat, BytesXmit, BytesRecvd, ConnectSpeed, CPUUsage };

    static std::optional<Value> Lookup(std::string_view key, std::string_view name);
    std::optional<std::uint64_t> Published(Value value) const;
    static int ValueSize(Value value);

    TLinuxCollector collector_;
};
