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
    // Equal in everything but the ranges, and no axis shows.
    bool SameWithoutAxes(const Layout& other) const;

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
    // What a shape drawn in columns was made from: the same series, scale
    // and place give the same pieces for the same samples.
    struct Source {
        const TFastLineSeries* series = nullptr;
        std::uint64_t renumbered = 0;
        QRect front;
        Range y;
        QPoint offset;
        std::int64_t pixels = 0;
        std::int64_t span = 0;
        bool operator==(const Source&) const = default;
    };
    Source source;
    std::int64_t firstSample = 0;
    std::int64_t lastSample = -1;
};

// Where the points of one series go across. With whole axis ends, the
// distance between two points is the difference of their sample numbers'
// steps, each rounded to a pixel on its own: a point keeps its distance to
// every other as the window scrolls, the newest one sits at the axis's
// right end, and the oldest within a pixel of its left. Without, point i
// goes where the axis maps the value i.
struct TChart::PointX {
    PointX(const Layout& l, const TFastLineSeries& s);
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
    // Scratch space reused by every repaint.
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

// What a change touches, marked per pixel column in strips a few rows tall;
// turned into the region that is repainted. Every rectangle of a region
// costs a request to the X server and a pass of Qt's painting and upload of
// its own, worth a couple of hundred pixels, so a line is marked as one
// rectangle per strip it crosses rather than in small cells along it, and
// two marked runs of a strip closer than a few pixels are joined.
class DirtyCells {
public:
    // Strips `stripRows` tall; runs closer than `joinGap` are joined.
    explicit DirtyCells(QSize size, int stripRows = 16, int joinGap = 12);
    ~DirtyCells();
    DirtyCells(DirtyCells&&) = default;
    DirtyCells& operator=(DirtyCells&&) = delete;
    DirtyCells(const DirtyCells&) = delete;
    DirtyCells& operator=(const DirtyCells&) = delete;
    // From now on only the part inside `clip` is marked.
    void SetClip(const QRect& clip);
    void Mark(const QRect& r);
    // Everything a segment of a pen `reach` pixels wide around its path
    // can colour, and as much again `alsoRight` pixels to the right, with
    // what lies between the two in each strip.
    void MarkSegment(QPoint a, QPoint b, int reach, int alsoRight = 0);
    QRegion Region() const;
    // Once more than `area` pixels are marked, the rest is left unmarked:
    // enough to know that the region costs more than that to repaint.
    void SetAreaLimit(std::int64_t area) { areaLimit_ = area; }
    bool OverAreaLimit() const { return markedArea_ > areaLimit_; }

private:
    void MarkColumns(int strip, int from, int to);

    QSize size_;
    QRect clip_;
    int stripRows_ = 0;
    int joinGap_ = 0;
    int strips_ = 0;
    std::vector<unsigned char> cells_; // per strip, a byte per column
    // Per strip, the first and last marked column (first past last: none),
    // so that a large chart's unmarked strips cost nothing to turn into a
    // region.
    std::vector<int> first_;
    std::vector<int> last_;
    static constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();
    std::int64_t areaLimit_ = kNoLimit;
    std::int64_t markedArea_ = 0; // counted only under a limit
};

// About what repainting `region` costs, in painted pixels: its area and a
// fixed amount per rectangle.
std::int64_t RepaintCost(const QRegion& region);

} // namespace chart_parts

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
