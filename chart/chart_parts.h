#pragma once

// The chart's own working parts, shared by its source files and no one else.

#include "chart/chart.h"
#include "chart/columnfill.h"
#include "paint/glyphcache.h"

#include <QFontMetrics>
#include <QHash>
#include <QLine>
#include <QPoint>
#include <QSize>
#include <QStaticText>
#include <QStringList>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

struct TChart::Range {
    double min = 0;
    double max = 0;
    bool Empty() const { return !(max > min); }
    bool operator==(const Range&) const = default;
};

struct TChart::Layout {
    QRect inner;   // inside the frame
    QRect plot;    // the plot area, depth included
    QRect front;   // what values map onto
    int slotX = 0; // one series' depth
    int slotY = 0;
    int depthX = 0; // all series' depth
    int depthY = 0;
    int activeCount = 0;
    bool leftAxis = false;
    bool bottomAxis = false;
    int leftAxisX = 0;   // column of the left axis line
    int bottomAxisY = 0; // row of the bottom axis line
    Range y;
    Range x;
    bool operator==(const Layout&) const = default;

    int MapY(double value) const;
    int MapX(double value) const;
};

// What one series puts on screen, in widget pixels: a polyline through
// `points` with a pen `width` wide; or, with more points than columns, the
// filled `rects` (the part of a line that runs up and down within one pixel
// column) and the `lines` that join one column's last point to the next
// column's first. Where the screen's pixels are the chart's, a join that
// both its columns' rectangles hold colours nothing of its own and is left
// out of `lines`; on a scaled screen a pen's edge falls inside a pixel,
// and those joins, `heldJoins`, are drawn too.
//
// With `anchored` set, the sample numbered a sits at pixel column
// Step(a) - `origin`, Step being the same for every picture of this width and
// scale: a push moves the whole line left by the growth of `origin`, in whole
// pixels. `bounds` holds every pixel the shape can colour. With `ordered`
// set, the pieces of each list run left to right: both the left and the
// right edge of a piece lie no further left than those of the one before.
struct TChart::Shape {
    TColor color = 0;
    int width = 0;
    bool columns = false;
    bool anchored = false;
    bool ordered = false;
    std::int64_t origin = 0;
    QRect bounds;
    std::vector<QPoint> points;
    std::vector<QRect> rects;
    std::vector<QLine> lines;
    std::vector<QLine> heldJoins;
    // What a shape was made from: the same series, scale and place give
    // the same pieces for the same samples.
    struct Source {
        const TFastLineSeries* series = nullptr;
        std::uint64_t renumbered = 0;
        std::int64_t lag = 0; // samples behind the chart's newest
        QRect front;
        Range y;
        QPoint offset;
        std::int64_t pixels = 0;
        std::int64_t span = 0;
        bool operator==(const Source&) const = default;
    };
    Source source;
    // The samples shown, numbered in the phase of the chart's newest (see
    // PointX), and the columns of the oldest and the newest.
    std::int64_t firstSample = 0;
    std::int64_t lastSample = -1;
    int oldestX = 0;
    int newestX = 0;
    // Every value the same: `value`.
    bool level = false;
    double value = 0;
};

// Where the points of one series go across. With whole axis ends, the
// distance between two points is the difference of their sample numbers'
// steps, each rounded to a pixel on its own: a point keeps its distance to
// every other as the window scrolls, the newest one sits at the axis's
// right end, and the oldest within a pixel of its left. Every series is
// numbered as if its newest point had the number `lead`, the newest of
// all the chart's: a series that missed some pushes (switched off a while)
// then rounds as the others do, and a push moves every line alike. Without
// whole axis ends, point i goes where the axis maps the value i.
struct TChart::PointX {
    PointX(const Layout& l, const TFastLineSeries& s, std::int64_t lead);
    int operator()(int i) const {
        return anchored ? static_cast<int>(Step(first + i) - origin) : layout->MapX(i);
    }
    // round(a * pixels / span), for any sample number a >= 0, in integers.
    std::int64_t Step(std::int64_t a) const {
        return a / span * pixels + (2 * (a % span) * pixels + span) / (2 * span);
    }
    const Layout* layout;
    bool anchored = false;
    std::int64_t first = 0;
    std::int64_t pixels = 0; // across the axis
    std::int64_t span = 1;   // of the axis, in points
    std::int64_t origin = 0;
};

struct TChart::Legend {
    struct Row {
        TColor color = 0;
        int width = 0;
        QString text;
        // The text laid out from the chart's glyphs, where they give it.
        TGlyphCache::Line line;
        bool laidOut = false;
        // What the text was made from: the series' last value, if it has
        // any, in its format.
        bool hasValue = false;
        double value = 0;
        QString format;
        // The line follows from the text in the chart's font.
        bool operator==(const Row& b) const {
            return color == b.color && width == b.width && text == b.text;
        }
    };
    std::vector<Row> rows; // the active series, in list order; none: no legend
    QRect box;
    QRect bounds; // box and shadow
    int symbolWidth = 0;
    int space = 0;
    int widest = 0;
    int rowHeight = 0;
    qreal ascent = 0; // of the font the rows were laid out in
    QFont font;
};

// Everything a picture shows, worked out once per change: what the flush
// compares with the picture before and what the repaint paints.
struct TChart::Picture {
    Layout layout;
    std::vector<Shape> shapes; // the active series, in list order
    Legend legend;
};

struct TChart::View {
    // What the window shows once the pending repaints are done.
    Picture shown;
    // The picture of the pending changes, once worked out.
    Picture pending;
    bool pendingValid = false;
    QFontMetrics advanceMetrics{QFont()};
    QHash<QString, int> advances;
    // The legend's texts: from glyphs shaped once where the font allows,
    // else laid out whole and kept, for the font of `advanceMetrics`.
    TGlyphCache glyphs;
    QHash<QString, QStaticText> legendTexts;
    // Reused by every repaint.
    std::vector<QLine> lines;
    std::vector<QRect> rowRects;
    std::vector<QRect> columnRects;
    std::vector<std::size_t> meeting;
    ColumnRuns columnRuns;
};

namespace chart_parts {

constexpr int kFrameLine = 1;   // the single border line
constexpr int kBorderWidth = 3; // panel border inside it, in the chart colour
constexpr int kTickLength = 3;
constexpr int kMinorTickLength = 3;
constexpr int kLabelGap = 2; // between a label and its ticks
constexpr int kWallSize = 3;
constexpr double kDepthPercentPerSeries = 1.5;
constexpr int kLegendShadow = 3;
constexpr int kLegendPadding = 2;
// How far outside its line of text a text's pixels can reach.
constexpr int kTextOverhang = 2;
constexpr int kLegendSymbolExtra = 10;
constexpr TColor kGridColor = 0x808080;
constexpr TColor kWindowFrame = static_cast<TColor>(0x80000006u);

// The smallest step of the 1-2-5 series, from 1 up, whose marks are at least
// `minSpacing` pixels apart over `pixels` pixels for a span of `range`.
double AxisStep(double range, double pixels, double minSpacing);

// Calls f(value) for each multiple of `step` in [min, max], at most a few
// thousand of them.
template <typename F> void ForEachMark(double min, double max, double step, F f);

// Calls f(i, box(i)) for each piece i of `count` whose box meets `r`, until
// f returns false. With `ordered` (both edges of the boxes run left to
// right with i) the pieces across from r are found by halving, so a small
// rectangle costs little however long the line.
template <class Box, class F>
void ForEachMeeting(std::size_t count, Box box, const QRect& r, bool ordered, F f);

} // namespace chart_parts

template <class Box, class F>
void chart_parts::ForEachMeeting(std::size_t count, Box box, const QRect& r, bool ordered, F f) {
    std::size_t i = 0;
    if (ordered)
        for (std::size_t hi = count; i < hi;) {
            const std::size_t mid = i + (hi - i) / 2;
            if (box(mid).right() < r.left())
                i = mid + 1;
            else
                hi = mid;
        }
    for (; i < count; ++i) {
        const QRect b = box(i);
        if (ordered && b.left() > r.right())
            break;
        if (b.intersects(r) && !f(i, b))
            return;
    }
}

template <typename F> void chart_parts::ForEachMark(double min, double max, double step, F f) {
    if (!(step > 0))
        return;
    const double first = std::ceil(min / step - 1e-9) * step;
    for (int i = 0; i < 4096; ++i) {
        const double v = first + i * step;
        if (v > max + step * 1e-9)
            break;
        f(v);
    }
}
