#include "chart/chart.h"
#include "chart/fastlineseries.h"
#include "mainform/mainform.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

// The main window's own operations at the three plot lengths the budgets name:
// a minute, an hour and a day of points. The form reads the real counters of
// this machine ("/") and keeps its settings in an empty temporary folder.

namespace {

struct Form {
    QTemporaryDir folder;
    std::unique_ptr<TForm1> form;
    std::mt19937 rng{42};

    explicit Form(int plotSeconds) {
        TForm1Environment env;
        env.ExeDir = folder.path();
        form = std::make_unique<TForm1>(std::move(env));
        form->Timer1->stop(); // ticks are driven by hand
        PlotSeconds = plotSeconds;
        form->ResetPlot();
    }
    // A scrolling noisy signal in every series, as a busy link draws it.
    void Fill() {
        for (int i = 0; i < PlotSeconds; ++i)
            Push();
    }
    void Push() {
        std::uniform_int_distribution<int> noise(0, 20000);
        form->PushValue(form->Series2, noise(rng));
        form->PushValue(form->Series1, noise(rng) * 3);
        form->PushValue(form->Series3, noise(rng) % 100);
    }
};

const std::vector<std::int64_t> kLengths = {60, 3600, 86400};

void BM_PushValue(benchmark::State& state) {
    Form f(static_cast<int>(state.range(0)));
    std::int32_t v = 0;
    for (auto _ : state)
        f.form->PushValue(f.form->Series1, v++ % 5000);
}
BENCHMARK(BM_PushValue)->ArgNames({"PlotSeconds"})->ArgsProduct({kLengths});

void BM_ResetPlot(benchmark::State& state) {
    Form f(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        PlotSeconds = static_cast<std::int32_t>(state.range(0));
        f.form->ResetPlot();
    }
}
BENCHMARK(BM_ResetPlot)
    ->ArgNames({"PlotSeconds"})
    ->ArgsProduct({kLengths})
    ->Unit(benchmark::kMicrosecond);

// A full repaint of the chart, 332 x 190 as the window's default size, into
// an offscreen image: what a resize or a change of scale costs.
void BM_Repaint(benchmark::State& state) {
    Form f(static_cast<int>(state.range(0)));
    f.Fill();
    TChart* chart = f.form->Chart2;
    chart->setParent(nullptr);
    chart->resize(332, 190);
    QImage image(chart->size(), QImage::Format_RGB32);
    chart->render(&image);
    for (auto _ : state) {
        f.Push();
        chart->render(&image);
    }
    f.form->Chart2 = nullptr;
    delete chart;
}
BENCHMARK(BM_Repaint)
    ->ArgNames({"PlotSeconds"})
    ->ArgsProduct({kLengths})
    ->Unit(benchmark::kMicrosecond);

// One whole tick: the counter reads from /proc and /sys, three pushes, the
// figures strip and the caption. The repaint it asks for follows in the
// event loop and is measured above.
void BM_Tick(benchmark::State& state) {
    Form f(static_cast<int>(state.range(0)));
    f.Fill();
    f.form->Timer1Timer();
    f.form->Timer1Timer();
    for (auto _ : state)
        f.form->Timer1Timer();
}
BENCHMARK(BM_Tick)->ArgNames({"PlotSeconds"})->ArgsProduct({kLengths});

} // namespace
