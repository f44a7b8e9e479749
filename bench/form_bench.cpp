#include "chart/chart.h"
#include "chart/fastlineseries.h"
#include "mainform/mainform.h"
#include "platform/registry.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

// The main window's own operations at the three plot lengths the budgets name:
// a minute, an hour and a day of points. The form reads the real counters of
// this machine ("/") and keeps its settings in an empty temporary folder.

namespace {

// A busy link and a busy processor: every snapshot adds a random number of
// bytes each way and takes a random processor usage, as a download does.
class BusyCounters : public TDynDataSource {
public:
    void TakeSnapshot() override {
        sent_ += noise_(rng_);
        received_ += noise_(rng_) * 3;
        cpu_ = noise_(rng_) % 100;
    }
    bool KeyExists(const std::string&) override { return true; }
    std::optional<TRegDataInfo> GetDataInfo(const std::string&, const std::string&) override {
        return TRegDataInfo{TRegDataType::rdBinary, 4};
    }
    bool GetData(const std::string&, const std::string& name, void* buffer, int size) override {
        if (size < 4)
            return false;
        std::uint32_t v = 0;
        if (name == "KERNEL\\CPUUsage")
            v = cpu_;
        else if (name == "Dial-Up Adapter\\BytesXmit")
            v = sent_;
        else if (name == "Dial-Up Adapter\\BytesRecvd")
            v = received_;
        else if (name == "Dial-Up Adapter\\ConnectSpeed")
            v = 1000000000;
        std::memcpy(buffer, &v, 4);
        return true;
    }

private:
    std::mt19937 rng_{7};
    std::uniform_int_distribution<std::uint32_t> noise_{0, 20000};
    std::uint32_t sent_ = 0, received_ = 0, cpu_ = 0;
};

// Twice the last-level cache of the machines this runs on, written through
// between ticks: what a second of other programs does to the caches.
constexpr std::size_t kColdSweepBytes = std::size_t{64} << 20;

void EvictCaches(std::vector<unsigned char>& sweep) {
    for (std::size_t i = 0; i < sweep.size(); i += 64)
        sweep[i] = static_cast<unsigned char>(sweep[i] + 1);
    benchmark::DoNotOptimize(sweep.data());
    benchmark::ClobberMemory();
}

struct Form {
    QTemporaryDir folder;
    std::unique_ptr<TForm1> form;
    std::mt19937 rng{42};

    explicit Form(int plotSeconds, std::unique_ptr<TDynDataSource> counters = nullptr) {
        TForm1Environment env;
        env.DynData = std::move(counters);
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

// A tick of the shown window as the timer runs it, with everything it
// paints: the counter reads, the pushes, the figures strip and caption, and
// the chart's repaint in the same pass of the event loop. Busy: counters
// that move every tick (all three lines move); otherwise this machine's own,
// where on an idle machine only the processor line moves a little. With
// QT_QPA_PLATFORM=xcb and a DISPLAY (Xvfb) the window's pixels go to the
// X server too; the default is the offscreen platform.
void BM_ShownTick(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const bool busy = state.range(2) != 0;
    const int plotSeconds = static_cast<int>(state.range(4));
    Form f(plotSeconds, busy ? std::make_unique<BusyCounters>() : nullptr);
    f.form->SetBounds(0, 0, width, height);
    f.form->show();
    const QDeadlineTimer deadline(10000);
    while (!(f.form->windowHandle() && f.form->windowHandle()->isExposed()) &&
           !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // A full plot first, so that the lines are what a monitor that has run
    // for the whole plotted time shows: pushed directly, since ticking a day
    // of points through the timer would take as long as the day.
    f.Fill();
    QCoreApplication::processEvents();
    for (int i = 0; i < 62; ++i) {
        f.form->Timer1Timer();
        QCoreApplication::processEvents();
    }
    const bool cold = state.range(3) != 0;
    std::vector<unsigned char> sweep(cold ? kColdSweepBytes : 0);
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            EvictCaches(sweep);
            state.ResumeTiming();
        }
        f.form->Timer1Timer();
        QCoreApplication::processEvents();
    }
    f.form->hide();
}
// Cold: every tick starts with the processor's caches full of something
// else, as the running monitor's once-a-second tick does; the hot figure
// tells what its instructions cost, the cold one what a real tick costs.
// The plot lengths show whether a tick's cost grows with the seconds
// plotted once the plot is full: it should not.
BENCHMARK(BM_ShownTick)
    ->ArgNames({"Width", "Height", "Busy", "Cold", "PlotSeconds"})
    ->ArgsProduct({{332}, {190}, {0, 1}, {0, 1}, {60}})
    ->Args({1900, 1100, 0, 0, 60})
    ->Args({1900, 1100, 1, 0, 60})
    ->Args({1900, 1100, 1, 1, 60})
    ->Args({332, 190, 1, 0, 3600})
    ->Args({332, 190, 1, 0, 86400})
    ->Args({1900, 1100, 1, 0, 3600})
    ->Args({1900, 1100, 1, 0, 86400})
    ->Args({332, 190, 1, 1, 3600})
    ->Args({332, 190, 1, 1, 86400})
    ->Args({1900, 1100, 1, 1, 3600})
    ->Args({1900, 1100, 1, 1, 86400})
    ->Unit(benchmark::kMicrosecond);

} // namespace
