#include "chart/chart.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A chart the size of the monitor's window with three series of `points`
// points in pens `width` wide, painted once so the column aggregates are in
// use. The values jump every point: the costliest picture, a full-height line
// in every column.
struct Fixture {
    std::unique_ptr<TChart> chart = std::make_unique<TChart>();
    QList<TFastLineSeries*> series;
    QImage image{332, 157, QImage::Format_RGB32};

    Fixture(int points, int width) {
        chart->resize(image.size());
        for (const TColor c : {clRed, clGreen, clPurple}) {
            auto* s = new TFastLineSeries(chart.get());
            s->SetSeriesColor(c);
            s->SetLinePenWidth(width);
            for (int i = 0; i < points; ++i)
                s->Add((i * 7919) % 1000);
            series << s;
        }
        Paint();
    }
    void Paint() { chart->render(&image); }
    // One tick's worth of pushes: drop the oldest point of each series and
    // append a new one.
    void Push() {
        for (TFastLineSeries* s : series) {
            s->Delete(0);
            s->Add(next++ % 1000);
        }
    }
    int next = 0;
};

// Arguments: points per series, pen width.
void BM_Push(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state)
        f.Push();
}
BENCHMARK(BM_Push)->ArgsProduct({{60, 3600, 86400}, {1, 2}});

void BM_PushAndPaint(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        f.Push();
        f.Paint();
    }
}
BENCHMARK(BM_PushAndPaint)->ArgsProduct({{60, 3600, 86400}, {1, 2}})->Unit(benchmark::kMicrosecond);

} // namespace
