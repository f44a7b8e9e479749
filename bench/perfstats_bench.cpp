#include "platform/perfstats_linux.h"
#include "platform/registry.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

// The reads of one timer tick against this machine's /proc and /sys: the
// cost a tick pays for its counters.
void BM_TickReadsOnThisMachine(benchmark::State& state) {
    TPerfStatsLinux source("/");
    for (auto _ : state) {
        TRegistry reg(source);
        reg.SetRootKey(HKEY_DYN_DATA);
        std::uint32_t field = 0;
        reg.OpenKey("\\PerfStats\\StartSrv", false);
        reg.ReadBinaryData("KERNEL", &field, sizeof field);
        reg.OpenKey("\\PerfStats\\StartStat", false);
        reg.ReadBinaryData("KERNEL\\CPUUsage", &field, sizeof field);
        reg.OpenKey("\\PerfStats\\StatData", false);
        reg.ReadBinaryData("KERNEL\\CPUUsage", &field, sizeof field);
        reg.ReadBinaryData("Dial-Up Adapter\\BytesXmit", &field, sizeof field);
        reg.ReadBinaryData("Dial-Up Adapter\\BytesRecvd", &field, sizeof field);
        reg.ReadBinaryData("Dial-Up Adapter\\ConnectSpeed", &field, sizeof field);
        benchmark::DoNotOptimize(field);
    }
}
BENCHMARK(BM_TickReadsOnThisMachine);

} // namespace
