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
      cells_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_)) {}

void DirtyCells::Mark(const QRect& r) {
    const QRect c = r.intersected(QRect(QPoint(0, 0), size_));
    if (c.isEmpty())
        return;
    for (int row = c.top() / kCell; row <= c.bottom() / kCell; ++row) {
        unsigned char* line = cells_.data() + static_cast<std::size_t>(row) * columns_;
        std::fill(line + c.left() / kCell, line + c.right() / kCell + 1, 1);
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
        for (int c = 0; c < columns_;) {
            if (!line[c]) {
                ++c;
                continue;
            }
            const int start = c;
            while (c < columns_ && line[c])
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

QRegion TChart::ChangedRegion(const Picture& was, const Picture& is) const {
    if (!(is.layout == was.layout) || is.shapes.size() != was.shapes.size())
        return rect();
    // With the scale and every setting unchanged, a pixel can only differ
    // where a piece of a line differs from the one drawn there before, or
    // inside a legend that changed. A segment with the same ends, pen and
    // place in its line colours the same pixels as before, and so does the
    // same filled column, so only the pieces that moved are marked, both where
    // they were and where they are; those cells are painted afresh,
    // everything drawn there included, so the result equals a full repaint.
    DirtyCells cells(size());
    const auto markShape = [&cells](const Shape& s) {
        for (const QRect& r : s.rects)
            cells.Mark(r);
        const int reach = s.width + 1;
        for (const QLine& line : s.lines)
            cells.MarkSegment(line.p1(), line.p2(), reach);
        if (s.points.size() == 1)
            cells.MarkSegment(s.points[0], s.points[0], reach);
        for (std::size_t i = 1; i < s.points.size(); ++i)
            cells.MarkSegment(s.points[i - 1], s.points[i], reach);
    };
    for (std::size_t k = 0; k < is.shapes.size(); ++k) {
        const Shape& a = was.shapes[k];
        const Shape& b = is.shapes[k];
        if (a.color != b.color || a.width != b.width || a.columns != b.columns ||
            a.points.size() != b.points.size() || a.rects.size() != b.rects.size() ||
            a.lines.size() != b.lines.size()) {
            markShape(a);
            markShape(b);
            continue;
        }
        for (std::size_t i = 0; i < b.rects.size(); ++i)
            if (a.rects[i] != b.rects[i]) {
                cells.Mark(a.rects[i]);
                cells.Mark(b.rects[i]);
            }
        const int reach = b.width + 1;
        for (std::size_t i = 0; i < b.lines.size(); ++i)
            if (a.lines[i] != b.lines[i]) {
                cells.MarkSegment(a.lines[i].p1(), a.lines[i].p2(), reach);
                cells.MarkSegment(b.lines[i].p1(), b.lines[i].p2(), reach);
            }
        if (b.points.size() == 1 && a.points[0] != b.points[0]) {
            cells.MarkSegment(a.points[0], a.points[0], reach);
            cells.MarkSegment(b.points[0], b.points[0], reach);
        }
        for (std::size_t i = 1; i < b.points.size(); ++i)
            if (a.points[i - 1] != b.points[i - 1] || a.points[i] != b.points[i]) {
                cells.MarkSegment(a.points[i - 1], a.points[i], reach);
                cells.MarkSegment(b.points[i - 1], b.points[i], reach);
            }
    }
    QRegion dirty = cells.Region();
    if (is.legend.bounds != was.legend.bounds || !(is.legend.rows == was.legend.rows))
        dirty = dirty.united(was.legend.bounds).united(is.legend.bounds);
    return dirty;
}
