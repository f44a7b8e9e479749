#include "chart/chart_parts.h"

#include <algorithm>
#include <cmath>

using namespace chart_parts;

namespace {

// Side of the square cells a partial repaint is made of.
constexpr int kCell = 4;

} // namespace

// A widget squeezed below nothing can report a negative size: it has no
// cells, and nothing can be marked in it.
DirtyCells::DirtyCells(QSize size)
    : size_(size.expandedTo(QSize(0, 0))), columns_((size_.width() + kCell - 1) / kCell),
      rows_((size_.height() + kCell - 1) / kCell),
      cells_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_)),
      first_(static_cast<std::size_t>(rows_), columns_),
      last_(static_cast<std::size_t>(rows_), -1) {}

void DirtyCells::Mark(const QRect& r) {
    const QRect c = r.intersected(QRect(QPoint(0, 0), size_));
    if (c.isEmpty())
        return;
    const int from = c.left() / kCell, to = c.right() / kCell;
    for (int row = c.top() / kCell; row <= c.bottom() / kCell; ++row) {
        unsigned char* line = cells_.data() + static_cast<std::size_t>(row) * columns_;
        std::fill(line + from, line + to + 1, 1);
        int& first = first_[static_cast<std::size_t>(row)];
        int& last = last_[static_cast<std::size_t>(row)];
        first = std::min(first, from);
        last = std::max(last, to);
    }
}

void DirtyCells::MarkSegment(QPoint a, QPoint b, int reach) {
    // Only the part inside the widget (and the pen's reach around it) can
    // colour a pixel: clip to it first, as a segment may run far outside.
    double t0 = 0, t1 = 1;
    const double ax = a.x(), ay = a.y();
    const double dx = b.x() - ax, dy = b.y() - ay;
    const auto clip = [&](double p, double q) {
        // The part of the segment where p * t <= q.
        if (p == 0)
            return q >= 0;
        const double t = q / p;
        if (p < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        return t0 <= t1;
    };
    const double lo = -reach - 1.0;
    const double right = size_.width() + reach + 1.0, bottom = size_.height() + reach + 1.0;
    if (!clip(-dx, ax - lo) || !clip(dx, right - ax) || !clip(-dy, ay - lo) ||
        !clip(dy, bottom - ay))
        return;
    const double length = std::max(std::abs(dx), std::abs(dy)) * (t1 - t0);
    const int pieces = std::max(1, static_cast<int>(std::ceil(length / kCell)));
    for (int i = 0; i < pieces; ++i) {
        const double s0 = t0 + (t1 - t0) * i / pieces;
        const double s1 = t0 + (t1 - t0) * (i + 1) / pieces;
        const double x0 = ax + dx * s0, x1 = ax + dx * s1;
        const double y0 = ay + dy * s0, y1 = ay + dy * s1;
        Mark(QRect(QPoint(static_cast<int>(std::floor(std::min(x0, x1))) - reach,
                          static_cast<int>(std::floor(std::min(y0, y1))) - reach),
                   QPoint(static_cast<int>(std::ceil(std::max(x0, x1))) + reach,
                          static_cast<int>(std::ceil(std::max(y0, y1))) + reach)));
    }
}

QRegion DirtyCells::Region() const {
    // Runs of marked cells per row; a row with the same runs as the one
    // above extends its band. Built in the banded order QRegion keeps.
    std::vector<QRect> rects;
    std::vector<std::pair<int, int>> runs, previous;
    std::size_t bandStart = 0;
    for (int row = 0; row < rows_; ++row) {
        runs.clear();
        const unsigned char* line = cells_.data() + static_cast<std::size_t>(row) * columns_;
        const int end = last_[static_cast<std::size_t>(row)] + 1;
        for (int c = first_[static_cast<std::size_t>(row)]; c < end;) {
            if (!line[c]) {
                ++c;
                continue;
            }
            const int start = c;
            while (c < end && line[c])
                ++c;
            runs.emplace_back(start, c);
        }
        const int top = row * kCell;
        const int height = std::min(kCell, size_.height() - top);
        if (!runs.empty() && runs == previous && height == kCell) {
            for (std::size_t i = bandStart; i < rects.size(); ++i)
                rects[i].setBottom(top + height - 1);
            continue;
        }
        bandStart = rects.size();
        for (const auto& [from, to] : runs)
            rects.emplace_back(from * kCell, top,
                               std::min(to * kCell, size_.width()) - from * kCell, height);
        previous.swap(runs);
    }
    QRegion region;
    region.setRects(rects.data(), static_cast<int>(rects.size()));
    return region;
}

namespace {

// Walks two lists of pieces in order of their key (the pieces before taken
// `shift` pixels left), each key at most once per list, and hands `mark`
// every piece that the other list does not hold, or `markPair` the two
// pieces of one key that differ. Returns false, having marked nothing, when
// a list is not in strictly increasing key order.
template <class T, class Key, class Same, class Mark, class MarkPair>
bool MarkDifferences(const std::vector<T>& was, const std::vector<T>& is, int shift, Key key,
                     Same same, Mark mark, MarkPair markPair) {
    for (const std::vector<T>* list : {&was, &is})
        for (std::size_t i = 1; i < list->size(); ++i)
            if (key((*list)[i - 1]) >= key((*list)[i]))
                return false;
    std::size_t a = 0, b = 0;
    while (a < was.size() || b < is.size()) {
        const bool wasLeft = a < was.size();
        const bool isLeft = b < is.size();
        // The last pieces of both, at different places: a line that ends
        // level, grown along its row by the new point. Compared as a pair,
        // only the ends that differ are marked, not the whole row twice.
        if (a + 1 == was.size() && b + 1 == is.size() && key(was[a]) - shift != key(is[b])) {
            markPair(a, b);
            break;
        }
        if (!isLeft || (wasLeft && key(was[a]) - shift < key(is[b]))) {
            mark(was, a++, true);
        } else if (!wasLeft || key(is[b]) < key(was[a]) - shift) {
            mark(is, b++, false);
        } else {
            if (!same(a, b))
                markPair(a, b);
            ++a;
            ++b;
        }
    }
    return true;
}

} // namespace

QRect TChart::ScrollRect(const Picture& was, const Picture& is) const {
    // Inside the frame, and only the rows and columns the lines colour: the
    // rest is background (and maybe the legend) that stays where it is.
    QRect lines;
    for (const Picture* picture : {&was, &is})
        for (const Shape& shape : picture->shapes)
            lines = lines.united(shape.bounds);
    return lines.intersected(rect().adjusted(kFrameLine, kFrameLine, -kFrameLine, -kFrameLine));
}

int TChart::ScrollShift(const Picture& was, const Picture& is) const {
    // Only the background, the legend and the lines lie inside the frame:
    // no walls, grid or labels that would move with them.
    const Layout& l = is.layout;
    if (!(l == was.layout) || view3D_ || l.leftAxis || l.bottomAxis || is.shapes.empty() ||
        is.shapes.size() != was.shapes.size())
        return 0;
    const QRect inside = ScrollRect(was, is);
    int shift = 0;
    for (std::size_t k = 0; k < is.shapes.size(); ++k) {
        const Shape& a = was.shapes[k];
        const Shape& b = is.shapes[k];
        if (!a.anchored || !b.anchored || a.color != b.color || a.width != b.width ||
            a.columns != b.columns)
            return 0;
        const std::int64_t d = b.origin - a.origin;
        if (d <= 0 || d >= inside.width() / 2 || (k > 0 && d != shift))
            return 0;
        shift = static_cast<int>(d);
    }
    return shift;
}

// Hands `markRect` and `markSegment` (a segment with a pen's reach) every
// piece of `was`, taken `shift` pixels left, and of `is` that can colour a
// pixel differently in the two.
template <class MarkRect, class MarkSegment>
void TChart::CompareShapes(const Shape& was, const Shape& is, int shift, MarkRect markRect,
                           MarkSegment markSegment) {
    const QPoint moved(-shift, 0);
    const int reach = is.width + 1;
    const auto whole = [&](const Shape& s, QPoint by) {
        for (const QRect& r : s.rects)
            markRect(r.translated(by));
        for (const QLine& line : s.lines)
            markSegment(line.p1() + by, line.p2() + by, s.width + 1);
        if (s.points.size() == 1)
            markSegment(s.points[0] + by, s.points[0] + by, s.width + 1);
        for (std::size_t i = 1; i < s.points.size(); ++i)
            markSegment(s.points[i - 1] + by, s.points[i] + by, s.width + 1);
    };
    const auto by = [&](bool before) { return before ? moved : QPoint(); };
    // Two segments along one row colour the same pixels where they overlap:
    // only the ends that differ are marked.
    const auto segmentPair = [&](QPoint a0, QPoint a1, QPoint b0, QPoint b1) {
        if (a0.y() == a1.y() && b0.y() == b1.y() && a0.y() == b0.y()) {
            const int aLeft = std::min(a0.x(), a1.x()), aRight = std::max(a0.x(), a1.x());
            const int bLeft = std::min(b0.x(), b1.x()), bRight = std::max(b0.x(), b1.x());
            if (aLeft != bLeft)
                markSegment(QPoint(std::min(aLeft, bLeft), a0.y()),
                            QPoint(std::max(aLeft, bLeft), a0.y()), reach);
            if (aRight != bRight)
                markSegment(QPoint(std::min(aRight, bRight), a0.y()),
                            QPoint(std::max(aRight, bRight), a0.y()), reach);
            return;
        }
        markSegment(a0, a1, reach);
        markSegment(b0, b1, reach);
    };
    const bool comparable = was.color == is.color && was.width == is.width &&
                            was.columns == is.columns &&
                            (was.points.size() == 1) == (is.points.size() == 1);
    // A rectangle by its first column, a joining line and a polyline's
    // segment by the column of its far end, the first point of a polyline
    // alone. A filled rectangle differs only where the two do not overlap.
    const bool compared =
        comparable &&
        MarkDifferences(
            was.rects, is.rects, shift, [](const QRect& r) { return r.left(); },
            [&](std::size_t i, std::size_t j) {
                return was.rects[i].translated(moved) == is.rects[j];
            },
            [&](const std::vector<QRect>& v, std::size_t i, bool before) {
                markRect(v[i].translated(by(before)));
            },
            [&](std::size_t i, std::size_t j) {
                const QRect a = was.rects[i].translated(moved);
                for (const QRect& r : QRegion(a).xored(is.rects[j]))
                    markRect(r);
            }) &&
        MarkDifferences(
            was.lines, is.lines, shift, [](const QLine& line) { return line.x2(); },
            [&](std::size_t i, std::size_t j) {
                return was.lines[i].translated(moved) == is.lines[j];
            },
            [&](const std::vector<QLine>& v, std::size_t i, bool before) {
                markSegment(v[i].p1() + by(before), v[i].p2() + by(before), reach);
            },
            [&](std::size_t i, std::size_t j) {
                segmentPair(was.lines[i].p1() + moved, was.lines[i].p2() + moved, is.lines[j].p1(),
                            is.lines[j].p2());
            }) &&
        MarkDifferences(
            was.points, is.points, shift, [](const QPoint& p) { return p.x(); },
            [&](std::size_t i, std::size_t j) {
                if (was.points[i] + moved != is.points[j] || (i == 0) != (j == 0))
                    return false;
                return i == 0 || was.points[i - 1] + moved == is.points[j - 1];
            },
            [&](const std::vector<QPoint>& v, std::size_t i, bool before) {
                markSegment(v[i == 0 ? 0 : i - 1] + by(before), v[i] + by(before), reach);
            },
            [&](std::size_t i, std::size_t j) {
                segmentPair(was.points[i == 0 ? 0 : i - 1] + moved, was.points[i] + moved,
                            is.points[j == 0 ? 0 : j - 1], is.points[j]);
            });
    if (!compared) {
        whole(was, moved);
        whole(is, QPoint());
    }
}

std::int64_t TChart::DifferingArea(const Picture& was, const Picture& is, int shift) const {
    // About what the marked cells cover: a rectangle itself, a segment a band
    // a cell and its pen's reach wide along its length.
    std::int64_t area = 0;
    for (std::size_t k = 0; k < is.shapes.size() && k < was.shapes.size(); ++k)
        CompareShapes(
            was.shapes[k], is.shapes[k], shift,
            [&](const QRect& r) { area += static_cast<std::int64_t>(r.width()) * r.height(); },
            [&](QPoint a, QPoint b, int reach) {
                const int length = std::max(std::abs(b.x() - a.x()), std::abs(b.y() - a.y()));
                area += static_cast<std::int64_t>(length + 2 * reach) * (2 * reach + 4);
            });
    return area;
}

QRegion TChart::ChangedRegion(const Picture& was, const Picture& is, int shift,
                              const QRect& scrolled) const {
    if (!(is.layout == was.layout) || is.shapes.size() != was.shapes.size())
        return rect();
    // With the scale and every setting unchanged, a pixel can only differ
    // where a piece of a line differs from the one drawn there before, or
    // inside a legend that changed. A segment with the same ends, pen and
    // place in its line colours the same pixels as before, and so does the
    // same filled column, so only the pieces that moved are marked, both where
    // they were and where they are; those cells are painted afresh,
    // everything drawn there included, so the result equals a full repaint.
    // After a scroll, "where they were" is where the scroll has put them.
    DirtyCells cells(size());
    const QPoint moved(-shift, 0);
    for (std::size_t k = 0; k < is.shapes.size(); ++k)
        CompareShapes(
            was.shapes[k], is.shapes[k], shift, [&](const QRect& r) { cells.Mark(r); },
            [&](QPoint a, QPoint b, int reach) { cells.MarkSegment(a, b, reach); });
    QRegion dirty = cells.Region();
    if (shift != 0) {
        // The legend does not move with the lines, and the scroll leaves a
        // strip at the right that nothing was copied into. What a line
        // coloured on the frame stays where it was.
        for (std::size_t k = 0; k < is.shapes.size(); ++k)
            dirty += (QRegion(was.shapes[k].bounds) + is.shapes[k].bounds) - scrolled;
        const QRect legendMoved = was.legend.bounds.intersected(scrolled);
        dirty = dirty.united(legendMoved)
                    .united(legendMoved.translated(moved).intersected(scrolled))
                    .united(QRect(scrolled.right() + 1 - shift, scrolled.top(), shift,
                                  scrolled.height()));
        if (!(is.legend.rows == was.legend.rows) || is.legend.bounds != was.legend.bounds)
            dirty = dirty.united(was.legend.bounds).united(is.legend.bounds);
    } else if (is.legend.bounds != was.legend.bounds || !(is.legend.rows == was.legend.rows)) {
        dirty = dirty.united(was.legend.bounds).united(is.legend.bounds);
    }
    return dirty;
}
