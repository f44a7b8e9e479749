#include "platform/perfstats_linux.h"

#include "text/asciitext.h"

#include <cstring>

namespace {

constexpr int kValueSize = 4;
constexpr int kSpeedSize = 8;

void PutLittleEndian(std::uint64_t value, int size, void* buffer) {
    unsigned char bytes[sizeof value];
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    std::memcpy(buffer, bytes, static_cast<std::size_t>(size));
}

} // namespace

TPerfStatsLinux::TPerfStatsLinux(std::filesystem::path root, std::unique_ptr<TWifiRate> wifi,
                                 std::unique_ptr<TRouteChanges> routes)
    : collector_(std::move(root), std::move(wifi), std::move(routes)) {}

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

int TPerfStatsLinux::ValueSize(Value value) {
    return value == Value::ConnectSpeed ? kSpeedSize : kValueSize;
}

std::optional<std::uint64_t> TPerfStatsLinux::Published(Value value) const {
    const TLinuxSnapshot& snapshot = collector_.Snapshot();
    switch (value) {
    case Value::StartSrv:
    case Value::StartStat:
        // A start request's reply carries nothing the reader uses.
        return 0;
    case Value::BytesXmit:
        return snapshot.bytes ? std::optional(snapshot.bytes->sent) : std::nullopt;
    case Value::BytesRecvd:
        return snapshot.bytes ? std::optional(snapshot.bytes->received) : std::nullopt;
    case Value::ConnectSpeed:
        return snapshot.connectSpeed;
    case Value::CPUUsage:
        if (snapshot.cpuUsage)
            return *snapshot.cpuUsage;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<TRegDataInfo> TPerfStatsLinux::GetDataInfo(const std::string& key,
                                                         const std::string& name) {
    const std::optional<Value> value = Lookup(key, name);
    if (value == Value::CPUUsage)
        collector_.ReadProcessorUsage();
    if (!value || !Published(*value))
        return std::nullopt;
    return TRegDataInfo{TRegDataType::rdBinary, ValueSize(*value)};
}

bool TPerfStatsLinux::GetData(const std::string& key, const std::string& name, void* buffer,
                              int size) {
    const std::optional<Value> value = Lookup(key, name);
    if (!value || size < ValueSize(*value))
        return false;
    if (*value == Value::CPUUsage)
        collector_.ReadProcessorUsage();
    const std::optional<std::uint64_t> published = Published(*value);
    if (!published)
        return false;
    // The next usage read covers the time from this snapshot on; reading the
    // same snapshot's usage again gives the same value.
    if (*value == Value::CPUUsage)
        collector_.EndProcessorInterval();
    PutLittleEndian(*published, ValueSize(*value), buffer);
    return true;
}
