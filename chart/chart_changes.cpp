#include "chart/chart_parts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace chart_parts;

namespace {

// What one more rectangle of a repainted region costs, in pixels painted
// and sent: a request to the X server, and a pass of Qt's clipped painting
// and upload.
constexpr std::int64_t kPixelsPerRect = 200;

// A copied pixel costs an eighth of a painted one, so the copy's strips are
// taller and its runs farther apart joined than a repaint's: the X server
// does better with fewer, larger rectangles to copy.
constexpr int kCopyStripRows = 32;
constexpr int kCopyJoinGap = 96;

// The first column from `c` on (at most `end`) whose cell is not `value`,
// found eight cells at a time while eight remain; from there on, cell by
// cell, the caller goes on.
int SkipWords(const unsigned char* line, int c, int end, unsigned char value) {
    std::uint64_t word = 0;
    std::memset(&word, value, sizeof word);
    for (std::uint64_t cells = 0; c + 8 <= end; c += 8) {
        std::memcpy(&cells, line + c, sizeof cells);
        if (cells != word)
            break;
    }
    return c;
}

// Cells kept from one tick to the next, every one unmarked: a large chart's
// run to a few hundred kilobytes, which the allocator would otherwise map,
// and the kernel clear, afresh several times a tick.
std::vector<std::vector<unsigned char>>& SpareCells() {
    static std::vector<std::vector<unsigned char>> spare;
    return spare;
}

} // namespace

// A widget squeezed below nothing can report a negative size: it has no
// cells, and nothing can be marked in it.
DirtyCells::DirtyCells(QSize size, int stripRows, int joinGap)
    : size_(size.expandedTo(QSize(0, 0))), clip_(QPoint(0, 0), size_), stripRows_(stripRows),
      joinGap_(joinGap), strips_((size_.height() + stripRows - 1) / stripRows),
      first_(static_cast<std::size_t>(strips_), size_.width()),
      last_(static_cast<std::size_t>(strips_), -1) {
    std::vector<std::vector<unsigned char>>& spare = SpareCells();
    if (!spare.empty()) {
        cells_ = std::move(spare.back());
        spare.pop_back();
    }
    // Kept cells are unmarked, and the ones added are too.
    cells_.resize(static_cast<std::size_t>(strips_) * static_cast<std::size_t>(size_.width()));
}

DirtyCells::~DirtyCells() {
    if (cells_.empty())
        return; // moved from, or a chart of no size
    // Unmarked again where anything was marked, and kept for the next use.
    for (int strip = 0; strip < strips_; ++strip) {
        const int first = first_[static_cast<std::size_t>(strip)];
        const int last = last_[static_cast<std::size_t>(strip)];
        if (first <= last) {
            unsigned char* line = cells_.data() + static_cast<std::size_t>(strip) * size_.width();
            std::fill(line + first, line + last + 1, 0);
        }
    }
    constexpr std::size_t kKept = 4; // as many as a tick has at once
    std::vector<std::vector<unsigned char>>& spare = SpareCells();
    if (spare.size() < kKept)
        spare.push_back(std::move(cells_));
}

void DirtyCells::SetClip(const QRect& clip) {
    clip_ = clip.intersected(QRect(QPoint(0, 0), size_));
}

void DirtyCells::MarkColumns(int strip, int from, int to) {
    // Called for strips inside the clip's rows only.
    from = std::max(from, clip_.left());
    to = std::min(to, clip_.right());
    if (from > to)
        return;
    unsigned char* line = cells_.data() + static_cast<std::size_t>(strip) * size_.width();
    if (areaLimit_ == kNoLimit) {
        std::fill(line + from, line + to + 1, 1);
    } else {
        int added = 0;
        for (int c = from; c <= to; ++c) {
            added += line[c] == 0;
            line[c] = 1;
        }
        const int rows = std::min(stripRows_, size_.height() - strip * stripRows_);
        markedArea_ += static_cast<std::int64_t>(added) * rows;
    }
    int& first = first_[static_cast<std::size_t>(strip)];
    int& last = last_[static_cast<std::size_t>(strip)];
    first = std::min(first, from);
    last = std::max(last, to);
}

void DirtyCells::Mark(const QRect& r) {
    const QRect c = r.intersected(clip_);
    if (c.isEmpty() || OverAreaLimit())
        return;
    for (int strip = c.top() / stripRows_; strip <= c.bottom() / stripRows_; ++strip)
        MarkColumns(strip, c.left(), c.right());
}

void DirtyCells::MarkSegment(QPoint a, QPoint b, int reach, int alsoRight) {
    // Most pieces of a picture lie outside a narrow clip.
    if (clip_.isEmpty() || OverAreaLimit() ||
        std::max(a.x(), b.x()) + reach + alsoRight < clip_.left() ||
        std::min(a.x(), b.x()) - reach > clip_.right() ||
        std::max(a.y(), b.y()) + reach < clip_.top() ||
        std::min(a.y(), b.y()) - reach > clip_.bottom())
        return;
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
    // The copy further right starts inside the widget further left.
    const double left = lo - alsoRight;
    // With both ends inside, the whole segment is: the clip would keep [0, 1].
    const bool inside = std::min(a.x(), b.x()) >= left && std::max(a.x(), b.x()) <= right &&
                        std::min(a.y(), b.y()) >= lo && std::max(a.y(), b.y()) <= bottom;
    if (!inside && (!clip(-dx, ax - left) || !clip(dx, right - ax) || !clip(-dy, ay - lo) ||
                    !clip(dy, bottom - ay)))
        return;
    // A segment at most a column across, as the joins of a line drawn in
    // columns are, crosses no strip more than a column further across than
    // another: its box, at most a column more in the strips at its ends.
    if (inside && std::abs(b.x() - a.x()) <= 1) {
        Mark(QRect(QPoint(std::min(a.x(), b.x()) - reach, std::min(a.y(), b.y()) - reach),
                   QPoint(std::max(a.x(), b.x()) + reach + alsoRight,
                          std::max(a.y(), b.y()) + reach)));
        return;
    }
    // A pixel the pen colours lies within `reach` across and down of a point
    // of the segment; in a strip's rows, that is a point of the part of the
    // segment within `reach` rows of the strip.
    const double yFrom = std::min(ay + dy * t0, ay + dy * t1);
    const double yTo = std::max(ay + dy * t0, ay + dy * t1);
    // Only the strips of the clip's rows.
    const int firstStrip = std::max(clip_.top() / stripRows_,
                                    static_cast<int>(std::floor((yFrom - reach) / stripRows_)));
    const int lastStrip = std::min(clip_.bottom() / stripRows_,
                                   static_cast<int>(std::floor((yTo + reach) / stripRows_)));
    for (int strip = firstStrip; strip <= lastStrip; ++strip) {
        double s0 = t0, s1 = t1;
        if (dy != 0) {
            const double top = strip * stripRows_ - reach - 1.0;
            const double bottomRow = strip * stripRows_ + stripRows_ + reach;
            const double ta = (top - ay) / dy, tb = (bottomRow - ay) / dy;
            s0 = std::max(s0, std::min(ta, tb));
            s1 = std::min(s1, std::max(ta, tb));
            if (s0 > s1)
                continue;
        }
        const double x0 = ax + dx * s0, x1 = ax + dx * s1;
        MarkColumns(strip, static_cast<int>(std::floor(std::min(x0, x1))) - reach,
                    static_cast<int>(std::ceil(std::max(x0, x1))) + reach + alsoRight);
    }
}

QRegion DirtyCells::Region() const {
    // Runs of marked columns per strip; a strip with the same runs as the
    // one above extends its band. Built in the banded order QRegion keeps.
    std::vector<QRect> rects;
    std::vector<std::pair<int, int>> runs, previous;
    std::size_t bandStart = 0;
    for (int strip = 0; strip < strips_; ++strip) {
        runs.clear();
        const unsigned char* line = cells_.data() + static_cast<std::size_t>(strip) * size_.width();
        const int end = last_[static_cast<std::size_t>(strip)] + 1;
        for (int c = first_[static_cast<std::size_t>(strip)]; c < end;) {
            // A wide chart's strips are mostly unmarked: skipped a word at a
            // time, and a long run is passed the same way.
            c = SkipWords(line, c, end, 0);
            while (c < end && !line[c])
                ++c;
            if (c >= end)
                break;
            const int start = c;
            c = SkipWords(line, c, end, 1);
            while (c < end && line[c])
                ++c;
            if (!runs.empty() && start - runs.back().second < joinGap_)
                runs.back().second = c;
            else
                runs.emplace_back(start, c);
        }
        const int top = strip * stripRows_;
        const int height = std::min(stripRows_, size_.height() - top);
        if (!runs.empty() && runs == previous) {
            for (std::size_t i = bandStart; i < rects.size(); ++i)
                rects[i].setBottom(top + height - 1);
            continue;
        }
        bandStart = rects.size();
        for (const auto& [from, to] : runs)
            rects.emplace_back(from, top, to - from, height);
        previous.swap(runs);
    }
    QRegion region;
    region.setRects(rects.data(), static_cast<int>(rects.size()));
    return region;
}

std::int64_t chart_parts::RepaintCost(const QRegion& region) {
    std::int64_t cost = 0;
    for (const QRect& r : region)
        cost += static_cast<std::int64_t>(r.width()) * r.height() + kPixelsPerRect;
    return cost;
}

namespace {

// Walks two lists of pieces in order of their key (the pieces before taken
// `shift` pixels left), each key at most once per list, and hands `mark`
// every piece that the other list does not hold, or `markPair` the two
// pieces of one key that differ, until `enough` tells that what is marked
// already answers. Returns false, having marked nothing, when a list is not
// in strictly increasing key order.
template <class T, class Key, class Same, class Mark, class MarkPair, class Enough>
bool MarkDifferences(const std::vector<T>& was, const std::vector<T>& is, int shift, Key key,
                     Same same, Mark mark, MarkPair markPair, Enough enough) {
    for (const std::vector<T>* list : {&was, &is})
        for (std::size_t i = 1; i < list->size(); ++i)
            if (key((*list)[i - 1]) >= key((*list)[i]))
                return false;
    std::size_t a = 0, b = 0;
    while ((a < was.size() || b < is.size()) && !enough()) {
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

namespace {

// The pixels a column's rectangle of a line can colour on a screen of this
// scale: on a scaled one its run is stroked, and the pen's edge reaches
// into the pixels beside it.
QRect ColumnPixels(const QRect& column, qreal scale) {
    return scale == 1 ? column : column.adjusted(-1, -1, 1, 1);
}

} // namespace

// Hands `markRect` and `markSegment` every piece of `s`, moved by `by`.
template <class MarkRect, class MarkSegment>
void TChart::MarkShape(const Shape& s, QPoint by, MarkRect markRect, MarkSegment markSegment) {
    for (const QRect& r : s.rects)
        markRect(r.translated(by));
    for (const std::vector<QLine>* lines : {&s.lines, &s.heldJoins})
        for (const QLine& line : *lines)
            markSegment(line.p1() + by, line.p2() + by, s.width + 1);
    if (s.points.size() == 1)
        markSegment(s.points[0] + by, s.points[0] + by, s.width + 1);
    for (std::size_t i = 1; i < s.points.size(); ++i)
        markSegment(s.points[i - 1] + by, s.points[i] + by, s.width + 1);
}

QRect TChart::ScrollRect(const Picture& was, const Picture& is) const {
    // Inside the frame, and only the rows and columns the lines colour: the
    // rest is background (and maybe the legend) that stays where it is.
    QRect lines;
    for (const Picture* picture : {&was, &is})
        for (const Shape& shape : picture->shapes)
            lines = lines.united(shape.bounds);
    return lines.intersected(rect().adjusted(kFrameLine, kFrameLine, -kFrameLine, -kFrameLine));
}

QRegion TChart::CopiedRegion(const Picture& was, int shift, const QRect& scrolled) const {
    // Where the lines were, and where they go: elsewhere inside the frame the
    // picture before and the new one are both the chart's colour (the
    // legend, which does not move, is repainted), so only these pixels need
    // moving. The region is where they are taken from.
    DirtyCells cells(size(), kCopyStripRows, kCopyJoinGap);
    // A piece and its copy `shift` to the right, marked at once: in a strip
    // the two runs overlap, or lie closer than the runs the region joins,
    // and give the region marked one by one. Only where the copy falls
    // outside the chart does the region reach a few columns further right,
    // over pixels that are moved with the rest.
    const bool atOnce = shift < kCopyJoinGap;
    const qreal ratio = devicePixelRatioF();
    for (const Shape& shape : was.shapes)
        for (const QPoint by : {QPoint(), QPoint(shift, 0)}) {
            if (atOnce && by != QPoint())
                break;
            const int alsoRight = atOnce ? shift : 0;
            MarkShape(
                shape, by,
                [&](const QRect& r) {
                    cells.Mark(ColumnPixels(r, ratio).adjusted(0, 0, alsoRight, 0));
                },
                [&](QPoint a, QPoint b, int reach) { cells.MarkSegment(a, b, reach, alsoRight); });
        }
    return cells.Region().intersected(QRect(scrolled.left() + shift, scrolled.top(),
                                            scrolled.width() - shift, scrolled.height()));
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
// pixel differently in the two, or as many as it takes for `enough`.
template <class MarkRect, class MarkSegment, class Enough>
void TChart::CompareShapes(const Shape& was, const Shape& is, int shift, MarkRect markRect,
                           MarkSegment markSegment, Enough enough) {
    const QPoint moved(-shift, 0);
    const int reach = is.width + 1;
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
    const auto MarkLineDifferences = [&](const std::vector<QLine>& a, const std::vector<QLine>& b) {
        return MarkDifferences(
            a, b, shift, [](const QLine& line) { return line.x2(); },
            [&](std::size_t i, std::size_t j) { return a[i].translated(moved) == b[j]; },
            [&](const std::vector<QLine>& v, std::size_t i, bool before) {
                markSegment(v[i].p1() + by(before), v[i].p2() + by(before), reach);
            },
            [&](std::size_t i, std::size_t j) {
                segmentPair(a[i].p1() + moved, a[i].p2() + moved, b[j].p1(), b[j].p2());
            },
            enough);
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
                const QRect& b = is.rects[j];
                if (a.left() != b.left() || a.right() != b.right()) {
                    for (const QRect& r : QRegion(a).xored(b))
                        markRect(r);
                    return;
                }
                if (!a.intersects(b)) {
                    markRect(a);
                    markRect(b);
                    return;
                }
                // One column's run, longer or shorter at either end.
                if (a.top() != b.top())
                    markRect(QRect(QPoint(a.left(), std::min(a.top(), b.top())),
                                   QPoint(a.right(), std::max(a.top(), b.top()) - 1)));
                if (a.bottom() != b.bottom())
                    markRect(QRect(QPoint(a.left(), std::min(a.bottom(), b.bottom()) + 1),
                                   QPoint(a.right(), std::max(a.bottom(), b.bottom()))));
            },
            enough) &&
        MarkLineDifferences(was.lines, is.lines) &&
        MarkLineDifferences(was.heldJoins, is.heldJoins) &&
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
            },
            enough);
    if (!compared && !enough()) {
        MarkShape(was, moved, markRect, markSegment);
        MarkShape(is, QPoint(), markRect, markSegment);
    }
}

// Without axes nothing drawn but the lines depends on the ranges: where
// only they changed, only the lines' pieces that moved need painting.
bool TChart::Layout::SameWithoutAxes(const Layout& b) const {
    const Layout& a = *this;
    return a.inner == b.inner && a.plot == b.plot && a.front == b.front && a.slotX == b.slotX &&
           a.slotY == b.slotY && a.depthX == b.depthX && a.depthY == b.depthY &&
           a.activeCount == b.activeCount && a.leftAxis == b.leftAxis &&
           a.bottomAxis == b.bottomAxis && a.leftAxisX == b.leftAxisX &&
           a.bottomAxisY == b.bottomAxisY && !a.leftAxis && !a.bottomAxis;
}

// Strips as tall as a large chart's rectangles are worth; in a small chart a
// line's strips cover much of it, and shorter ones send less.
DirtyCells TChart::RepaintCells() const {
    return DirtyCells(size(), std::clamp(height() / 64, 4, 16));
}

QRegion TChart::ChangedRegion(const Picture& was, const Picture& is, int shift,
                              const QRect& scrolled, const QRegion& copied) const {
    DirtyCells cells = RepaintCells();
    return ChangedRegion(was, is, cells, shift, scrolled, copied);
}

std::optional<QRegion> TChart::ChangedRegionWithin(const Picture& was, const Picture& is,
                                                   DirtyCells& cells, std::int64_t limit) const {
    // The region's cost is at least its area: past the limit the answer is
    // known, and the rest is left unmarked.
    cells.SetAreaLimit(limit);
    QRegion region = ChangedRegion(was, is, cells, 0, {}, {});
    if (cells.OverAreaLimit() || RepaintCost(region) > limit)
        return std::nullopt;
    return region;
}

std::int64_t TChart::CoarseInPlaceAtLeast(const Picture& was, const Picture& is) const {
    // In place, every sloping segment of the new lines that the picture
    // before does not have is marked: in each strip it crosses, the columns
    // it crosses there and the pen's reach on either side, the strip's rows
    // tall. Across the strips it crosses, those columns add up to its width
    // and the reach twice per strip. A line's segments follow each other
    // across, so in a strip a column lies under two of them at most. A line
    // drawn as columns, or with points out of order across, counts nothing.
    const auto ordered = [](const std::vector<QPoint>& points) {
        for (std::size_t i = 1; i < points.size(); ++i)
            if (points[i].x() <= points[i - 1].x())
                return false;
        return true;
    };
    const int lastRow = height() - 1;
    std::int64_t area = 0;
    for (std::size_t k = 0; k < is.shapes.size() && k < was.shapes.size(); ++k) {
        const Shape& shape = is.shapes[k];
        const std::vector<QPoint>& now = shape.points;
        const std::vector<QPoint>& before = was.shapes[k].points;
        if (now.size() < 2 || !shape.rects.empty() || !shape.lines.empty() || !ordered(now) ||
            !ordered(before))
            continue;
        const int reach = shape.width + 1;
        std::size_t i = 0;
        for (std::size_t j = 1; j < now.size(); ++j) {
            // The segment ending here is the one before where both its ends
            // are.
            while (i < before.size() && before[i].x() < now[j].x())
                ++i;
            if (i >= 1 && i < before.size() && before[i] == now[j] && before[i - 1] == now[j - 1])
                continue;
            // A level segment can lie on the level line before, whose ends
            // alone differ.
            if (now[j].y() == now[j - 1].y())
                continue;
            const int top = std::max(std::min(now[j].y(), now[j - 1].y()) - reach, 0);
            const int bottom = std::min(std::max(now[j].y(), now[j - 1].y()) + reach, lastRow);
            if (top > bottom)
                continue;
            const int lastStrip = bottom / kCopyStripRows;
            const int strips = lastStrip - top / kCopyStripRows + 1;
            // The bottom strip can be shorter than the rest.
            const int rows = std::min(kCopyStripRows, height() - lastStrip * kCopyStripRows);
            area += static_cast<std::int64_t>(std::abs(now[j].x() - now[j - 1].x()) +
                                              strips * (2 * reach + 1)) *
                    rows;
        }
    }
    return area / 2;
}

std::optional<QRegion> TChart::CheaperInPlace(const Picture& was, const Picture& is,
                                              std::int64_t scrollCost) const {
    // In place, a scrolling line differs nearly everywhere, and working all
    // of that out in a repaint's fine strips only to find the scroll cheaper
    // cost more than the rest of the flush. The copy's coarse strips tell it
    // for a fraction of that. They overstate the cost (a line that moves
    // up and down, a little; a level one, up to their height over a
    // repaint's), so only where they give more than twice the scroll's cost
    // is the scroll taken on their word; nearer than that the fine strips
    // decide, and their region is the one painted. (On a busy link and an
    // idle machine alike, this took the choice the fine strips make in all
    // but a few ticks in a thousand.) Either stops marking once the answer
    // is sure.
    constexpr std::int64_t kCoarseOverstates = 2;
    // On a busy line the strips pass that well before they are all marked;
    // what the new lines alone must mark there, counted without marking,
    // often tells it sooner.
    const std::int64_t least = CoarseInPlaceAtLeast(was, is);
    if (least > kCoarseOverstates * scrollCost)
        return std::nullopt;
    DirtyCells coarse(size(), kCopyStripRows, kCopyJoinGap);
    if (!ChangedRegionWithin(was, is, coarse, kCoarseOverstates * scrollCost))
        return std::nullopt;
    DirtyCells fine = RepaintCells();
    return ChangedRegionWithin(was, is, fine, scrollCost);
}

QRegion TChart::ChangedRegion(const Picture& was, const Picture& is, DirtyCells& cells, int shift,
                              const QRect& scrolled, const QRegion& copied) const {
    if (!(is.layout == was.layout || is.layout.SameWithoutAxes(was.layout)) ||
        is.shapes.size() != was.shapes.size())
        return rect();
    // With every setting unchanged, and the scale too unless no axis shows, a pixel can only differ
    // where a piece of a line differs from the one drawn there before, or
    // inside a legend that changed. A segment with the same ends, pen and
    // place in its line colours the same pixels as before, and so does the
    // same filled column, so only the pieces that moved are marked, both where
    // they were and where they are; those cells are painted afresh,
    // everything drawn there included, so the result equals a full repaint.
    // After a scroll, "where they were" is where the scroll has put them.
    const QPoint moved(-shift, 0);
    // Asked of the widget, this looks for its screen.
    const qreal ratio = devicePixelRatioF();
    for (std::size_t k = 0; k < is.shapes.size(); ++k)
        CompareShapes(
            was.shapes[k], is.shapes[k], shift,
            [&](const QRect& r) { cells.Mark(ColumnPixels(r, ratio)); },
            [&](QPoint a, QPoint b, int reach) { cells.MarkSegment(a, b, reach); },
            [&] { return cells.OverAreaLimit(); });
    // Past an area limit only that is wanted.
    if (cells.OverAreaLimit())
        return {};
    if (shift != 0) {
        // Nothing is copied into the strip at the right that the scroll
        // leaves: it still holds the picture before, which differs from the
        // new one only where the lines before or now colour it.
        cells.SetClip(
            QRect(scrolled.right() + 1 - shift, scrolled.top(), shift, scrolled.height()));
        for (const Picture* picture : {&was, &is})
            for (const Shape& shape : picture->shapes)
                MarkShape(
                    shape, QPoint(),
                    [&](const QRect& r) { cells.Mark(ColumnPixels(r, ratio)); },
                    [&](QPoint a, QPoint b, int reach) { cells.MarkSegment(a, b, reach); });
    }
    QRegion dirty = cells.Region();
    if (shift != 0) {
        // The legend does not move with the lines. What a line coloured on
        // the frame stays where it was.
        for (std::size_t k = 0; k < is.shapes.size(); ++k)
            dirty += (QRegion(was.shapes[k].bounds) + is.shapes[k].bounds) - scrolled;
        // Where the copy wrote over it, it is painted again, and so is where
        // what the copy took of it landed. Elsewhere it is as it was: lines
        // clear of it (an idle link's, low under a legend at the top) leave
        // it alone, but for a new value's text.
        const QRect legend = was.legend.bounds.intersected(scrolled);
        dirty = dirty.united(copied.translated(moved).intersected(legend))
                    .united(copied.intersected(legend).translated(moved).intersected(scrolled));
    }
    return dirty.united(ChangedLegend(was.legend, is.legend));
}

bool TChart::SamePixels(const Picture& was, const Picture& is) {
    if (!(was.layout == is.layout) || was.shapes.size() != is.shapes.size() ||
        !(was.legend.rows == is.legend.rows) || was.legend.bounds != is.legend.bounds)
        return false;
    for (std::size_t k = 0; k < is.shapes.size(); ++k) {
        const Shape& a = was.shapes[k];
        const Shape& b = is.shapes[k];
        if (a.color != b.color || a.width != b.width || a.points != b.points ||
            a.rects != b.rects || a.lines != b.lines || a.heldJoins != b.heldJoins)
            return false;
    }
    return true;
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
