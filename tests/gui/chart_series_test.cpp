#include "chart/chart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>

namespace {

void ExpectSameAs(const TFastLineSeries& s, const std::deque<double>& model) {
    ASSERT_EQ(s.Count(), static_cast<int>(model.size()));
    for (int i = 0; i < s.Count(); ++i) {
        ASSERT_EQ(s.XValue(i), i);
        ASSERT_EQ(s.YValue(i), model[static_cast<std::size_t>(i)]) << "point " << i;
    }
    const double max = model.empty() ? 0 : *std::max_element(model.begin(), model.end());
    const double min = model.empty() ? 0 : *std::min_element(model.begin(), model.end());
    ASSERT_EQ(s.MaxYValue(), max);
    ASSERT_EQ(s.MinYValue(), min);
    // Range extremes over spans short and long, at every alignment to the
    // blocks they are kept in, and beyond either end.
    const int n = s.Count();
    for (int from = -1; from <= n; from += 1 + n / 40)
        for (const int length : {1, 2, 15, 17, 255, 300, 5000}) {
            const int to = from + length - 1;
            double lo = -1, hi = -1;
            s.YRange(from, to, lo, hi);
            const auto a = model.begin() + std::clamp(from, 0, n);
            const auto b = model.begin() + std::clamp(to + 1, 0, n);
            ASSERT_EQ(lo, a < b ? *std::min_element(a, b) : 0) << from << ".." << to;
            ASSERT_EQ(hi, a < b ? *std::max_element(a, b) : 0) << from << ".." << to;
        }
}

} // namespace

TEST(ChartSeries, PushKeepsCountOrderAndNumbering) {
    TChart chart;
    TFastLineSeries s(&chart);
    for (int i = 0; i < 60; ++i)
        s.Add(0);
    // Far more pushes than the buffer holds, so the ring wraps many times.
    for (int v = 1; v <= 1000; ++v) {
        s.Delete(0);
        s.Add(v);
    }
    ASSERT_EQ(s.Count(), 60);
    for (int i = 0; i < 60; ++i) {
        EXPECT_EQ(s.XValue(i), i);
        EXPECT_EQ(s.YValue(i), 941 + i);
    }
    EXPECT_EQ(s.MaxYValue(), 1000);
}

// Random adds, oldest-point deletes, other deletes and clears against a plain
// deque: values, numbering and the running extremes must always agree.
TEST(ChartSeries, MatchesAModelUnderRandomEdits) {
    TChart chart;
    TFastLineSeries s(&chart);
    std::deque<double> model;
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> op(0, 99), value(-50, 50);
    for (int step = 0; step < 20000; ++step) {
        const int o = op(rng);
        if (o < 55) {
            const double v = value(rng);
            s.Add(v);
            model.push_back(v);
        } else if (o < 97) {
            s.Delete(0);
            if (!model.empty())
                model.pop_front();
        } else if (o < 99) {
            if (!model.empty()) {
                const int i = static_cast<int>(rng() % model.size());
                s.Delete(i);
                model.erase(model.begin() + i);
            }
        } else if (step % 7 == 0) {
            s.Clear();
            model.clear();
        }
        if (step % 97 == 0)
            ExpectSameAs(s, model);
    }
    ExpectSameAs(s, model);
    s.Delete(-1);
    s.Delete(s.Count());
    ExpectSameAs(s, model);
    EXPECT_EQ(s.YValue(-1), 0);
    EXPECT_EQ(s.YValue(s.Count()), 0);
}

TEST(ChartSeries, AxesSpanActiveSeriesOnly) {
    TChart chart;
    auto* sent = new TFastLineSeries(&chart);
    auto* recv = new TFastLineSeries(&chart);
    auto* cpu = new TFastLineSeries(&chart);
    for (int i = 0; i < 60; ++i) {
        sent->Add(i == 10 ? 5000 : 1);
        recv->Add(i == 20 ? 300 : 2);
        cpu->Add(i == 30 ? 90 : 3);
    }
    recv->Add(7); // one series longer than the others

    struct Case {
        bool sent, recv, cpu;
        double leftMax, bottomMax;
    };
    const Case cases[] = {
        {true, true, true, 5000, 60},   {false, true, true, 300, 60}, {false, false, true, 90, 59},
        {true, false, false, 5000, 59}, {false, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        sent->SetActive(c.sent);
        recv->SetActive(c.recv);
        cpu->SetActive(c.cpu);
        EXPECT_EQ(chart.LeftAxisMaximumShown(), c.leftMax) << c.sent << c.recv << c.cpu;
        EXPECT_EQ(chart.BottomAxisMaximumShown(), c.bottomMax) << c.sent << c.recv << c.cpu;
        EXPECT_EQ(chart.LeftAxisMinimumShown(), 0);
    }

    // The automatic maximum follows the data as the peak scrolls out.
    sent->SetActive(true);
    for (int i = 0; i < 11; ++i) {
        sent->Delete(0);
        sent->Add(4);
    }
    EXPECT_EQ(chart.LeftAxisMaximumShown(), 4);

    // A fixed maximum ignores the data.
    TChartAxis fixed = chart.LeftAxis();
    fixed.AutomaticMaximum = false;
    fixed.Maximum = 100;
    chart.SetLeftAxis(fixed);
    EXPECT_EQ(chart.LeftAxisMaximumShown(), 100);
}

TEST(ChartSeries, SeriesLeaveTheChartWhenDeleted) {
    TChart chart;
    auto* a = new TFastLineSeries(&chart);
    auto* b = new TFastLineSeries(&chart);
    auto* c = new TFastLineSeries(&chart);
    ASSERT_EQ(chart.SeriesList(), (QList<TFastLineSeries*>{a, b, c}));
    delete b;
    EXPECT_EQ(chart.SeriesList(), (QList<TFastLineSeries*>{a, c}));
    // The chart deletes the rest (checked by the sanitizers and valgrind).
}
