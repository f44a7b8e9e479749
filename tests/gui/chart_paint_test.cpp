#include "chart/chart.h"
#include "support/paint_counters.h"
#include "support/window_pixels.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QStaticText>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>

namespace {

constexpr int kWidth = 332;
constexpr int kHeight = 157;
const QColor kBackground(200, 200, 200);

QImage Render(TChart& chart) {
    return chart.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The series' colours as they must be drawn, 0x00BBGGRR read the right way
// round.
QColor Qc(TColor c) {
    switch (c) {
    case clRed:
        return QColor(255, 0, 0);
    case clGreen:
        return QColor(0, 128, 0);
    case clPurple:
        return QColor(128, 0, 128);
    case 0x80FFFF:
        return QColor(255, 255, 128);
    default:
        ADD_FAILURE() << "no literal for " << c;
        return {};
    }
}

// A plain grey 2D chart without axes or legend: only the lines on the plot.
std::unique_ptr<TChart> BareChart() {
    auto chart = std::make_unique<TChart>();
    chart->resize(kWidth, kHeight);
    chart->SetColor(QColorToColor(kBackground));
    chart->SetView3D(false);
    chart->SetAxisVisible(false);
    chart->SetLegendVisible(false);
    chart->SetWallColor(0x80FFFF);
    TChartAxis axis = chart->LeftAxis();
    axis.AutomaticMaximum = false;
    axis.Maximum = 100;
    chart->SetLeftAxis(axis);
    return chart;
}

TFastLineSeries* ConstantSeries(TChart& chart, TColor color, double value, int count = 60) {
    auto* s = new TFastLineSeries(&chart);
    s->SetSeriesColor(color);
    s->SetLinePenWidth(1);
    for (int i = 0; i < count; ++i)
        s->Add(value);
    return s;
}

int CountColor(const QImage& img, const QColor& c, QRect area = QRect()) {
    if (area.isNull())
        area = img.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += img.pixelColor(x, y) == c;
    return n;
}

// Rows of column x that show colour c.
std::vector<int> RowsOf(const QImage& img, int x, const QColor& c) {
    std::vector<int> rows;
    for (int y = 0; y < img.height(); ++y)
        if (img.pixelColor(x, y) == c)
            rows.push_back(y);
    return rows;
}

} // namespace

// A value lands on the row the left axis gives it, inside the plot or beyond
// it: lines are not clipped.
TEST(ChartPaint, LineRowFollowsTheLeftAxis) {
    const double values[] = {0, 50, 100, 102, -2, 37};
    for (const double v : values) {
        auto chart = BareChart();
        ConstantSeries(*chart, clRed, v);
        const QRect plot = chart->PlotRect();
        const int expected =
            static_cast<int>(std::lround(plot.bottom() - v / 100 * (plot.bottom() - plot.top())));
        const QImage img = Render(*chart);
        EXPECT_EQ(RowsOf(img, plot.center().x(), Qc(clRed)), std::vector<int>{expected}) << v;
    }
}

TEST(ChartPaint, EmptyRangeDrawsAlongTheMiddle) {
    auto chart = BareChart();
    TChartAxis axis = chart->LeftAxis();
    axis.AutomaticMaximum = true;
    chart->SetLeftAxis(axis);
    ConstantSeries(*chart, clGreen, 0);
    const QRect plot = chart->PlotRect();
    EXPECT_EQ(RowsOf(Render(*chart), plot.center().x(), Qc(clGreen)),
              std::vector<int>{(plot.top() + plot.bottom()) / 2});
}

// In 2D later series paint over earlier ones; in 3D the first series sits
// farthest back (higher up the screen) and the line above is the earlier one.
TEST(ChartPaint, SeriesOrder) {
    auto chart = BareChart();
    ConstantSeries(*chart, clRed, 50);
    ConstantSeries(*chart, clGreen, 50);
    auto* cpu = ConstantSeries(*chart, clPurple, 50);
    const int x = chart->PlotRect().center().x();
    QImage img = Render(*chart);
    EXPECT_EQ(RowsOf(img, x, Qc(clPurple)).size(), 1u);
    EXPECT_TRUE(RowsOf(img, x, Qc(clRed)).empty());
    EXPECT_TRUE(RowsOf(img, x, Qc(clGreen)).empty());

    cpu->SetActive(false);
    img = Render(*chart);
    EXPECT_TRUE(RowsOf(img, x, Qc(clPurple)).empty());
    EXPECT_EQ(RowsOf(img, x, Qc(clGreen)).size(), 1u);

    chart->SetView3D(true);
    img = Render(*chart);
    const auto red = RowsOf(img, x, Qc(clRed));
    const auto green = RowsOf(img, x, Qc(clGreen));
    ASSERT_EQ(red.size(), 1u);
    ASSERT_EQ(green.size(), 1u);
    EXPECT_LT(red[0], green[0]);
}

// The walls, 0x80FFFF, 3 thick, come with 3D only. In 3D without axes on
// this 332 x 157 chart the plot is 7..327 x 4..149 (the frame and border
// 4, the wall 3); one series' depth slot is 1.5 % of it, 5 across and 2
// up, so the front is 7..322 x 6..149. The left wall, outlined, runs back
// from the front's left edge: between its outlines at 4 and 12 its fill is
// 5..11 in every row of its upright part; the bottom wall's fill is rows
// 148..151 below the plot.
TEST(ChartPaint, WallsOnlyIn3D) {
    const QColor wall = Qc(0x80FFFF);
    for (const bool axes : {false, true}) {
        SCOPED_TRACE(axes ? "axes" : "no axes");
        auto chart = BareChart();
        chart->SetAxisVisible(axes);
        ConstantSeries(*chart, clRed, 50);
        EXPECT_EQ(CountColor(Render(*chart), wall), 0);
        chart->SetView3D(true);
        const QImage img = Render(*chart);
        // Every pixel of the two walls' fill: the parts below, and their
        // slanted ends, the outline's stroke decides.
        EXPECT_EQ(CountColor(img, wall), axes ? 1971 : 2271);
        if (axes)
            continue;
        const auto runOf = [&](int y) {
            std::vector<int> xs;
            for (int x = 0; x < img.width(); ++x)
                if (img.pixelColor(x, y) == wall)
                    xs.push_back(x);
            return xs;
        };
        for (const int y : {10, 40, 120, 144})
            EXPECT_EQ(runOf(y), (std::vector<int>{5, 6, 7, 8, 9, 10, 11})) << "row " << y;
        for (const int x : {20, 160, 300})
            EXPECT_EQ(RowsOf(img, x, wall), (std::vector<int>{148, 149, 150, 151}))
                << "column " << x;
    }
}

// The legend is a white box at the plot's top-left, drawn before the lines
// and the grid (which show through it), and only while a series is active.
TEST(ChartPaint, Legend) {
    auto chart = BareChart();
    auto* s = ConstantSeries(*chart, clRed, 0);
    s->SetValueFormat(QStringLiteral("Send ###0"));
    const QRect plot = chart->PlotRect();
    const QRect corner(plot.left() + 2, plot.top() + 2, 20, 6);
    EXPECT_EQ(CountColor(Render(*chart), Qt::white, corner), 0);

    chart->SetLegendVisible(true);
    const QImage below = Render(*chart); // the line at the bottom, clear of the box
    EXPECT_EQ(CountColor(below, Qt::white, corner), corner.width() * corner.height());
    // The box: white from a pixel left of the plot and from its top, as far
    // as its shadow, which is black, 3 pixels wide, along its right and
    // bottom edges, offset 3 down and right: every pixel of it, no more.
    int right = plot.left();
    while (below.pixelColor(right + 1, plot.top() + 1) == Qt::white)
        ++right;
    int bottom = plot.top();
    while (below.pixelColor(plot.left(), bottom + 1) == Qt::white)
        ++bottom;
    const QRect box(QPoint(plot.left() - 1, plot.top()), QPoint(right, bottom));
    EXPECT_EQ(below.pixelColor(box.topLeft()), Qt::white);
    EXPECT_EQ(below.pixelColor(box.left() - 1, box.top() + 1), kBackground);
    EXPECT_GT(box.width(), 40);
    EXPECT_GT(box.height(), 10);
    const QRegion shadow = QRegion(box.translated(3, 3)) - box;
    int shadowBlack = 0;
    for (const QRect& r : shadow)
        shadowBlack += CountColor(below, Qt::black, r);
    EXPECT_EQ(shadowBlack, 3 * box.width() + 3 * box.height() - 9);
    EXPECT_EQ(CountColor(below, Qt::black, box.adjusted(-1, -1, 4, 4)),
              shadowBlack + CountColor(below, Qt::black, box))
        << "nothing black round the box but its shadow";
    EXPECT_EQ(CountColor(below, Qt::black, QRect(box.right() + 1, box.top(), 3, 3)), 0)
        << "the shadow starts 3 below the box's top";

    // A line crossing the box paints over it: pixels of the box's white turn
    // the line's red (the box's own red swatch is red in both pictures).
    for (int i = 0; i < 60; ++i) {
        s->Delete(0);
        s->Add(99);
    }
    const QImage across = Render(*chart);
    int overBox = 0;
    for (int y = 0; y < below.height(); ++y)
        for (int x = 0; x < below.width(); ++x)
            overBox += below.pixelColor(x, y) == Qt::white && across.pixelColor(x, y) == Qc(clRed);
    EXPECT_GT(overBox, 10);

    s->SetActive(false);
    EXPECT_EQ(CountColor(Render(*chart), Qt::white), 0);
}

// A value in the legend is Qt's own drawing of its text, pixel for pixel, at
// the top of its row inside the box's padding.
TEST(ChartPaint, LegendTextIsQtsOwnDrawingOfIt) {
    QFont pixels(QStringLiteral("Liberation Sans"));
    pixels.setPixelSize(11);
    QFont points(QStringLiteral("DejaVu Serif"));
    points.setPointSize(13);
    // At 2 the painter scales, as on a screen scaled twice over.
    for (const int scale : {1, 2})
        for (const QFont& font : {QApplication::font(), pixels, points}) {
            SCOPED_TRACE(font.toString().toStdString() + " at " + std::to_string(scale));
            auto chart = BareChart();
            chart->setFont(font);
            chart->SetLegendVisible(true);
            auto* s = ConstantSeries(*chart, clRed, 0);
            s->SetValueFormat(QStringLiteral("Send ###0"));
            s->Add(80146);
            QImage shown(chart->size() * scale, QImage::Format_RGB32);
            shown.setDevicePixelRatio(scale);
            chart->render(&shown);

            QStaticText laidOut(QStringLiteral("Send 80146"));
            laidOut.setTextFormat(Qt::PlainText);
            QImage text(240 * scale, 60 * scale, QImage::Format_RGB32);
            text.setDevicePixelRatio(scale);
            text.fill(Qt::white);
            {
                QPainter p(&text);
                p.setFont(chart->font());
                p.setPen(Qt::black);
                p.drawStaticText(QPoint(0, 0), laidOut);
            }
            QRect ink;
            for (int y = 0; y < text.height(); ++y)
                for (int x = 0; x < text.width(); ++x)
                    if (text.pixel(x, y) != qRgb(255, 255, 255))
                        ink |= QRect(x, y, 1, 1);
            ASSERT_FALSE(ink.isEmpty());
            const QImage glyphs = text.copy(ink);

            // The row's text starts after the swatch, somewhere along the row.
            const QRect plot = chart->PlotRect();
            const int top = (plot.top() + 2) * scale + ink.top();
            bool found = false;
            for (int x = plot.left() * scale; x < (plot.left() + 120) * scale && !found; ++x)
                found = shown.copy(x, top, glyphs.width(), glyphs.height()) == glyphs;
            EXPECT_TRUE(found);
        }
}

// A new value in the legend repaints its row only from where the new text's
// glyphs first differ from the old: the digit that changed, not the name.
// (That the pixels are then right, the partial-paint oracle checks.)
// The legend keeps a row's text while its value, format and font stay the
// same; after a change of any of them, shown or not, it looks as the legend
// of a chart made with the new setting from the start.
TEST(ChartPaint, LegendAfterAChangeLooksAsMadeWithItFromTheStart) {
    QFont large = QApplication::font();
    large.setPointSize(large.pointSize() + 5);
    const struct {
        const char* what;
        std::function<void(TChart&, TFastLineSeries&)> change;
    } changes[] = {
        {"value", [](TChart&, TFastLineSeries& s) { s.Add(4321); }},
        {"format",
         [](TChart&, TFastLineSeries& s) { s.SetValueFormat(QStringLiteral("Up #,##0")); }},
        {"font", [&](TChart& c, TFastLineSeries&) { c.setFont(large); }},
        {"no points", [](TChart&, TFastLineSeries& s) { s.Clear(); }},
    };
    const auto make = [](TChart& chart) -> TFastLineSeries& {
        chart.SetLegendVisible(true);
        // Zero, as a series with no points would be.
        TFastLineSeries* s = ConstantSeries(chart, clRed, 0);
        s->SetValueFormat(QStringLiteral("Send ###0"));
        ConstantSeries(chart, clGreen, 34)->SetValueFormat(QStringLiteral("Recv ###0"));
        return *s;
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        for (const bool shownFirst : {false, true}) {
            auto chart = BareChart();
            TFastLineSeries& s = make(*chart);
            if (shownFirst) {
                ASSERT_TRUE(ShowUntilExposed(*chart));
            }
            Render(*chart);
            c.change(*chart, s);
            QApplication::processEvents();
            auto fresh = BareChart();
            c.change(*fresh, make(*fresh));
            EXPECT_EQ(Render(*chart), Render(*fresh)) << (shownFirst ? "shown" : "not shown");
        }
    }
}

TEST(ChartPaint, NewLegendValueRepaintsFromWhereItsGlyphsDiffer) {
    auto chart = BareChart();
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    chart->setFont(font);
    chart->SetLegendVisible(true);
    auto* s = ConstantSeries(*chart, clRed, 0);
    s->SetValueFormat(QStringLiteral("Send ###0"));
    const QRect plot = chart->PlotRect();
    // The legend's corner of the plot; the line stays in its lower half.
    const QRect legendArea(plot.left(), plot.top(), plot.width() / 2, plot.height() / 3);
    // Shown, and painted after each tick, so that the next moves the lines.
    ASSERT_TRUE(ShowUntilExposed(*chart));
    const auto tick = [&](double value) {
        s->Delete(0);
        s->Add(value);
        const QRegion dirty = chart->FlushChanges();
        QCoreApplication::processEvents();
        return dirty;
    };
    const auto repaintedFrom = [&](double before, double after) {
        tick(before);
        const QRegion dirty = tick(after);
        EXPECT_NE(dirty, QRegion(chart->rect()));
        return dirty.intersected(legendArea).boundingRect().left();
    };
    const int wholeValue = repaintedFrom(42, 93); // "Send 42", "Send 93"
    const int lastDigit = repaintedFrom(42, 43);  // "Send 42", "Send 43"
    EXPECT_GE(lastDigit - wholeValue, QFontMetrics(font).horizontalAdvance(QLatin1Char('4')) - 1);
}

// A one-pixel line in the window frame's colour runs round the chart's edge,
// and only there, also on a screen scaled twice over.
TEST(ChartPaint, FrameIsOnePixelRoundTheEdge) {
    for (const int scale : {1, 2})
        for (const QSize size : {QSize(kWidth, kHeight), QSize(7, 5), QSize(2, 2)}) {
            SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                         " at " + std::to_string(scale));
            auto chart = BareChart();
            chart->resize(size);
            // The window frame's system colour is the palette's shadow: given
            // a colour of its own here, the frame must show that colour.
            QPalette palette = chart->palette();
            palette.setColor(QPalette::Shadow, QColor(10, 20, 30));
            chart->setPalette(palette);
            const QColor frame(10, 20, 30);
            QImage shown(size * scale, QImage::Format_RGB32);
            shown.setDevicePixelRatio(scale);
            shown.fill(Qt::blue);
            chart->render(&shown);
            const QRect inside = shown.rect().adjusted(scale, scale, -scale, -scale);
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x) {
                    const QColor expected = inside.contains(x, y) ? kBackground : frame;
                    ASSERT_EQ(QColor(shown.pixel(x, y)).name(), expected.name()) << x << "," << y;
                }
        }
}

TEST(ChartPaint, SystemBackgroundFollowsThePalette) {
    auto chart = BareChart();
    chart->SetColor(clBtnFace);
    const QPoint inside = chart->PlotRect().center() + QPoint(0, 20);
    for (const QColor& face : {QColor(10, 200, 30), QColor(250, 20, 120)}) {
        QPalette pal = chart->palette();
        pal.setColor(QPalette::Button, face);
        chart->setPalette(pal);
        EXPECT_EQ(Render(*chart).pixelColor(inside), face);
    }
    chart->SetColor(clRed); // a plain colour ignores the palette
    EXPECT_EQ(Render(*chart).pixelColor(inside), Qc(clRed));
}

// Changes schedule one repaint for later; nothing paints on the spot.
// A change is painted later in the event loop, not at once: a tick's
// changes straight into the window's image, anything else through Qt's
// repaint; either way what the window shows is then the chart's picture.
TEST(ChartPaint, ChangesScheduleARepaint) {
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    };
    auto chart = BareChart();
    chart->SetColor(clBtnFace);
    auto* s = ConstantSeries(*chart, clRed, 10);
    PaintCounter counter;
    chart->installEventFilter(&counter);
    chart->show();
    // Wait for the first picture, with a deadline.
    QElapsedTimer clock;
    clock.start();
    while (counter.paints == 0 && clock.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_GT(counter.paints, 0);
    const TCountedPaints direct(chart.get());
    const auto paints = [&] { return counter.paints + direct.DirectParts(); };

    const std::pair<const char*, std::function<void()>> changes[] = {
        {"push",
         [&] {
             s->Delete(0);
             s->Add(20);
         }},
        {"series colour", [&] { s->SetSeriesColor(clGreen); }},
        {"active", [&] { s->SetActive(false); }},
        {"pen width", [&] { s->SetLinePenWidth(2); }},
        {"chart colour", [&] { chart->SetColor(clPurple); }},
        {"palette",
         [&] {
             QPalette pal = chart->palette();
             pal.setColor(QPalette::Button, Qt::yellow);
             chart->setPalette(pal);
         }},
    };
    for (const auto& [name, change] : changes) {
        QApplication::processEvents();
        const int before = paints();
        change();
        EXPECT_EQ(paints(), before) << name;
        QApplication::processEvents();
        EXPECT_GE(paints(), before + 1) << name;
        EXPECT_EQ(WindowPixels(*chart),
                  chart->grab().toImage().convertToFormat(QImage::Format_RGB32))
            << name;
    }
}

// Inside a batch (a tick), a chart's changes wait for its end, the outer
// one where batches nest, and are then painted at once, as one part: no
// event is left to paint more.
TEST(ChartPaint, ChangesInsideABatchArePaintedWhenItEnds) {
    auto chart = BareChart();
    chart->SetColor(clBtnFace);
    auto* a = ConstantSeries(*chart, clRed, 10);
    auto* b = ConstantSeries(*chart, clGreen, 30);
    ASSERT_TRUE(ShowUntilExposed(*chart));
    QApplication::processEvents();
    const TCountedPaints direct(chart.get());
    // Any event posted to the chart or its painter for the changes: each
    // would wake the program once more.
    struct EventCounter : QObject {
        int events = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            events += e->type() == QEvent::MetaCall || e->type() >= QEvent::User;
            return false;
        }
    } posted;
    chart->installEventFilter(&posted);
    TDirectPaint::For(chart.get()).installEventFilter(&posted);
    for (const bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "nested" : "one batch");
        const int before = direct.DirectParts();
        {
            const TDirectPaint::Batch batch(chart.get());
            {
                std::optional<TDirectPaint::Batch> inner;
                if (nested)
                    inner.emplace(chart.get());
                for (TFastLineSeries* s : std::initializer_list<TFastLineSeries*>{a, b}) {
                    s->Delete(0);
                    s->Add(nested ? 5 : 45);
                }
            }
            EXPECT_EQ(direct.DirectParts(), before);
            QApplication::processEvents();
            EXPECT_EQ(direct.DirectParts(), before) << "painted before the batch ended";
        }
        EXPECT_EQ(direct.DirectParts(), before + 1);
        EXPECT_EQ(WindowPixels(*chart),
                  chart->grab().toImage().convertToFormat(QImage::Format_RGB32));
        QApplication::processEvents();
        EXPECT_EQ(direct.DirectParts(), before + 1) << "more was left to an event";
        EXPECT_EQ(posted.events, 0);
    }
}

// A line drawn from per-column extremes (more points than the plot has
// pixel columns) or with its level stretches joined must colour exactly the
// pixels that drawing every point colours: at every count from the column
// count to twice it (where a column holds one or two points and the joins
// between columns are most of the line), and at 86,400 points, several
// hundred a column; on a screen of whole pixels and on ones scaled by half
// as much again and twice, where a chart's pixel covers several of the
// screen's. The data scrolls between paints so that the series' kept
// extremes, not a fresh build, are what is drawn, and the points that scroll
// out are spikes, so a stale oldest column shows.
class DecimatedLines : public testing::TestWithParam<qreal> {};

TEST_P(DecimatedLines, MatchEveryPointDrawn) {
    const qreal scale = GetParam();
    struct Look {
        const char* name;
        bool view3D;
        bool axes;
        QSize size;
        bool allCounts; // every count from the columns to twice them, or a few
    };
    const Look looks[] = {{"2D", false, false, QSize(kWidth, kHeight), true},
                          {"3D with axes", true, true, QSize(kWidth, kHeight), false},
                          {"2D, larger", false, false, QSize(517, 233), false}};
    int differing = 0;
    int cases = 0;
    for (const Look& look : looks) {
        auto sized = BareChart();
        sized->resize(look.size);
        sized->SetView3D(look.view3D);
        sized->SetAxisVisible(look.axes);
        const int columns = sized->PlotRect().width();
        // Fewer points than columns too: there level stretches are drawn
        // as one segment each.
        std::vector<int> counts = {60, 200};
        for (int n = columns; n <= 2 * columns; n += n < columns + 8 ? 1 : 13)
            if (look.allCounts || n % 5 == 0)
                counts.push_back(n);
        counts.push_back(86400);
        for (const int points : counts)
            for (const int width : {1, 2}) {
                auto fast = BareChart();
                auto slow = BareChart();
                slow->SetDecimation(false);
                for (TChart* chart : {fast.get(), slow.get()}) {
                    chart->resize(look.size);
                    chart->SetView3D(look.view3D);
                    chart->SetAxisVisible(look.axes);
                }
                std::mt19937 rng(static_cast<unsigned>(points * 3 + width));
                std::uniform_real_distribution<double> noise(0, 30);
                std::bernoulli_distribution spike(0.02);
                std::bernoulli_distribution flat(0.3);
                double held = 20;
                const long spikes = points / 70;
                auto next = [&](long i) {
                    if (i < spikes)
                        return 95.0;
                    if (spike(rng))
                        return 80.0;
                    // Stretches of one value give columns of a single row.
                    if (!flat(rng))
                        held = 10 + noise(rng);
                    return held;
                };
                std::vector<double> data;
                for (long i = 0; i < points + 3 * spikes + 40; ++i)
                    data.push_back(next(i));

                TFastLineSeries* series[2];
                for (int k = 0; k < 2; ++k) {
                    TChart& chart = k == 0 ? *fast : *slow;
                    series[k] = new TFastLineSeries(&chart);
                    series[k]->SetSeriesColor(clRed);
                    series[k]->SetLinePenWidth(width);
                    for (int i = 0; i < points; ++i)
                        series[k]->Add(data[static_cast<std::size_t>(i)]);
                }
                const auto render = [scale](TChart& chart) {
                    QImage shown((QSizeF(chart.size()) * scale).toSize(), QImage::Format_RGB32);
                    shown.setDevicePixelRatio(scale);
                    chart.render(&shown);
                    return shown;
                };
                render(*fast);
                long pushed = 0;
                for (const long pushes : {1L, spikes + 1, spikes, 37L}) {
                    for (long i = 0; i < pushes; ++i, ++pushed)
                        for (TFastLineSeries* s : series) {
                            s->Delete(0);
                            s->Add(data[static_cast<std::size_t>(points + pushed)]);
                        }
                    ASSERT_EQ(series[0]->Count(), points);
                    const QImage a = render(*fast);
                    const QImage b = render(*slow);
                    ASSERT_GT(CountColor(a, Qc(clRed)), 2 * columns);
                    ++cases;
                    if (a == b)
                        continue;
                    ++differing;
                    int pixels = 0;
                    QPoint first(-1, -1);
                    for (int y = 0; y < a.height(); ++y)
                        for (int x = 0; x < a.width(); ++x)
                            if (a.pixel(x, y) != b.pixel(x, y)) {
                                if (pixels++ == 0)
                                    first = QPoint(x, y);
                            }
                    ADD_FAILURE() << pixels << " pixels differ, the first at " << first.x() << ","
                                  << first.y() << ", at scale " << scale << ", " << look.name
                                  << ", " << points << " points, " << pushed << " pushed, width "
                                  << width;
                    if (differing > 20)
                        FAIL() << "and more";
                }
            }
    }
    EXPECT_EQ(differing, 0) << "of " << cases;
}

INSTANTIATE_TEST_SUITE_P(AtScales, DecimatedLines, testing::Values(1.0, 1.5, 2.0),
                         [](const testing::TestParamInfo<qreal>& info) {
                             return "Scale" + std::to_string(static_cast<int>(info.param * 10));
                         });

// Tick after tick, each picture worked out from the one before, while an
// automatic scale moves: a peak leaves the plot, a higher one comes in. A
// line drawn in columns must still colour what every point drawn colours.
TEST(DecimatedLinesScrolling, MatchEveryPointDrawnWhileTheScaleMoves) {
    for (const int points : {600, 3000})
        for (const int width : {1, 2}) {
            SCOPED_TRACE(std::to_string(points) + " points, width " + std::to_string(width));
            std::mt19937 rng(static_cast<unsigned>(points + width));
            std::uniform_real_distribution<double> noise(10, 40);
            std::vector<double> data;
            for (int i = 0; i < points + 30; ++i)
                data.push_back(i == 5 ? 90.0 : i == points + 12 ? 140.0 : noise(rng));
            auto fast = BareChart();
            auto slow = BareChart();
            slow->SetDecimation(false);
            TFastLineSeries* series[2];
            for (int k = 0; k < 2; ++k) {
                TChart& chart = k == 0 ? *fast : *slow;
                TChartAxis axis = chart.LeftAxis();
                axis.AutomaticMaximum = true;
                chart.SetLeftAxis(axis);
                series[k] = new TFastLineSeries(&chart);
                series[k]->SetSeriesColor(clRed);
                series[k]->SetLinePenWidth(width);
                for (int i = 0; i < points; ++i)
                    series[k]->Add(data[static_cast<std::size_t>(i)]);
                chart.FlushChanges();
            }
            // The peak of 90 leaves at the sixth tick, 140 comes in at the
            // thirteenth.
            for (int tick = 0; tick < 30; ++tick) {
                for (TFastLineSeries* s : series) {
                    s->Delete(0);
                    s->Add(data[static_cast<std::size_t>(points + tick)]);
                }
                // Rendered before the flush: the picture the flush paints.
                QImage a(fast->size(), QImage::Format_RGB32);
                QImage b(slow->size(), QImage::Format_RGB32);
                fast->render(&a);
                slow->render(&b);
                ASSERT_GT(CountColor(a, Qc(clRed)), fast->PlotRect().width());
                ASSERT_EQ(a, b) << "tick " << tick << ", the scale up to "
                                << fast->LeftAxisMaximumShown();
                fast->FlushChanges();
                slow->FlushChanges();
            }
            EXPECT_EQ(fast->LeftAxisMaximumShown(), 140);
        }
}

// A point taken from the middle moves every later point one place, and a
// clear numbers the points from 0 again: the picture before holds none of
// their columns, though the same count of points, as many numbers, follows.
TEST(DecimatedLinesScrolling, MatchEveryPointDrawnAfterAPointLeavesTheMiddle) {
    for (const bool clear : {false, true}) {
        SCOPED_TRACE(clear ? "cleared and filled again" : "a point deleted");
        auto fast = BareChart();
        auto slow = BareChart();
        slow->SetDecimation(false);
        TFastLineSeries* series[2];
        for (int k = 0; k < 2; ++k) {
            TChart& chart = k == 0 ? *fast : *slow;
            series[k] = new TFastLineSeries(&chart);
            series[k]->SetSeriesColor(clRed);
            for (int i = 0; i < 900; ++i)
                series[k]->Add(i % 3 == 0 ? 80 : 20 + i % 7);
            // Painted once, as a shown chart is, and flushed: the picture
            // before.
            QImage first(chart.size(), QImage::Format_RGB32);
            chart.render(&first);
            chart.FlushChanges();
        }
        for (TFastLineSeries* s : series) {
            if (clear) {
                s->Clear();
                for (int i = 0; i < 900; ++i)
                    s->Add(i % 5 == 0 ? 60 : 30 + i % 4);
            } else {
                s->Delete(450);
                s->Add(50);
            }
        }
        QImage a(fast->size(), QImage::Format_RGB32);
        QImage b(slow->size(), QImage::Format_RGB32);
        fast->render(&a);
        slow->render(&b);
        ASSERT_GT(CountColor(a, Qc(clRed)), fast->PlotRect().width());
        EXPECT_EQ(a, b);
    }
}

// Values no counter produces and sizes no window has still paint, quickly.
TEST(ChartPaint, ExtremeValuesAndSizes) {
    const double values[] = {1e300,
                             -1e300,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(),
                             1.5e308,
                             -1.5e308};
    const QSize sizes[] = {{0, 0}, {1, 1}, {12, 9}, {kWidth, kHeight}};
    for (const double v : values)
        for (const QSize& size : sizes)
            for (const bool view3D : {false, true}) {
                TChart chart;
                chart.resize(size);
                chart.SetView3D(view3D);
                auto* a = new TFastLineSeries(&chart);
                auto* b = new TFastLineSeries(&chart);
                for (int i = 0; i < 100; ++i) {
                    a->Add(i == 50 ? v : i);
                    b->Add(-v);
                }
                if (!size.isEmpty()) {
                    EXPECT_EQ(Render(chart).size(), size);
                }
            }
}
