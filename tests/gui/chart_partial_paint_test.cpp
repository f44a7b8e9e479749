#include "chart/chart.h"
#include "paint/screencopy.h"
#include "support/paint_counters.h"
#include "support/window_pixels.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFont>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>

// A chart on screen repaints only what a change touches. These tests drive
// the real path (changes, the flush that marks the dirty region, Qt's
// repaint of that region into the window's backing store) and compare what
// the window then holds with a fresh full render of the same state.

namespace {

struct Case {
    int points;
    bool view3D;
    bool legend;
    bool axes;
    bool fixedScale; // automatic maximum off: the scale never moves
    int penWidth = 2;
    bool idleFirst = false; // the first series stays flat, as an idle link does
    // Every push the same value: the lines scroll while the legend's text
    // stays.
    bool steadyNewest = false;
    // A large window: thousands of pixels a line, a scroll of megabytes.
    bool large = false;
    // Every line in the lower third of a fixed scale, clear of the legend,
    // whose values still change: only its texts are repainted.
    bool low = false;
    // Level lines, the last with a small bump now and then, as an idle
    // machine's processor line: repainting in place beats moving the pixels,
    // though they could be moved.
    bool bumps = false;
};

std::string Name(const testing::TestParamInfo<Case>& info) {
    const Case& c = info.param;
    return std::to_string(c.points) + (c.view3D ? "_3D" : "_2D") + (c.legend ? "_Legend" : "") +
           (c.axes ? "_Axes" : "") + (c.fixedScale ? "_Fixed" : "_Auto") + "_Pen" +
           std::to_string(c.penWidth) + (c.idleFirst ? "_Idle" : "") +
           (c.steadyNewest ? "_Steady" : "") + (c.large ? "_Large" : "") + (c.low ? "_Low" : "") +
           (c.bumps ? "_Bumps" : "");
}

QImage OnScreen(TChart& chart) {
    // What partial repaints have left in the window: on an X server the X
    // window's own pixels, elsewhere the window's image.
    return WindowPixels(chart);
}

QImage FullRender(TChart& chart) {
    return chart.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Works the chart's changes out and waits, with a deadline, until what they
// asked for is painted, on screen or through Qt's repaint: only then may
// the next tick move the pixels drawn, and it is the scroll that is tested.
QRegion FlushAndWaitForThePaint(TChart& chart) {
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } counter;
    chart.installEventFilter(&counter);
    const TCountedPaints direct(&chart);
    const int before = direct.DirectParts();
    const QRegion dirty = chart.FlushChanges();
    const QDeadlineTimer deadline(5000);
    while (!dirty.isEmpty() && counter.paints == 0 && direct.DirectParts() == before &&
           !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    chart.removeEventFilter(&counter);
    QCoreApplication::processEvents();
    return dirty;
}

// Where two pictures first differ, for the failure message.
std::string FirstDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return "sizes differ";
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return "first at (" + std::to_string(x) + "," + std::to_string(y) + ")";
    return "none";
}

class ChartPartialPaint : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        const Case& c = GetParam();
        chart = std::make_unique<TChart>();
        chart->resize(c.large ? QSize(1892, 1043) : QSize(332, 190));
        // A font and text colour of the chart's own, not the application's,
        // as the program's window gives it.
        QFont font = chart->font();
        font.setPointSize(11);
        chart->setFont(font);
        QPalette palette = chart->palette();
        palette.setColor(QPalette::WindowText, Qt::darkBlue);
        chart->setPalette(palette);
        chart->SetView3D(c.view3D);
        chart->SetLegendVisible(c.legend);
        chart->SetAxisVisible(c.axes);
        if (c.fixedScale) {
            TChartAxis axis = chart->LeftAxis();
            axis.AutomaticMaximum = false;
            axis.Maximum = 1000;
            chart->SetLeftAxis(axis);
        }
        const QString formats[] = {QStringLiteral("Send ###0"), QStringLiteral("Recv ###0"),
                                   QStringLiteral("CPU ###0")};
        const TColor colors[] = {clRed, clGreen, clPurple};
        for (int k = 0; k < 3; ++k) {
            auto* s = new TFastLineSeries(chart.get());
            s->SetSeriesColor(colors[k]);
            s->SetValueFormat(formats[k]);
            s->SetLinePenWidth(c.penWidth);
            s->Reserve(c.points);
            for (int i = 0; i < c.points; ++i)
                s->Add(Next(k));
        }
        ASSERT_TRUE(ShowUntilExposed(*chart));
    }

    // A scrolling noisy signal per series: a quiet one near the bottom, a
    // busy one crossing the legend, and one that now and then jumps to the
    // top (which moves an automatic scale).
    double Next(int series) {
        std::uniform_int_distribution<int> noise(0, 99);
        const int r = noise(rng);
        if (GetParam().low)
            return series * 100 + r;
        if (GetParam().bumps)
            return 200 + series * 250 + (series == 2 && r < 3 ? 8 * (r + 1) : 0);
        switch (series) {
        case 0:
            return GetParam().idleFirst ? 0 : r / 10;
        case 1:
            return 300 + r * 6;
        default:
            return r == 0 ? 1000 : 40 + r;
        }
    }

    // One tick: every series drops its oldest point and takes a new one.
    // Returns whether the chart asked for less than a full repaint.
    // With `twice`, a second tick comes before the first one's repaint.
    bool Push(bool twice = false) {
        QRegion dirty;
        for (int n = 0; n < (twice ? 2 : 1); ++n) {
            for (int k = 0; k < 3; ++k) {
                TFastLineSeries* s = chart->SeriesList()[k];
                s->Delete(0);
                s->Add(GetParam().steadyNewest ? 100 + 200 * k : Next(k));
            }
            dirty = chart->FlushChanges();
        }
        QCoreApplication::processEvents();
        return dirty != QRegion(chart->rect());
    }

    std::mt19937 rng{12345};
    std::unique_ptr<TChart> chart;
};

TEST_P(ChartPartialPaint, PartsPaintedOverManyTicksEqualAFullRepaint) {
    int partial = 0;
    // Each tick's part is painted straight into the window's image, not
    // through Qt's repaint; the comparison is of what that left there.
    const TCountedPaints direct(chart.get());
    const int directBefore = direct.DirectParts();
    const int repaintedBefore = direct.RepaintedParts();
    const int imageMovesBefore = direct.ImageMoves();
    for (int tick = 1; tick <= 40; ++tick) {
        partial += Push(tick % 7 == 0);
        const QImage shown = OnScreen(*chart);
        const QImage full = FullRender(*chart);
        ASSERT_EQ(shown, full) << "after tick " << tick << ": " << FirstDifference(shown, full);
    }
    // Most ticks must take the partial path, or the test proves nothing. On
    // a screen scaled by a fraction nothing is moved, and a push that moves
    // the lines repaints them whole.
    const qreal ratio = chart->devicePixelRatioF();
    if (ratio == std::floor(ratio)) {
        EXPECT_GT(partial, 20);
    }
    EXPECT_GT(direct.DirectParts(), directBefore);
    EXPECT_EQ(direct.RepaintedParts(), repaintedBefore);
    // On an X server, with nothing over the window, every move is made on
    // screen: the comparisons above were of those.
    if (TScreenCopy::For(chart.get()) && ratio == std::floor(ratio)) {
        EXPECT_EQ(direct.ImageMoves(), imageMovesBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ChartPartialPaint,
    testing::Values(Case{60, false, true, false, false}, Case{60, false, true, false, true},
                    Case{60, true, true, true, true}, Case{60, false, false, true, false},
                    Case{60, true, false, false, true}, Case{600, false, true, true, true},
                    Case{600, true, true, false, false}, Case{600, false, false, false, true},
                    Case{600, true, false, true, true}, Case{86400, false, true, false, true},
                    Case{86400, true, true, true, false}, Case{86400, false, false, true, true},
                    Case{86400, true, false, false, true}, Case{60, true, true, true, false, 1},
                    Case{60, false, true, false, true, 1, true},
                    Case{60, true, false, true, true, 2, true},
                    Case{600, false, true, true, true, 1},
                    Case{86400, true, true, false, true, 1, true},
                    Case{60, false, true, false, true, 2, false, true},
                    Case{600, false, true, false, true, 1, false, true},
                    Case{60, false, true, false, false, 2, false, false, true},
                    Case{60, false, true, false, false, 2, true, false, true},
                    Case{600, false, true, false, false, 1, false, false, true},
                    Case{600, true, true, true, false, 2, true, false, true},
                    Case{3600, false, true, false, false, 2, false, false, true},
                    Case{60, false, true, false, true, 2, false, false, false, true},
                    Case{600, false, true, false, true, 1, true, false, false, true},
                    Case{60, false, true, false, true, 2, false, false, false, false, true}),
    Name);

// A change of anything but the points repaints the whole chart, and so does
// a change of scale while the axes show (their labels move).
TEST(ChartPartialPaintSettings, SettingsAndScaleChangesRepaintEverything) {
    TChart chart;
    chart.resize(332, 190);
    auto* s = new TFastLineSeries(&chart);
    for (int i = 0; i < 60; ++i)
        s->Add(10 + i % 7);
    ASSERT_TRUE(ShowUntilExposed(chart));
    chart.FlushChanges();
    const QRegion whole(chart.rect());

    s->Delete(0);
    s->Add(12);
    const qreal ratio = chart.devicePixelRatioF();
    if (ratio == std::floor(ratio)) {
        EXPECT_NE(chart.FlushChanges(), whole) << "a push within the scale";
    } else {
        EXPECT_EQ(chart.FlushChanges(), whole) << "moved pixels would straddle the screen's";
    }
    EXPECT_TRUE(chart.FlushChanges().isEmpty()) << "nothing changed since";

    s->Delete(0);
    s->Add(500);
    EXPECT_EQ(chart.FlushChanges(), whole) << "the automatic maximum moved";
    s->SetSeriesColor(clWhite);
    EXPECT_EQ(chart.FlushChanges(), whole) << "series colour";
    s->SetSeriesColor(clWhite);
    EXPECT_TRUE(chart.FlushChanges().isEmpty()) << "the same colour again";
    chart.SetView3D(!chart.View3D());
    EXPECT_EQ(chart.FlushChanges(), whole) << "3D";
    chart.resize(300, 150);
    EXPECT_EQ(chart.FlushChanges(), QRegion(chart.rect())) << "size";

    // Without axes too: every line moves up or down.
    chart.SetAxisVisible(false);
    chart.FlushChanges();
    s->Delete(0);
    s->Add(900);
    EXPECT_EQ(chart.FlushChanges(), QRegion(chart.rect()))
        << "the automatic maximum moved, no axes";
}

// While the lines scroll, a line that stays level (an idle processor under
// a busy link) costs only its new end: the rest of it is where the scroll
// put it. Repainting its whole row twice over was most of a tick's pixels.
TEST(ChartPartialPaintScroll, ALevelLineRepaintsOnlyItsNewEnd) {
    TChart chart;
    chart.resize(332, 157);
    // The monitor's own look, in which the lines scroll.
    chart.SetLegendVisible(false);
    chart.SetView3D(false);
    chart.SetAxisVisible(false);
    auto* level = new TFastLineSeries(&chart);
    auto* busy = new TFastLineSeries(&chart);
    for (TFastLineSeries* s : {level, busy})
        s->SetLinePenWidth(2);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(100000, 300000);
    for (int i = 0; i < 60; ++i) {
        level->Add(1);
        busy->Add(i == 30 ? 400000 : noise(rng));
    }
    ASSERT_TRUE(ShowUntilExposed(chart));
    const qreal ratio = chart.devicePixelRatioF();
    if (ratio != std::floor(ratio))
        GTEST_SKIP() << "on a screen scaled by a fraction the lines are repainted in place";
    FlushAndWaitForThePaint(chart);
    const int bottom = chart.PlotRect().bottom();
    const QRect levelRows(0, bottom - 6, chart.width(), 13);
    for (int tick = 0; tick < 5; ++tick) {
        for (TFastLineSeries* s : {level, busy})
            s->Delete(0);
        level->Add(1);
        busy->Add(noise(rng));
        const QRegion dirty = FlushAndWaitForThePaint(chart);
        ASSERT_NE(dirty, QRegion(chart.rect())) << "the scale stays";
        const auto area = [](const QRegion& region) {
            int pixels = 0;
            for (const QRect& r : region)
                pixels += r.width() * r.height();
            return pixels;
        };
        EXPECT_LT(area(dirty.intersected(levelRows)), area(levelRows) / 4) << "tick " << tick;
        EXPECT_LT(area(dirty), area(chart.rect()) / 4) << "tick " << tick;
    }
}

// The default window's chart, flat and without axes, where the lines
// scroll, on a scale from 0 to 1000 that stays.
void FlatOnAFixedScale(TChart& chart) {
    chart.resize(332, 190);
    chart.SetView3D(false);
    chart.SetAxisVisible(false);
    TChartAxis axis = chart.LeftAxis();
    axis.AutomaticMaximum = false;
    axis.Maximum = 1000;
    chart.SetLeftAxis(axis);
}

// An idle machine's lines are level, the processor's with a small bump once
// in a while. While the bump crosses the plot only the lines' ends and the
// legend's changed texts are repainted; once it has left, the level lines
// repaint at most their ends, and nothing in between.
TEST(ChartPartialPaintScroll, LevelLinesRepaintOnlyTheirEnds) {
    TChart chart;
    FlatOnAFixedScale(chart);
    chart.SetLegendVisible(false);
    const auto value = [](int k, int i) { return 200 + 250 * k + (k == 2 && i == 50 ? 16 : 0); };
    for (int k = 0; k < 3; ++k) {
        auto* s = new TFastLineSeries(&chart);
        s->SetLinePenWidth(2);
        for (int i = 0; i < 60; ++i)
            s->Add(value(k, i));
    }
    ASSERT_TRUE(ShowUntilExposed(chart));
    FlushAndWaitForThePaint(chart);
    const QRect plot = chart.PlotRect();
    // Where the level lines lie between their ends, clear of the bump's
    // place once it has moved out: x from plot.left() + 20 to plot.right() - 20.
    const QRect middle(QPoint(plot.left() + 20, 0), QPoint(plot.right() - 20, chart.height() - 1));
    const bool whole = chart.devicePixelRatioF() == std::floor(chart.devicePixelRatioF());
    for (int tick = 60; tick < 125; ++tick) {
        for (int k = 0; k < 3; ++k) {
            chart.SeriesList()[k]->Delete(0);
            chart.SeriesList()[k]->Add(value(k, tick));
        }
        const QRegion dirty = FlushAndWaitForThePaint(chart);
        if (whole) {
            ASSERT_NE(dirty, QRegion(chart.rect())) << "tick " << tick;
        }
        // The bump, sample 50, left with tick 110.
        if (tick > 110) {
            EXPECT_FALSE(dirty.intersects(middle)) << "tick " << tick;
        }
    }
    EXPECT_EQ(OnScreen(chart), FullRender(chart));
}

// A level line shorter than the plot's longest has its oldest point at a
// column rounded afresh each push: now and then it moves a pixel, though
// the line stays level. Such a push repaints its end; the others nothing.
TEST(ChartPartialPaintScroll, AShorterLevelLinesOldEndMovesAPixelNowAndThen) {
    TChart chart;
    FlatOnAFixedScale(chart);
    chart.SetLegendVisible(false);
    auto* longer = new TFastLineSeries(&chart);
    auto* shorter = new TFastLineSeries(&chart);
    longer->SetSeriesColor(clRed);
    shorter->SetSeriesColor(clPurple);
    for (int i = 0; i < 60; ++i)
        longer->Add(200);
    for (int i = 0; i < 29; ++i)
        shorter->Add(600);
    ASSERT_TRUE(ShowUntilExposed(chart));
    FlushAndWaitForThePaint(chart);
    const qreal ratio = chart.devicePixelRatioF();
    // The first column the short line colours in its row, 600 of 1000 up.
    const int row = static_cast<int>(
        std::lround(chart.PlotRect().bottom() - 0.6 * chart.PlotRect().height() + 0.6));
    const auto leftEnd = [&] {
        const QImage shown = OnScreen(chart);
        const int y = static_cast<int>(row * ratio);
        for (int x = 0; x < shown.width(); ++x)
            if (QColor(shown.pixel(x, y)) == QColor(0x80, 0x00, 0x80))
                return static_cast<int>(x / ratio);
        return -1;
    };
    std::set<int> ends{leftEnd()};
    ASSERT_NE(*ends.begin(), -1) << "the short line's row";
    int repainted = 0;
    for (int n = 0; n < 12; ++n) {
        for (TFastLineSeries* s : {longer, shorter})
            s->Delete(0);
        longer->Add(200);
        shorter->Add(600);
        repainted += !FlushAndWaitForThePaint(chart).isEmpty();
        ends.insert(leftEnd());
        ASSERT_EQ(OnScreen(chart), FullRender(chart)) << "push " << n;
    }
    // Two columns side by side, and a repaint for each move between them.
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(*ends.rbegin() - *ends.begin(), 1);
    EXPECT_GT(repainted, 0);
    EXPECT_LT(repainted, 12);
}

// The monitor pushes nothing into a line switched off, so once switched on
// again its samples trail the others'. It still moves with them: each push
// repaints only the ends, and the window shows what a full repaint does.
TEST(ChartPartialPaintScroll, ALineSwitchedOffAWhileMovesWithTheOthers) {
    TChart chart;
    FlatOnAFixedScale(chart);
    chart.SetLegendVisible(false);
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> noise(0, 900);
    for (int k = 0; k < 3; ++k) {
        auto* s = new TFastLineSeries(&chart);
        s->SetLinePenWidth(2);
        for (int i = 0; i < 60; ++i)
            s->Add(noise(rng));
    }
    ASSERT_TRUE(ShowUntilExposed(chart));
    const qreal ratio = chart.devicePixelRatioF();
    if (ratio != std::floor(ratio))
        GTEST_SKIP() << "on a screen scaled by a fraction a moving push repaints whole";
    FlushAndWaitForThePaint(chart);
    TFastLineSeries* off = chart.SeriesList()[1];
    const auto tick = [&] {
        for (TFastLineSeries* s : chart.SeriesList()) {
            if (!s->Active())
                continue;
            s->Delete(0);
            s->Add(noise(rng));
        }
        return FlushAndWaitForThePaint(chart);
    };
    off->SetActive(false);
    FlushAndWaitForThePaint(chart);
    // Three pushes behind: a step of the plot's
    // columns per push that is not whole, so a line rounding on its own
    // would move a pixel more or less than the others now and then.
    for (int n = 0; n < 3; ++n)
        tick();
    off->SetActive(true);
    EXPECT_EQ(FlushAndWaitForThePaint(chart), QRegion(chart.rect())) << "switched on";
    for (int n = 0; n < 12; ++n) {
        EXPECT_NE(tick(), QRegion(chart.rect())) << "push " << n;
        ASSERT_EQ(OnScreen(chart), FullRender(chart)) << "push " << n;
    }
}

// A burst that once reached the top of the scale makes the lines span the
// whole plot, but the scroll moves only the pixels near them: the legend,
// clear of every line and showing the same values, is not painted again.
TEST(ChartPartialPaintScroll, ALegendTheLinesDoNotReachIsLeftAlone) {
    TChart chart;
    FlatOnAFixedScale(chart);
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> noise(0, 200);
    for (int k = 0; k < 3; ++k) {
        auto* s = new TFastLineSeries(&chart);
        s->SetLinePenWidth(2);
        s->SetValueFormat(QStringLiteral("###0"));
        for (int i = 0; i < 60; ++i)
            s->Add(k == 0 && i == 48 ? 1000 : noise(rng));
    }
    ASSERT_TRUE(ShowUntilExposed(chart));
    const qreal ratio = chart.devicePixelRatioF();
    if (ratio != std::floor(ratio))
        GTEST_SKIP() << "on a screen scaled by a fraction the lines are repainted in place";
    // Where the legend is: what a render without it does not show.
    const QImage with = FullRender(chart);
    chart.SetLegendVisible(false);
    const QImage without = FullRender(chart);
    chart.SetLegendVisible(true);
    FlushAndWaitForThePaint(chart);
    QRect legend;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y))
                legend |= QRect(x, y, 1, 1);
    legend = QRect(legend.topLeft() / ratio, legend.bottomRight() / ratio);
    ASSERT_FALSE(legend.isEmpty());
    ASSERT_LT(legend.right(), chart.width() / 3)
        << "the legend stands at the left, clear of the burst";
    // The first tick's new values change the legend's texts; from then on
    // they stay.
    for (int tick = 0; tick < 6; ++tick) {
        for (TFastLineSeries* s : chart.SeriesList()) {
            s->Delete(0);
            s->Add(100);
        }
        const QRegion dirty = chart.FlushChanges();
        QCoreApplication::processEvents();
        ASSERT_NE(dirty, QRegion(chart.rect())) << "tick " << tick;
        if (tick > 0) {
            EXPECT_FALSE(dirty.intersects(legend)) << "tick " << tick;
        }
        EXPECT_EQ(OnScreen(chart), FullRender(chart)) << "tick " << tick;
    }
}

// With nothing over the window the lines are moved on screen, and the
// window's image is left behind there. Where the X server cannot show all
// of the window, the pixels to move are not all there to be read: that
// stops it, and once the window is whole again the part that comes back,
// which comes from the image, shows the lines where they are now.
class ChartMovedOnScreen : public testing::Test {
protected:
    void SetUp() override {
        chart.resize(332, 190);
        chart.SetView3D(false);
        chart.SetAxisVisible(false);
        chart.SetLegendVisible(false);
        for (int k = 0; k < 3; ++k) {
            auto* s = new TFastLineSeries(&chart);
            s->SetLinePenWidth(2);
            for (int i = 0; i < 60; ++i)
                s->Add(noise(rng));
        }
        ASSERT_TRUE(ShowUntilExposed(chart));
        screen = TScreenCopy::For(&chart);
        ratio = chart.devicePixelRatioF();
        if (!screen || ratio != std::floor(ratio))
            GTEST_SKIP() << "the lines are moved on screen only on an X server, at a whole scale";
        ASSERT_TRUE(screen->WhollyVisible());
        counted.emplace(&chart);
        for (int n = 0; n < 3; ++n)
            Tick();
        screenMoves = Direct().ScreenMoves();
        ASSERT_GT(screenMoves, 0);
    }

    const TCountedPaints& Direct() { return *counted; }
    void Tick() {
        for (TFastLineSeries* s : chart.SeriesList()) {
            s->Delete(0);
            s->Add(noise(rng));
        }
        chart.FlushChanges();
        QCoreApplication::processEvents();
    }
    template <class Done> static bool WaitUntil(const Done& done) {
        const QDeadlineTimer deadline(5000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }
    bool ShowsAFullRender() {
        return WaitUntil([&] { return OnScreen(chart) == FullRender(chart); });
    }
    // Once nothing covers the chart: what it shows is exact, and the next
    // tick moves the lines on screen again, leaving it exact.
    void ExpectExactAndMovedOnScreenAgain(const char* when) {
        EXPECT_TRUE(ShowsAFullRender())
            << when << ": " << FirstDifference(OnScreen(chart), FullRender(chart));
        Tick();
        EXPECT_GT(Direct().ScreenMoves(), screenMoves) << "moved on screen again " << when;
        EXPECT_EQ(OnScreen(chart), FullRender(chart));
    }

    TChart chart;
    std::mt19937 rng{5};
    std::uniform_int_distribution<int> noise{0, 1000};
    TScreenCopy* screen = nullptr;
    qreal ratio = 1;
    int screenMoves = 0;
    std::optional<TCountedPaints> counted;
};

TEST_F(ChartMovedOnScreen, AWindowOpeningOverTheChartLeavesNoOldPixels) {
    // Over the right half of the plot, where the lines are moved from.
    const QPoint at = chart.mapToGlobal(QPoint(chart.width() / 2, 0)) * ratio;
    const QSize half = QSize(chart.width() - chart.width() / 2, chart.height()) * ratio;
    {
        const TCoveringWindow cover(QRect(at, half));
        ASSERT_TRUE(WaitUntil([&] { return !screen->WhollyVisible(); }));
        const QRect uncoveredPixels(QPoint(), QSize(chart.width() / 2, chart.height()) * ratio);
        for (int n = 0; n < 4; ++n) {
            Tick();
            const QImage shown = OnScreen(chart).copy(uncoveredPixels);
            const QImage full = FullRender(chart).copy(uncoveredPixels);
            ASSERT_EQ(shown, full) << "covered, tick " << n << ": " << FirstDifference(shown, full);
        }
        EXPECT_EQ(Direct().ScreenMoves(), screenMoves) << "moved on screen while covered";
    }
    ASSERT_TRUE(WaitUntil([&] { return screen->WhollyVisible(); }));
    EXPECT_TRUE(ShowsAFullRender())
        << "uncovered: " << FirstDifference(OnScreen(chart), FullRender(chart));
    // A window that opens and goes again before the program has looked.
    for (int n = 0; n < 3; ++n) {
        Tick();
        { const TCoveringWindow cover(QRect(at, half)); }
        Tick();
    }
    EXPECT_TRUE(WaitUntil([&] { return screen->WhollyVisible(); }));
    ExpectExactAndMovedOnScreenAgain("after brief covers");
}

// Dragged half past the screen's right edge, where the lines are moved
// from, and back.
TEST_F(ChartMovedOnScreen, AChartHalfOffTheScreenLeavesNoOldPixels) {
    const QPoint home = chart.pos();
    chart.move(chart.screen()->geometry().right() + 1 - chart.width() / 2, home.y());
    ASSERT_TRUE(WaitUntil([&] { return !screen->WhollyVisible(); }));
    for (int n = 0; n < 4; ++n)
        Tick();
    EXPECT_EQ(Direct().ScreenMoves(), screenMoves) << "moved on screen while half off it";
    chart.move(home);
    ASSERT_TRUE(WaitUntil([&] { return screen->WhollyVisible(); }));
    ExpectExactAndMovedOnScreenAgain("back on screen");
}

} // namespace

// A window manager can squeeze the window below its frame, and then the chart
// gets whatever is left, nothing or less. Both the full repaint (a new size)
// and the partial one (points pushed at an unchanged size) must cope.
TEST(ChartPartialPaintSizes, AnySizeIncludingZeroAndNegativePaints) {
    QWidget parent;
    parent.resize(332, 190);
    auto* chart = new TChart(&parent);
    TChartAxis axis = chart->LeftAxis();
    axis.AutomaticMaximum = false; // the scale stays, so pushes take the partial path
    axis.Maximum = 100;
    chart->SetLeftAxis(axis);
    auto* s = new TFastLineSeries(chart);
    s->SetLinePenWidth(2);
    for (int i = 0; i < 60; ++i)
        s->Add(i % 100);
    ASSERT_TRUE(ShowUntilExposed(parent));
    const QSize sizes[] = {{0, 0}, {4, -12}, {-5, -5}, {1, 1}, {332, 190}};
    for (const QSize& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        chart->setGeometry(QRect(QPoint(0, 0), size));
        chart->FlushChanges(); // full: the size changed
        QCoreApplication::processEvents();
        for (int tick = 0; tick < 3; ++tick) {
            s->Delete(0);
            s->Add((tick * 37) % 100);
            chart->FlushChanges(); // partial: only the points moved
            QCoreApplication::processEvents();
        }
        QImage image(100, 100, QImage::Format_RGB32);
        chart->render(&image);
    }
    EXPECT_EQ(chart->size(), QSize(332, 190));
}
