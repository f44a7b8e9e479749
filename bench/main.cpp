#include "platform/runtimedir.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Google Benchmark's main, plus the budgets: after the runs, each is printed
// as the ratio it is judged by.

namespace {

class BudgetReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                nanos_[run.benchmark_name()] = run.GetAdjustedRealTime() * 1e9 /
                                               benchmark::GetTimeUnitMultiplier(run.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintBudgets() const {
        std::printf("\nBudgets\n");
        for (const char* name : {"BM_PushValue", "BM_Tick", "BM_Repaint"}) {
            const double day = Get(std::string(name) + "/PlotSeconds:86400");
            const double minute = Get(std::string(name) + "/PlotSeconds:60");
            if (day > 0 && minute > 0)
                Line(std::string(name) + " at 86400 / at 60", day / minute, 1.5, "");
        }
        const double reset = Get("BM_ResetPlot/PlotSeconds:86400");
        if (reset > 0)
            Line("BM_ResetPlot at 86400, ms", reset / 1e6, 5, "");
        const double tick = Get("BM_Tick/PlotSeconds:60");
        if (tick > 0)
            Line("BM_Tick at 60 (reads included), us", tick / 1e3, 100, "");
    }

private:
    double Get(const std::string& name) const {
        const auto it = nanos_.find(name);
        return it == nanos_.end() ? 0 : it->second;
    }
    static void Line(const std::string& what, double value, double limit, const char*) {
        std::printf("  %-44s %10.3f  limit %6.1f  %s\n", what.c_str(), value, limit,
                    value <= limit ? "ok" : "OVER");
    }
    std::map<std::string, double> nanos_;
};

} // namespace

int main(int argc, char** argv) {
    // The charts and the main window are real widgets, painted offscreen.
    // QT_QPA_PLATFORM=xcb (with a DISPLAY) measures on an X server instead.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    StartupRuntimeDir runtime;
    QApplication app(argc, argv);
    runtime.Release();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    BudgetReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintBudgets();
    benchmark::Shutdown();
    return 0;
}
