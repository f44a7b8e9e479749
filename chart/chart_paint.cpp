#include "chart/chart_parts.h"
#include "chart/valueformat.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cmath>

using namespace chart_parts;

void TChart::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    Paint(p, event->region());
}

void TChart::PaintDirect(QPainter& p, const QRegion& region) {
    flushPainting_ = true;
    Paint(p, region);
    flushPainting_ = false;
}

void TChart::Paint(QPainter& p, const QRegion& dirty) {
    // The painter is clipped to `dirty`. Everything is drawn in order
    // whatever the region, so that a partial repaint gives the same pixels
    // as a whole one; only text outside the region is skipped.
    // The flush paints the picture it has just compared; pending changes
    // paint the picture they are worked out into, which the flush then uses.
    // Any other whole repaint (an exposure, a grab) works the picture out
    // afresh from the data.
    Picture fresh;
    const Picture* picture = &view_->shown;
    if (fullPending_ || pointsPending_) {
        picture = &PendingPicture();
    } else if (!flushPainting_ && (QRegion(rect()) - dirty).isEmpty()) {
        // (QRegion::contains of a rectangle asks whether they overlap.)
        fresh = ComputePicture();
        picture = &fresh;
    }
    // The repaint asked for is done. (A grab paints elsewhere; this program
    // grabs nothing, and its tests grab once the repaints are done.)
    repaintAsked_ = false;
    const Layout& l = picture->layout;
    DrawBackground(p);
    // The legend goes first: walls, axes, grid and lines paint over it where
    // they cross it, and it never takes room from the plot.
    DrawLegend(p, picture->legend, dirty);
    DrawWalls(p, l);
    DrawLeftAxis(p, l, dirty);
    DrawBottomAxis(p, l);
    for (const Shape& shape : picture->shapes)
        DrawShape(p, shape, dirty);
}

void TChart::DrawBackground(QPainter& p) {
    p.fillRect(rect(), Resolve(color_));
    // The frame as four filled edges: a stroked outline lands half a pixel
    // off on a scaled screen, and stroking it through a partial repaint's
    // many rectangles cost more than the rest of the background.
    const QColor frame = Resolve(kWindowFrame);
    const QRect r = rect();
    p.fillRect(QRect(r.left(), r.top(), r.width(), kFrameLine), frame);
    p.fillRect(QRect(r.left(), r.bottom() + 1 - kFrameLine, r.width(), kFrameLine), frame);
    p.fillRect(QRect(r.left(), r.top(), kFrameLine, r.height()), frame);
    p.fillRect(QRect(r.right() + 1 - kFrameLine, r.top(), kFrameLine, r.height()), frame);
}

void TChart::DrawLegend(QPainter& p, const Legend& legend, const QRegion& dirty) {
    if (legend.rows.empty() || !dirty.intersects(legend.bounds))
        return;
    const QRect& box = legend.box;
    p.fillRect(box.translated(kLegendShadow, kLegendShadow), Qt::black);
    p.fillRect(box, Qt::white);
    int top = box.top() + kLegendPadding;
    const int x0 = box.left() + kLegendPadding;
    for (std::size_t i = 0; i < legend.rows.size(); ++i, top += legend.rowHeight) {
        // A line crossing the box, or a new value, repaints a few rows of
        // it: the others' swatches and texts, drawn and clipped away, would
        // cost as much as the rest of the repaint.
        const Legend::Row& row = legend.rows[i];
        const int mid = top + legend.rowHeight / 2;
        // The text's line, and the swatch's pen around its middle, with a
        // pixel or two of antialiasing.
        const int reach = std::max(kTextOverhang, row.width / 2 + 1);
        const int areaTop = std::min(top - kTextOverhang, mid - reach);
        const int areaBottom = std::max(top + legend.rowHeight + kTextOverhang, mid + reach);
        const QRect area(x0, areaTop, box.right() + 1 - x0, areaBottom - areaTop + 1);
        if (!dirty.intersects(area))
            continue;
        p.setPen(QPen(Resolve(row.color), row.width, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(x0, mid, x0 + legend.symbolWidth - 1, mid);
        p.setPen(Qt::black);
        DrawLegendText(p, QPoint(x0 + legend.symbolWidth + legend.space, top), legend, i,
                       dirty.intersected(area).boundingRect());
    }
}

void TChart::DrawLegendText(QPainter& p, QPoint topLeft, const Legend& legend, std::size_t index,
                            const QRect& within) {
    const Legend::Row& row = legend.rows[index];
    // A value's text is new nearly every tick; its glyphs are not.
    if (row.laidOut) {
        TGlyphCache::Draw(p, topLeft + QPointF(0, legend.ascent), row.line, within);
        return;
    }
    const QString& text = row.text;
    // Laid out once and kept: shaping the text again at every repaint cost
    // more than the rest of the legend.
    auto laidOut = view_->legendTexts.find(text);
    if (laidOut == view_->legendTexts.end()) {
        if (view_->legendTexts.size() > 256)
            view_->legendTexts.clear();
        QStaticText staticText(text);
        staticText.setTextFormat(Qt::PlainText);
        laidOut = view_->legendTexts.insert(text, staticText);
    }
    p.drawStaticText(topLeft, *laidOut);
}

void TChart::DrawWalls(QPainter& p, const Layout& l) {
    if (!view3D_)
        return;
    const QRect& f = l.front;
    const int dx = l.depthX, dy = l.depthY;
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Resolve(wallColor_));
    // Each wall is its face running back in depth plus its thickness seen from
    // the front, one outline around both.
    const QPolygon left{
        QPoint(f.left() - kWallSize, f.top()), QPoint(f.left() - kWallSize + dx, f.top() - dy),
        QPoint(f.left() + dx, f.top() - dy),   QPoint(f.left() + dx, f.bottom() - dy),
        QPoint(f.left(), f.bottom()),          QPoint(f.left() - kWallSize, f.bottom())};
    const QPolygon bottom{QPoint(f.left() - kWallSize, f.bottom() + kWallSize),
                          QPoint(f.left() - kWallSize, f.bottom()),
                          QPoint(f.left() + dx, f.bottom() - dy),
                          QPoint(f.right() + dx, f.bottom() - dy),
                          QPoint(f.right() + dx, f.bottom() - dy + kWallSize),
                          QPoint(f.right(), f.bottom() + kWallSize)};
    p.drawPolygon(left);
    p.drawPolygon(bottom);
    p.setBrush(Qt::NoBrush);
}

void TChart::DrawLeftAxis(QPainter& p, const Layout& l, const QRegion& dirty) {
    if (!l.leftAxis)
        return;
    const QRect& f = l.front;
    const QFontMetrics fm = fontMetrics();
    const int x = l.leftAxisX;
    double step = 1;
    const std::vector<double> marks = LeftMarks(l, step);

    QPen grid(Resolve(kGridColor), 0, Qt::DotLine);
    p.setPen(grid);
    for (const double v : marks) {
        const int y = l.MapY(v);
        if (l.depthX || l.depthY) {
            p.drawLine(f.left(), y, f.left() + l.depthX, y - l.depthY);
            p.drawLine(f.left() + l.depthX, y - l.depthY, l.plot.right(), y - l.depthY);
        } else {
            p.drawLine(f.left(), y, f.right(), y);
        }
    }

    // The line and its ticks filled, a pixel wide: a stroked line lands
    // half a pixel off on a scaled screen.
    p.fillRect(QRect(QPoint(x, f.top()), QPoint(x, f.bottom())), Qt::black);
    for (const double v : marks) {
        const int y = l.MapY(v);
        p.fillRect(QRect(QPoint(x - kTickLength, y), QPoint(x - 1, y)), Qt::black);
    }
    if (!l.y.Empty())
        // One minor tick halfway between major ones.
        ForEachMark(l.y.min - step / 2, l.y.max - step / 2, step, [&](double v) {
            const int y = l.MapY(v + step / 2);
            p.fillRect(QRect(QPoint(x - kMinorTickLength, y), QPoint(x - 1, y)), Qt::black);
        });
    p.setPen(QPen(Qt::black, 1));

    const int right = x - kTickLength - kLabelGap;
    const int h = fm.height();
    if (!dirty.intersects(
            QRect(l.inner.left(), l.inner.top(), right - l.inner.left(), l.inner.height())))
        return;
    for (const double v : marks) {
        const QString text = FormatSeriesValue(leftAxis_.LabelFormat, v);
        // Centred on its tick, but kept inside the chart at either end.
        const int top = std::clamp(l.MapY(v) - h / 2, l.inner.top(), l.inner.bottom() + 1 - h);
        p.drawText(QRect(l.inner.left(), top, right - l.inner.left(), h),
                   Qt::AlignRight | Qt::AlignVCenter, text);
    }
}

void TChart::DrawBottomAxis(QPainter& p, const Layout& l) {
    if (!l.bottomAxis)
        return;
    const QRect& f = l.front;
    const int y = l.bottomAxisY;
    double step = 1;
    const std::vector<double> marks = BottomMarks(l, step);

    p.setPen(QPen(Resolve(kGridColor), 0, Qt::DotLine));
    for (const double v : marks) {
        const int x = l.MapX(v);
        if (l.depthX || l.depthY) {
            p.drawLine(x, f.bottom(), x + l.depthX, f.bottom() - l.depthY);
            p.drawLine(x + l.depthX, f.bottom() - l.depthY, x + l.depthX, l.plot.top());
        } else {
            p.drawLine(x, f.top(), x, f.bottom());
        }
    }

    p.fillRect(QRect(QPoint(f.left(), y), QPoint(f.right(), y)), Qt::black);
    for (const double v : marks) {
        const int x = l.MapX(v);
        p.fillRect(QRect(QPoint(x, y + 1), QPoint(x, y + kTickLength)), Qt::black);
    }
    if (!l.x.Empty())
        ForEachMark(l.x.min - step / 2, l.x.max - step / 2, step, [&](double v) {
            const int x = l.MapX(v + step / 2);
            p.fillRect(QRect(QPoint(x, y + 1), QPoint(x, y + kMinorTickLength)), Qt::black);
        });
}

namespace {

// Calls f(i, r) for every piece i of `count` whose box meets the rectangle
// r of `dirty`, once for each such rectangle.
template <class Box, class F>
void ForEachMeetingRegion(const QRegion& dirty, std::size_t count, Box box, F f) {
    for (const QRect& r : dirty)
        chart_parts::ForEachMeeting(count, box, r, true, [&](std::size_t i, const QRect&) {
            f(i, r);
            return true;
        });
}

} // namespace

void TChart::DrawShape(QPainter& p, const Shape& s, const QRegion& dirty) {
    const QColor color = Resolve(s.color);
    // On a screen of whole pixels a column's run is exactly the pixels its
    // rectangle fills. On a scaled one the pen's edges fall inside the
    // screen's pixels, where a fill and a stroke round apart: there each
    // column's run is stroked as the one segment from its highest point to
    // its lowest, which colours what its segments, all up and down that
    // column and each overlapping the next, colour together.
    const QTransform& scale = p.deviceTransform();
    const bool wholePixels =
        scale.type() <= QTransform::TxTranslate && scale.dx() == std::floor(scale.dx()) &&
        scale.dy() == std::floor(scale.dy());
    // A wide segment costs as much to stroke outside the clip as inside,
    // and a filled column as much as its height whatever the clip; a tick
    // repaints a few small pieces: pieces that cannot reach the repainted
    // region are left out, which changes no pixel inside it.
    // (QRegion::contains(QRect) tells overlap, not containment.)
    const bool cull = dirty.rectCount() != 1 || !dirty.boundingRect().contains(s.bounds);
    const bool search = cull && s.ordered;
    if (!s.rects.empty() && wholePixels) {
        const std::vector<QRect>* fills = &s.rects;
        if (search) {
            // Only what the region shows of each column is filled.
            std::vector<QRect>& parts = view_->columnRects;
            parts.clear();
            ForEachMeetingRegion(
                dirty, s.rects.size(), [&](std::size_t i) { return s.rects[i]; },
                [&](std::size_t i, const QRect& r) { parts.push_back(s.rects[i] & r); });
            fills = &parts;
        } else if (ToRowRects(s.rects, view_->rowRects, view_->columnRuns)) {
            fills = &view_->rowRects;
        }
        // One batch with the brush set once: solid fills of whole pixels.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRects(fills->data(), static_cast<int>(fills->size()));
        p.setBrush(Qt::NoBrush);
    }
    const int reach = s.width + 1;
    const auto box = [&](QPoint a, QPoint b) {
        return QRect(QPoint(std::min(a.x(), b.x()) - reach, std::min(a.y(), b.y()) - reach),
                     QPoint(std::max(a.x(), b.x()) + reach, std::max(a.y(), b.y()) + reach));
    };
    std::vector<QLine>& lines = view_->lines;
    lines.clear();
    // The segments from `count` that can colour a pixel of the region, each
    // once, in order.
    std::vector<std::size_t>& meeting = view_->meeting;
    const auto addNear = [&](std::size_t count, auto segment) {
        if (!search) {
            for (std::size_t i = 0; i < count; ++i) {
                const QLine line = segment(i);
                if (!cull || dirty.intersects(box(line.p1(), line.p2())))
                    lines.push_back(line);
            }
            return;
        }
        meeting.clear();
        ForEachMeetingRegion(
            dirty, count,
            [&](std::size_t i) {
                const QLine line = segment(i);
                return box(line.p1(), line.p2());
            },
            [&](std::size_t i, const QRect&) { meeting.push_back(i); });
        std::sort(meeting.begin(), meeting.end());
        meeting.erase(std::unique(meeting.begin(), meeting.end()), meeting.end());
        for (const std::size_t i : meeting)
            lines.push_back(segment(i));
    };
    addNear(s.lines.size(), [&](std::size_t i) { return s.lines[i]; });
    if (!wholePixels) {
        // A square-capped pen of width w covers w pixels around its path:
        // from w / 2 before it to (w - 1) / 2 after it.
        const int before = s.width / 2, after = (s.width - 1) / 2;
        // A column whose points all lie on one row has no segment of its
        // own: the joins on either side cover it.
        for (const QRect& r : s.rects)
            if (r.height() > s.width)
                for (int x = r.left() + before; x <= r.right() - after; ++x) {
                    const QPoint a(x, r.top() + before), b(x, r.bottom() - after);
                    if (!cull || dirty.intersects(box(a, b)))
                        lines.emplace_back(a, b);
                }
        addNear(s.heldJoins.size(), [&](std::size_t i) { return s.heldJoins[i]; });
    }
    const std::vector<QPoint>& points = s.points;
    if (points.size() > 1)
        addNear(points.size() - 1,
                [&](std::size_t i) { return QLine(points[i], points[i + 1]); });
    // Square caps close the joins between segments drawn apart. A wide pen
    // on one long polyline would make Qt stroke and fill the whole
    // self-overlapping outline, a hundred times the cost; and a thin one
    // leaves out the last pixel of a polyline that ends on a repeated point.
    p.setPen(QPen(color, s.width, Qt::SolidLine, Qt::SquareCap));
    if (points.size() == 1)
        p.drawPoint(points.front());
    if (!lines.empty())
        p.drawLines(lines.data(), static_cast<int>(lines.size()));
}
