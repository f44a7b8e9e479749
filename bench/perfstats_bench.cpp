#include "mainform/countersample.h"
#include "platform/perfstats_linux.h"

#include <benchmark/benchmark.h>

#include <cstdint>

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

} // namespace
