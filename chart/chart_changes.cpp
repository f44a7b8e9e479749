#include "chart/chart_parts.h"

#include <algorithm>
#include <climits>
#include <vector>

using namespace chart_parts;

bool TChart::LooksTheSame() const {
    // With the settings and the size as they were, a chart of level lines
    // at the values shown, each from the column it started at to the one it
    // ended at, has the scale, the legend and every pixel it had.
    const Picture& was = view_->shown;
    const std::int64_t lead = LeadSample();
    std::size_t k = 0;
    for (const TFastLineSeries* s : series_) {
        if (!s->Active())
            continue;
        if (k >= was.shapes.size())
            return false;
        const Shape& shape = was.shapes[k++];
        const int n = s->Count();
        if (shape.source.series != s || !shape.level || n < 2 ||
            shape.lastSample - shape.firstSample != n - 1 || s->MaxYValue() != shape.value ||
            s->MinYValue() != shape.value)
            return false;
        const PointX xOf(was.layout, *s, lead);
        const int ox = shape.source.offset.x();
        if (!xOf.anchored || xOf(0) + ox != shape.oldestX || xOf(n - 1) + ox != shape.newestX)
            return false;
    }
    return k == was.shapes.size();
}

QRect TChart::Reach(const Shape& s, const QRect& r, bool any) {
    QRect reached;
    if (!s.bounds.intersects(r))
        return reached;
    // A pen's reach, and a pixel of a scaled screen's rounding.
    const int reach = s.width + 1;
    const auto lineBox = [&](QPoint a, QPoint b) {
        return QRect(QPoint(std::min(a.x(), b.x()) - reach, std::min(a.y(), b.y()) - reach),
                     QPoint(std::max(a.x(), b.x()) + reach, std::max(a.y(), b.y()) + reach));
    };
    const auto take = [&](std::size_t, const QRect& box) {
        reached |= box;
        return !any;
    };
    ForEachMeeting(
        s.rects.size(), [&](std::size_t i) { return s.rects[i].adjusted(-1, -1, 1, 1); }, r,
        s.ordered, take);
    for (const std::vector<QLine>* lines : {&s.lines, &s.heldJoins})
        ForEachMeeting(
            lines->size(),
            [&](std::size_t i) { return lineBox((*lines)[i].p1(), (*lines)[i].p2()); }, r,
            s.ordered, take);
    const std::vector<QPoint>& p = s.points;
    if (p.size() == 1 && lineBox(p[0], p[0]).intersects(r))
        take(0, lineBox(p[0], p[0]));
    if (p.size() > 1)
        ForEachMeeting(
            p.size() - 1, [&](std::size_t i) { return lineBox(p[i], p[i + 1]); }, r, s.ordered,
            take);
    return reached;
}

QRegion TChart::LinePixels(const Shape& s) {
    // In chunks of columns, each as tall as the boxes of the pieces that
    // meet it reach: a level line's few rows, not its whole box. One pass
    // over the pieces.
    constexpr int kChunk = 64;
    const QRect& b = s.bounds;
    if (b.isEmpty())
        return {};
    const int chunks = (b.width() + kChunk - 1) / kChunk;
    std::vector<int> top(static_cast<std::size_t>(chunks), INT_MAX);
    std::vector<int> bottom(static_cast<std::size_t>(chunks), INT_MIN);
    const auto take = [&](int left, int right, int up, int down) {
        const int from = std::clamp((left - b.left()) / kChunk, 0, chunks - 1);
        const int to = std::clamp((right - b.left()) / kChunk, 0, chunks - 1);
        for (int c = from; c <= to; ++c) {
            top[static_cast<std::size_t>(c)] = std::min(top[static_cast<std::size_t>(c)], up);
            bottom[static_cast<std::size_t>(c)] =
                std::max(bottom[static_cast<std::size_t>(c)], down);
        }
    };
    // As Reach boxes them.
    const int reach = s.width + 1;
    const auto segment = [&](QPoint p, QPoint q) {
        take(std::min(p.x(), q.x()) - reach, std::max(p.x(), q.x()) + reach,
             std::min(p.y(), q.y()) - reach, std::max(p.y(), q.y()) + reach);
    };
    for (const QRect& r : s.rects)
        take(r.left() - 1, r.right() + 1, r.top() - 1, r.bottom() + 1);
    for (const std::vector<QLine>* lines : {&s.lines, &s.heldJoins})
        for (const QLine& line : *lines)
            segment(line.p1(), line.p2());
    const std::vector<QPoint>& p = s.points;
    if (p.size() == 1)
        segment(p[0], p[0]);
    for (std::size_t i = 1; i < p.size(); ++i)
        segment(p[i - 1], p[i]);
    QRegion pixels;
    for (int c = 0; c < chunks; ++c) {
        const int up = std::max(top[static_cast<std::size_t>(c)], b.top());
        const int down = std::min(bottom[static_cast<std::size_t>(c)], b.bottom());
        if (up <= down) {
            const int left = b.left() + c * kChunk;
            pixels += QRect(QPoint(left, up), QPoint(std::min(left + kChunk - 1, b.right()), down));
        }
    }
    return pixels;
}

std::optional<QRegion> TChart::ScrolledRegion(const Picture& was, const Picture& is, int& shift,
                                              QRegion& source) const {
    // Every line drawn from the same series on the same scale, each having
    // lost only its oldest points and gained newer ones, all in step: each
    // sample's piece lies `d` pixels left of where it was, but for the
    // oldest and newest columns, whose points changed.
    const Layout& l = is.layout;
    if (!(l == was.layout) || is.shapes.empty() || is.shapes.size() != was.shapes.size() ||
        was.legend.rows.size() != is.legend.rows.size())
        return std::nullopt;
    std::int64_t d = -1;
    // Each line's rows, before and now: all the move has to take.
    QRegion lines;
    int rightBand = INT_MAX; // the right band's first column
    int leftBand = INT_MIN;  // the left band's last
    for (std::size_t k = 0; k < is.shapes.size(); ++k) {
        const Shape& a = was.shapes[k];
        const Shape& b = is.shapes[k];
        if (!a.anchored || !b.anchored || !(a.source == b.source) || a.color != b.color ||
            a.width != b.width || a.columns != b.columns || b.firstSample < a.firstSample ||
            b.lastSample < a.lastSample || b.origin < a.origin ||
            (d >= 0 && b.origin - a.origin != d))
            return std::nullopt;
        d = b.origin - a.origin;
        lines += a.bounds | b.bounds;
        // A square-capped pen of width w covers w / 2 pixels before a
        // point and (w - 1) / 2 after it, and on a scaled screen a pixel
        // more: at the right, the new segment's or column's reach left of
        // the old newest point moved; at the left, the reach of the
        // vanished segment's end right of the new oldest point.
        const int reach = b.width / 2 + 1;
        rightBand = std::min<std::int64_t>(rightBand, b.newestX - d - reach);
        leftBand = std::max(leftBand, b.oldestX + reach);
    }
    const QRect inside = rect().adjusted(kFrameLine, kFrameLine, -kFrameLine, -kFrameLine);
    const QRect moved = (lines & inside).boundingRect();
    if (moved.isEmpty() || 2 * d >= moved.width())
        return std::nullopt;
    const int by = static_cast<int>(d);
    // The bands at the ends, and what stays put where pixels were written.
    QRegion bands;
    QRegion repairs;
    const auto columns = [&](QRegion& into, std::int64_t from, std::int64_t to) {
        const int left = static_cast<int>(std::max<std::int64_t>(from, moved.left()));
        const int right = static_cast<int>(std::min<std::int64_t>(to, moved.right()));
        if (left <= right)
            into += QRect(left, moved.top(), right - left + 1, moved.height());
    };
    // At the left, only the rows where the oldest pieces were, once moved,
    // and where they are: the legend often stands there, clear of them.
    if (leftBand >= moved.left()) {
        const QRect band(QPoint(moved.left(), moved.top()), QPoint(leftBand, moved.bottom()));
        for (std::size_t k = 0; k < is.shapes.size(); ++k) {
            const QRect before = Reach(was.shapes[k], band.translated(by, 0), false);
            bands += (before.translated(-by, 0) | Reach(is.shapes[k], band, false)) & band;
        }
    }
    const QRect& f = l.front;
    columns(bands, d == 0 ? rightBand : std::min<std::int64_t>(rightBand, f.right() - d - 1),
            moved.right());
    // What the lines colour on the frame stays where it was.
    const auto finish = [&](const QRegion& written) {
        return (repairs & written) + (bands & moved) + (lines - inside) +
               ChangedLegend(was.legend, is.legend);
    };
    shift = by;
    if (d == 0)
        return finish({});
    // The pixels moved: those near the old lines, and those d to their
    // right, which the move puts where the old lines were. Elsewhere both
    // pictures show only what stays put.
    QRegion near;
    for (const Shape& shape : was.shapes)
        near += LinePixels(shape);
    const QRegion movable = lines & inside;
    source = (near + near.translated(by, 0)) & movable & movable.translated(by, 0);
    // Everything that stays put where the pixels move: what it covers once
    // moved, and where it belongs. At the left, the axis, its ticks, the
    // wall and the grid rows running back in depth.
    if (view3D_ || l.leftAxis || l.bottomAxis)
        columns(repairs, moved.left(), f.left() + l.depthX + 1);
    // The legend, which the lines cross: where they cross it, or where they
    // were or are d columns to its left, it is painted again; else its
    // pixels, and the ones the move would put over them, stay.
    if (!is.legend.rows.empty()) {
        // A new value's width can change the box.
        const QRect box = was.legend.bounds | is.legend.bounds;
        const QRect under(QPoint(box.left() - by, box.top()), box.bottomRight());
        const auto crosses = [&](const Picture& picture) {
            return std::any_of(picture.shapes.begin(), picture.shapes.end(),
                               [&](const Shape& s) { return !Reach(s, under, true).isEmpty(); });
        };
        if (crosses(was) || crosses(is))
            repairs += under;
        else
            source -= QRect(box.left(), box.top(), box.width() + by, box.height());
    }
    // A dotted grid row's dots moved along it.
    double step = 1;
    if (l.leftAxis)
        for (const double v : LeftMarks(l, step))
            repairs += QRect(moved.left(), l.MapY(v) - l.depthY, moved.width(), 1);
    // A grid column, with its tick below the axis, and a minor tick.
    if (l.bottomAxis) {
        for (const double v : BottomMarks(l, step)) {
            const int x = l.MapX(v);
            columns(repairs, x - d, x + l.depthX);
        }
        if (!l.x.Empty())
            ForEachMark(l.x.min - step / 2, l.x.max - step / 2, step, [&](double v) {
                const int x = l.MapX(v + step / 2);
                columns(repairs, x - d, x);
            });
    }
    return finish(source.translated(-by, 0));
}

// The whole legend where its box or a row's line changed; where only values
// changed (every tick, on a busy link), only those rows' texts, from the
// gap before each, or from where the glyphs of the new value first differ
// from the old, to the box's edge.
QRegion TChart::ChangedLegend(const Legend& was, const Legend& is) {
    if (was.rows == is.rows && was.bounds == is.bounds)
        return {};
    const QRegion whole = QRegion(was.bounds).united(is.bounds);
    if (was.box != is.box || was.bounds != is.bounds || was.rows.size() != is.rows.size() ||
        was.symbolWidth != is.symbolWidth || was.space != is.space || was.rowHeight != is.rowHeight)
        return whole;
    const QRect& box = is.box;
    const int textLeft = box.left() + kLegendPadding + is.symbolWidth;
    QRegion texts;
    int top = box.top() + kLegendPadding;
    for (std::size_t i = 0; i < is.rows.size(); ++i) {
        const Legend::Row& a = was.rows[i];
        const Legend::Row& b = is.rows[i];
        if (a.color != b.color || a.width != b.width)
            return whole;
        if (a.text != b.text) {
            int left = textLeft;
            if (a.laidOut && b.laidOut) {
                const qreal same =
                    std::min<qreal>(TGlyphCache::SameLeftOf(a.line, b.line), box.width());
                left = std::clamp(textLeft + is.space + static_cast<int>(std::floor(same)),
                                  textLeft, box.right() + 1);
            }
            texts +=
                QRect(left, top - 1, box.right() + 1 - left, is.rowHeight + 2).intersected(box);
        }
        top += is.rowHeight;
    }
    return texts;
}
