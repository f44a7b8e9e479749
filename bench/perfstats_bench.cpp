#include "mainform/countersample.h"
#include "platform/collectors/linuxcollector.h"
#include "platform/perfstats_linux.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

// The reads of one timer tick against this machine's /proc and /sys: the
// cost a tick pays for its counters. Watch 0 reads the route tables, the
// device list and a device's up state at every tick, as a captured tree is
// read; Pinned 1 measures lo, pinned by name, whose up state is read too.
void BM_TickReadsOnThisMachine(benchmark::State& state) {
    std::unique_ptr<TRouteChanges> routes;
    if (state.range(0) == 0)
        routes = std::make_unique<TRoutesAlwaysChanged>();
    TPerfStatsLinux source("/", nullptr, std::move(routes));
    if (state.range(1) != 0)
        source.PinInterface("lo");
    std::int32_t lastSent = 0;
    std::int32_t lastRecv = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadCounterSample(source, true, lastSent, lastRecv));
}
BENCHMARK(BM_TickReadsOnThisMachine)->ArgNames({"Watch", "Pinned"})->ArgsProduct({{1, 0}, {0, 1}});

// The same reads without the registry face: the collector's snapshot and the
// processor usage, as a tick that shows every line asks for them.
void BM_CollectorSnapshotOnThisMachine(benchmark::State& state) {
    std::unique_ptr<TRouteChanges> routes;
    if (state.range(0) == 0)
        routes = std::make_unique<TRoutesAlwaysChanged>();
    TLinuxCollector collector("/", nullptr, std::move(routes));
    for (auto _ : state) {
        benchmark::DoNotOptimize(collector.TakeSnapshot());
        benchmark::DoNotOptimize(collector.ReadProcessorUsage());
        collector.EndProcessorInterval();
    }
}
BENCHMARK(BM_CollectorSnapshotOnThisMachine)->ArgName("Watch")->Arg(1)->Arg(0);

// Every value at hand, nothing read: what the registry accessor itself costs
// a tick (its key paths and value names).
class ValuesInMemory : public TDynDataSource {
public:
    bool KeyExists(const std::string&) override { return true; }
    std::optional<TRegDataInfo> GetDataInfo(const std::string&, const std::string& name) override {
        return TRegDataInfo{TRegDataType::rdBinary,
                            name == "Dial-Up Adapter\\ConnectSpeed" ? 8 : 4};
    }
    bool GetData(const std::string&, const std::string&, void* buffer, int size) override {
        std::memset(buffer, 1, static_cast<std::size_t>(size));
        return true;
    }
};

void BM_TickReadsFromMemory(benchmark::State& state) {
    ValuesInMemory source;
    std::int32_t lastSent = 0;
    std::int32_t lastRecv = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadCounterSample(source, true, lastSent, lastRecv));
}
BENCHMARK(BM_TickReadsFromMemory);

} // namespace
