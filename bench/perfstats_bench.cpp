#include "mainform/countersample.h"
#include "platform/perfstats_linux.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace {

// The reads of one timer tick against this machine's /proc and /sys: the
// cost a tick pays for its counters.
void BM_TickReadsOnThisMachine(benchmark::State& state) {
    TPerfStatsLinux source("/");
    std::int32_t lastSent = 0;
    std::int32_t lastRecv = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadCounterSample(source, true, lastSent, lastRecv));
}
BENCHMARK(BM_TickReadsOnThisMachine);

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
