#include "chart/chart_parts.h"
#include "chart/valueformat.h"

#include <QFontMetricsF>
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

using namespace chart_parts;

namespace {

// The same rows as the column before, next to it: one rectangle.
void AppendColumn(std::vector<QRect>& rects, const QRect& column) {
    QRect* last = rects.empty() ? nullptr : &rects.back();
    if (last && last->top() == column.top() && last->bottom() == column.bottom() &&
        last->right() + 1 >= column.left() && last->left() <= column.left())
        last->setRight(std::max(last->right(), column.right()));
    else
        rects.push_back(column);
}

// Pixel coordinates are kept well inside int range whatever the values.
constexpr double kCoordLimit = 1.0e6;

// Below this many points a column's extremes are read from its points.
constexpr int kReadPoints = 8;

// Rounded half away from zero, as lround does, without a call into the
// maths library: a long line maps every one of its points.
int ClampCoord(double v) {
    if (std::isnan(v))
        return 0;
    v = std::clamp(v, -kCoordLimit, kCoordLimit);
    const int whole = static_cast<int>(v);
    const double rest = v - whole;
    return whole + (rest >= 0.5 ? 1 : rest <= -0.5 ? -1 : 0);
}

} // namespace

double chart_parts::AxisStep(double range, double pixels, double minSpacing) {
    if (!(range > 0) || !(pixels > 0))
        return 1;
    const double least = range * minSpacing / pixels;
    if (!(least > 1) || !std::isfinite(least))
        return std::isfinite(least) ? 1 : range;
    double decade = std::pow(10.0, std::floor(std::log10(least)));
    for (;;) {
        for (const double m : {1.0, 2.0, 5.0})
            if (m * decade >= least)
                return m * decade;
        decade *= 10;
    }
}

namespace {

// A maximum below the minimum leaves nothing to span, and neither does a span
// beyond double range (values such as infinity): both count as empty.
template <class Range> Range Sane(Range r) {
    if (!std::isfinite(r.min))
        r.min = 0;
    if (!std::isfinite(r.max - r.min) || r.max < r.min)
        r.max = r.min;
    return r;
}

} // namespace

TChart::Range TChart::LeftRange() const {
    const bool autoMin = leftAxis_.Automatic || leftAxis_.AutomaticMinimum;
    const bool autoMax = leftAxis_.Automatic || leftAxis_.AutomaticMaximum;
    Range r{leftAxis_.Minimum, leftAxis_.Maximum};
    bool any = false;
    double lo = 0, hi = 0;
    for (const TFastLineSeries* s : series_) {
        if (!s->Active() || s->Count() == 0)
            continue;
        lo = any ? std::min(lo, s->MinYValue()) : s->MinYValue();
        hi = any ? std::max(hi, s->MaxYValue()) : s->MaxYValue();
        any = true;
    }
    if (autoMin)
        r.min = any ? lo : leftAxis_.Minimum;
    if (autoMax)
        r.max = any ? hi : r.min;
    return Sane(r);
}

TChart::Range TChart::BottomRange() const {
    const bool autoMin = bottomAxis_.Automatic || bottomAxis_.AutomaticMinimum;
    const bool autoMax = bottomAxis_.Automatic || bottomAxis_.AutomaticMaximum;
    Range r{bottomAxis_.Minimum, bottomAxis_.Maximum};
    int longest = 0;
    for (const TFastLineSeries* s : series_)
        if (s->Active())
            longest = std::max(longest, s->Count());
    if (autoMin)
        r.min = 0;
    if (autoMax)
        r.max = longest > 0 ? longest - 1 : r.min;
    return Sane(r);
}

double TChart::LeftAxisMinimumShown() const {
    return LeftRange().min;
}
double TChart::LeftAxisMaximumShown() const {
    return LeftRange().max;
}
double TChart::BottomAxisMaximumShown() const {
    return BottomRange().max;
}

int TChart::Advance(const QString& text) const {
    // Shaping a text costs more than all else a tick does; the same few
    // labels come back tick after tick. The metrics compare equal while the
    // font (size, family, resolution) is the same.
    const QFontMetrics fm = fontMetrics();
    if (!(fm == view_->advanceMetrics) || view_->advances.size() > 256) {
        view_->advances.clear();
        view_->legendTexts.clear();
        view_->advanceMetrics = fm;
    }
    view_->glyphs.SetFont(font());
    if (const std::optional<qreal> width = view_->glyphs.Width(text))
        return qRound(*width);
    const auto found = view_->advances.constFind(text);
    if (found != view_->advances.cend())
        return *found;
    const int advance = fm.horizontalAdvance(text);
    view_->advances.insert(text, advance);
    return advance;
}

QColor TChart::Resolve(TColor color) const {
    return ColorToQColor(color, palette());
}

TChart::Layout TChart::ComputeLayout() const {
    Layout l;
    l.y = LeftRange();
    l.x = BottomRange();
    const int inset = kFrameLine + kBorderWidth;
    l.inner = rect().adjusted(inset, inset, -inset, -inset);
    QRect plot = l.inner;
    l.leftAxis = axisVisible_ && leftAxis_.Visible;
    l.bottomAxis = axisVisible_ && bottomAxis_.Visible;
    const int wall = view3D_ ? kWallSize : 0;
    if (l.leftAxis) {
        const int labels = std::max(Advance(FormatSeriesValue(leftAxis_.LabelFormat, l.y.min)),
                                    Advance(FormatSeriesValue(leftAxis_.LabelFormat, l.y.max)));
        plot.setLeft(plot.left() + labels + kLabelGap + kTickLength + 1);
    }
    if (l.bottomAxis)
        plot.setBottom(plot.bottom() - kTickLength - 1);
    plot.setLeft(plot.left() + wall);
    plot.setBottom(plot.bottom() - wall);
    l.leftAxisX = plot.left() - wall - 1;
    l.bottomAxisY = plot.bottom() + wall + 1;
    l.plot = plot;

    for (const TFastLineSeries* s : series_)
        if (s->Active())
            ++l.activeCount;
    if (view3D_) {
        const auto slot = [](int size) {
            return std::max(1, static_cast<int>(std::lround(size * kDepthPercentPerSeries / 100)));
        };
        l.slotX = slot(plot.width());
        l.slotY = slot(plot.height());
        l.depthX = std::min(l.slotX * l.activeCount, std::max(plot.width() - 1, 0));
        l.depthY = std::min(l.slotY * l.activeCount, std::max(plot.height() - 1, 0));
    }
    l.front = QRect(plot.left(), plot.top() + l.depthY, plot.width() - l.depthX,
                    plot.height() - l.depthY);
    return l;
}

int TChart::Layout::MapY(double value) const {
    const QRect& f = front;
    if (y.Empty())
        return (f.top() + f.bottom()) / 2;
    return ClampCoord(f.bottom() - (value - y.min) * (f.bottom() - f.top()) / (y.max - y.min));
}

int TChart::Layout::MapX(double value) const {
    const QRect& f = front;
    if (x.Empty())
        return (f.left() + f.right()) / 2;
    return ClampCoord(f.left() + (value - x.min) * (f.right() - f.left()) / (x.max - x.min));
}

std::vector<double> TChart::LeftMarks(const Layout& l, double& step) const {
    std::vector<double> marks;
    step = 1;
    if (l.y.Empty()) {
        marks.push_back(l.y.min);
    } else {
        step = AxisStep(l.y.max - l.y.min, l.front.bottom() - l.front.top(),
                        fontMetrics().height() + 2);
        ForEachMark(l.y.min, l.y.max, step, [&](double v) { marks.push_back(v); });
    }
    return marks;
}

std::vector<double> TChart::BottomMarks(const Layout& l, double& step) const {
    std::vector<double> marks;
    step = 1;
    if (!l.x.Empty()) {
        // No labels are shown; the marks are spaced as if they were.
        const int labelWidth = Advance(FormatSeriesValue(bottomAxis_.LabelFormat, l.x.max));
        step = AxisStep(l.x.max - l.x.min, l.front.right() - l.front.left(), labelWidth + 8);
        ForEachMark(l.x.min, l.x.max, step, [&](double v) { marks.push_back(v); });
    }
    return marks;
}

QRect TChart::PlotRect() const {
    return ComputeLayout().front;
}

TChart::Picture TChart::ComputePicture(const Picture* before) const {
    Picture picture;
    picture.layout = ComputeLayout();
    const Layout& l = picture.layout;
    picture.shapes.reserve(static_cast<std::size_t>(l.activeCount));
    int slot = 0;
    const std::int64_t lead = LeadSample();
    for (const TFastLineSeries* s : series_) {
        if (!s->Active())
            continue;
        // The first series sits farthest back; each later one a slot nearer.
        const std::size_t k = picture.shapes.size();
        picture.shapes.emplace_back();
        MakeShape(l, *s, lead, l.activeCount - 1 - slot++,
                  before && k < before->shapes.size() ? &before->shapes[k] : nullptr,
                  picture.shapes.back());
    }
    picture.legend = ComputeLegend(l);
    return picture;
}

TChart::Legend TChart::ComputeLegend(const Layout& l) const {
    Legend legend;
    if (!legendVisible_ || l.activeCount == 0)
        return legend;
    // Formatting a value and laying it out is most of the legend's work, and
    // most ticks change no row's value or one: a row showing the same value
    // in the same format and font as in the picture shown keeps its text.
    const Legend& before = view_->shown.legend;
    legend.font = font();
    const bool sameFont = !before.rows.empty() && before.font == legend.font;
    legend.rows.reserve(static_cast<std::size_t>(l.activeCount));
    std::size_t index = 0;
    for (const TFastLineSeries* s : series_) {
        if (!s->Active())
            continue;
        Legend::Row& row = legend.rows.emplace_back();
        row.color = s->SeriesColor();
        row.width = s->LinePenWidth();
        row.hasValue = s->Count() > 0;
        row.value = row.hasValue ? s->YValue(s->Count() - 1) : 0;
        row.format = s->ValueFormat();
        const Legend::Row* was =
            sameFont && index < before.rows.size() ? &before.rows[index] : nullptr;
        ++index;
        if (was && was->hasValue == row.hasValue && was->value == row.value &&
            was->format == row.format) {
            row.text = was->text;
            row.line = was->line;
            row.laidOut = was->laidOut;
        } else {
            if (row.hasValue)
                row.text = FormatSeriesValue(row.format, row.value);
            // Laid out once here, for its width, its repaint and what a new
            // value changes of it.
            view_->glyphs.SetFont(legend.font);
            row.laidOut = view_->glyphs.LayOut(row.text, row.line);
        }
        legend.widest =
            std::max(legend.widest, row.laidOut ? qRound(row.line.width) : Advance(row.text));
    }
    legend.symbolWidth = legend.widest * legendSymbolPercent_ / 100 + kLegendSymbolExtra;
    if (sameFont) {
        legend.space = before.space;
        legend.rowHeight = before.rowHeight;
        legend.ascent = before.ascent;
    } else {
        legend.space = Advance(QStringLiteral(" "));
        // A row is one line of the font; its text starts at the row's top.
        legend.rowHeight = fontMetrics().height();
        legend.ascent = QFontMetricsF(legend.font).ascent();
    }
    legend.box =
        QRect(l.plot.left() - 1, l.plot.top(),
              kLegendPadding * 2 + legend.symbolWidth + legend.space + legend.widest,
              kLegendPadding * 2 + legend.rowHeight * static_cast<int>(legend.rows.size()));
    legend.bounds = legend.box.united(legend.box.translated(kLegendShadow, kLegendShadow));
    return legend;
}

TChart::PointX::PointX(const Layout& l, const TFastLineSeries& s, std::int64_t lead) : layout(&l) {
    const QRect& f = l.front;
    const int n = s.Count();
    const bool whole = l.x.min == std::floor(l.x.min) && l.x.max == std::floor(l.x.max);
    if (n < 2 || l.x.Empty() || !whole || f.right() <= f.left() || l.x.max - l.x.min > 1e9 ||
        lead < n - 1)
        return;
    anchored = true;
    first = lead - (n - 1);
    pixels = f.right() - f.left();
    span = static_cast<std::int64_t>(l.x.max - l.x.min);
    origin = Step(lead) - l.MapX(n - 1);
}

std::int64_t TChart::LeadSample() const {
    std::int64_t lead = 0;
    for (const TFastLineSeries* s : series_)
        if (s->Active() && s->Count() > 0)
            lead = std::max(lead, s->FirstSampleNumber() + s->Count() - 1);
    return lead;
}

void TChart::MakeShape(const Layout& l, const TFastLineSeries& s, std::int64_t lead, int depth,
                       const Shape* before, Shape& out) const {
    out.color = s.SeriesColor();
    out.width = s.LinePenWidth();
    out.points.clear();
    out.rects.clear();
    out.lines.clear();
    out.heldJoins.clear();
    const int ox = depth * l.slotX + l.slotX / 2;
    const int oy = -(depth * l.slotY + l.slotY / 2);
    const int n = s.Count();
    const PointX xOf(l, s, lead);
    out.anchored = xOf.anchored;
    out.origin = xOf.origin - ox;
    const std::int64_t lag = lead - (s.FirstSampleNumber() + n - 1);
    out.source = {&s, s.Renumbered(), lag, l.front, l.y, QPoint(ox, oy), xOf.pixels, xOf.span};
    out.firstSample = xOf.first;
    out.lastSample = xOf.first + n - 1;
    out.oldestX = n > 0 ? xOf(0) + ox : 0;
    out.newestX = n > 0 ? xOf(n - 1) + ox : 0;
    out.value = n > 0 ? s.MaxYValue() : 0;
    out.level = n > 0 && s.MinYValue() == out.value;
    out.columns = decimation_ && n > std::max(l.front.width(), 1);
    if (out.columns) {
        MakeColumnShape(l, s, xOf, ox, oy, before, out);
    } else {
        for (int i = 0; i < n; ++i) {
            const QPoint p(xOf(i) + ox, l.MapY(s.YValue(i)) + oy);
            // A point on the one before adds a segment of no length, which
            // the segments on either side already cover; on a scaled screen
            // Qt strokes it as a dash across, wider than the line.
            if (!out.points.empty() && out.points.back() == p)
                continue;
            // Inside a level stretch a point only splits one segment into
            // two that colour the same pixels; left out, a level line stays
            // the same two points as it scrolls, and repaints nothing.
            const std::size_t k = out.points.size();
            if (decimation_ && k >= 2 && out.points[k - 1].y() == p.y() &&
                out.points[k - 2].y() == p.y())
                out.points.back() = p;
            else
                out.points.push_back(p);
        }
        // A line that never leaves its pixel is still drawn there.
        if (out.points.size() == 1 && n > 1)
            out.points.push_back(out.points.front());
    }
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    const auto take = [&](QPoint p) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    };
    out.ordered = true;
    for (std::size_t i = 0; i < out.points.size(); ++i) {
        take(out.points[i]);
        out.ordered = out.ordered && (i == 0 || out.points[i - 1].x() <= out.points[i].x());
    }
    for (std::size_t i = 0; i < out.rects.size(); ++i) {
        const QRect& r = out.rects[i];
        take(r.topLeft());
        take(r.bottomRight());
        out.ordered = out.ordered && (i == 0 || (out.rects[i - 1].left() <= r.left() &&
                                                 out.rects[i - 1].right() <= r.right()));
    }
    for (const std::vector<QLine>* lines : {&out.lines, &out.heldJoins})
        for (std::size_t i = 0; i < lines->size(); ++i) {
            const QLine& line = (*lines)[i];
            if (lines == &out.lines) {
                take(line.p1());
                take(line.p2());
            }
            out.ordered = out.ordered && line.x1() <= line.x2() &&
                          (i == 0 || ((*lines)[i - 1].x1() <= line.x1() &&
                                      (*lines)[i - 1].x2() <= line.x2()));
        }
    const int reach = out.width + 1;
    out.bounds = left > right ? QRect()
                              : QRect(QPoint(left - reach, top - reach),
                                      QPoint(right + reach, bottom + reach));
}

// More points than pixel columns. The segments between the points of one
// column run straight up or down it (or are single points), so together they
// colour the column from its highest to its lowest point the pen's width
// wide: one rectangle, found from the series' range extremes at a cost that
// grows with the columns, not the points. The segment from a column's last
// point to the next column's first is drawn as it is, unless both columns'
// rectangles already hold every pixel it can colour (at a scale of 1; see
// Shape). The result is the pixels of every segment drawn.
void TChart::MakeColumnShape(const Layout& l, const TFastLineSeries& s, const PointX& xOf, int ox,
                             int oy, const Shape* was, Shape& out) const {
    const int n = s.Count();
    const int w = out.width;
    // A square-capped pen of width w covers w pixels around its path: from
    // w / 2 before it to (w - 1) / 2 after it.
    const int before = w / 2, after = (w - 1) / 2;
    // The rows from the highest to the lowest of points i to j.
    const auto rowsOf = [&](int i, int j, int& top, int& bottom) {
        double lowest = 0, highest = 0;
        // A few points are read faster than the range indexes are, and
        // folded as those fold them.
        if (j - i < kReadPoints) {
            lowest = std::numeric_limits<double>::infinity();
            highest = -lowest;
            for (int k = i; k <= j; ++k) {
                const double v = s.YValue(k);
                lowest = std::min(lowest, v);
                highest = std::max(highest, v);
            }
        } else {
            s.YRange(i, j, lowest, highest);
        }
        const int a = l.MapY(highest) + oy, b = l.MapY(lowest) + oy;
        top = std::min(a, b);
        bottom = std::max(a, b);
    };
    // The columns wholly inside the samples of the shape before and of this
    // one hold the same samples, and but for the first of them, whose join
    // comes from a column that lost samples, their pieces are the same,
    // moved across by the growth of the origin. Those are taken over, and
    // only the columns at either end are worked out.
    int keptFrom = n, keptEnd = n; // points
    if (was && xOf.anchored && was->columns && was->anchored && was->ordered && was->width == w &&
        was->source == out.source && out.firstSample >= was->firstSample &&
        out.lastSample >= was->lastSample) {
        const std::int64_t from = xOf.Step(out.firstSample) + 2;
        const std::int64_t to = xOf.Step(was->lastSample) - 1;
        // The first point at or after column c (a step), found by halving.
        const auto firstOf = [&](std::int64_t c) {
            int lo = 0, hi = n;
            while (lo < hi) {
                const int mid = lo + (hi - lo) / 2;
                if (xOf.Step(out.firstSample + mid) < c)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            return lo;
        };
        if (to >= from) {
            keptFrom = firstOf(from);
            keptEnd = firstOf(to + 1);
        }
    }
    const bool rising = xOf(n - 1) >= xOf(0);
    // Points per column, about; the search below starts from it.
    const int perColumn =
        xOf.anchored ? static_cast<int>(std::max<std::int64_t>(1, xOf.span / xOf.pixels)) : 1;
    QPoint previous; // the last point of the column before
    bool hasPrevious = false;
    int previousTop = 0, previousBottom = -1; // rows its rectangle's path spans
    for (int i = 0; i < n;) {
        if (i == keptFrom && keptEnd > keptFrom) {
            TakeColumns(*was, xOf(keptFrom) + ox, xOf(keptEnd - 1) + ox,
                        static_cast<int>(out.origin - was->origin), out);
            // The last column taken, as the next column's join needs it.
            const int last = keptEnd - 1;
            int j = last;
            while (j > keptFrom && xOf(j - 1) == xOf(last))
                --j;
            previous = QPoint(xOf(last) + ox, l.MapY(s.YValue(last)) + oy);
            previousTop = 0;
            previousBottom = -1;
            if (last > j)
                rowsOf(j, last, previousTop, previousBottom);
            hasPrevious = true;
            i = keptEnd;
            continue;
        }
        const int x = xOf(i);
        // The column's last point: from a guess, put right by the mapping
        // itself; or, without one, searched for, as the mapping is monotonic.
        int j = i;
        if (xOf.anchored) {
            j = std::min(n - 1, i + perColumn - 1);
            while (j > i && xOf(j) != x)
                --j;
            while (j + 1 < n && xOf(j + 1) == x)
                ++j;
        } else {
            for (int hi = n - 1; j < hi;) {
                const int mid = j + (hi - j + 1) / 2;
                const int mx = xOf(mid);
                if (rising ? mx <= x : mx >= x)
                    j = mid;
                else
                    hi = mid - 1;
            }
        }
        const QPoint first(x + ox, l.MapY(s.YValue(i)) + oy);
        const QPoint last(x + ox, l.MapY(s.YValue(j)) + oy);
        int top = 0, bottom = -1;
        if (j > i) {
            rowsOf(i, j, top, bottom);
            const QRect column(QPoint(first.x() - before, top - before),
                               QPoint(first.x() + after, bottom + after));
            AppendColumn(out.rects, column);
        }
        if (hasPrevious) {
            // A segment one column across, with a pen at most 2 wide, colours
            // only the two columns' pens' width around it and the rows
            // between its ends, less a pixel at the far end.
            const int y0 = std::min(previous.y(), first.y());
            const int y1 = std::max(previous.y(), first.y());
            const bool covered = w <= 2 && std::abs(first.x() - previous.x()) == 1 &&
                                 y0 >= previousTop && y1 <= previousBottom && y0 >= top &&
                                 y1 <= bottom;
            (covered ? out.heldJoins : out.lines).emplace_back(previous, first);
        }
        previous = last;
        previousTop = top;
        previousBottom = bottom;
        hasPrevious = true;
        i = j + 1;
    }
}

// Appends the pieces of `was` for columns `from` to `to` of the new shape,
// `by` pixels further right in `was`, as the loop above would have made
// them: a rectangle that ran on past either end is cut there, and one that
// carries on the one before it along the same rows joins it.
void TChart::TakeColumns(const Shape& was, int from, int to, int by, Shape& out) {
    const int before = out.width / 2, after = (out.width - 1) / 2;
    for (const QRect& r : was.rects) {
        const int left = std::max(r.left() + before - by, from);
        const int right = std::min(r.right() - after - by, to);
        if (left > right)
            continue;
        const QRect column(QPoint(left - before, r.top()), QPoint(right + after, r.bottom()));
        AppendColumn(out.rects, column);
    }
    for (const auto& [source, target] :
         {std::pair(&was.lines, &out.lines), std::pair(&was.heldJoins, &out.heldJoins)})
        for (const QLine& line : *source)
            if (line.x2() - by >= from && line.x2() - by <= to)
                target->push_back(line.translated(-by, 0));
}
