#include "chart/chart.h"

#include <QEvent>
#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kFrameLine = 1;   // the single border line
constexpr int kBorderWidth = 3; // panel border inside it, in the chart colour
constexpr int kTickLength = 3;
constexpr int kMinorTickLength = 3;
constexpr int kLabelGap = 2; // between a label and its ticks
constexpr int kWallSize = 3;
constexpr double kDepthPercentPerSeries = 1.5;
constexpr int kLegendShadow = 3;
constexpr int kLegendPadding = 2;
constexpr int kLegendColorPercent = 27;
constexpr int kLegendColorExtra = 10;
constexpr TColor kWallColor = 0x80FFFF;
constexpr TColor kGridColor = 0x808080;
constexpr TColor kWindowFrame = static_cast<TColor>(0x80000006u);
const QString kLabelFormat = QStringLiteral("###0");
// Pixel coordinates are kept well inside int range whatever the values.
constexpr double kCoordLimit = 1.0e6;

int ClampCoord(double v) {
    if (std::isnan(v))
        return 0;
    return static_cast<int>(std::lround(std::clamp(v, -kCoordLimit, kCoordLimit)));
}

// The smallest step of the 1-2-5 series, from 1 up, whose marks are at least
// `minSpacing` pixels apart over `pixels` pixels for a span of `range`.
double AxisStep(double range, double pixels, double minSpacing) {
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

// Calls f(value) for each multiple of `step` in [min, max], at most a few
// thousand of them.
template <typename F> void ForEachMark(double min, double max, double step, F f) {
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

} // namespace

// A maximum below the minimum leaves nothing to span, and neither does a span
// beyond double range (values such as infinity): both count as empty.
TChart::Range TChart::Sane(Range r) {
    if (!std::isfinite(r.min))
        r.min = 0;
    if (!std::isfinite(r.max - r.min) || r.max < r.min)
        r.max = r.min;
    return r;
}

TChart::TChart(QWidget* parent) : QWidget(parent) {
    // Every pixel is painted, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TChart::~TChart() {
    const QList<TFastLineSeries*> owned = series_;
    series_.clear();
    for (TFastLineSeries* s : owned) {
        s->owner_ = nullptr;
        delete s;
    }
}

void TChart::Invalidate() {
    fullPending_ = true;
    update();
    ScheduleFlush();
}

void TChart::DataChanged() {
    // Where the lines ran is dirty whatever the new points are; marking it
    // now asks for the repaint in this pass of the event loop, and the flush
    // (queued ahead of it) adds where they run now.
    if (!pointsPending_ && !fullPending_ && !shown_.lines.isEmpty())
        update(shown_.lines);
    pointsPending_ = true;
    ScheduleFlush();
}

void TChart::ScheduleFlush() {
    // A tick pushes into every series; one look at the result serves them all.
    // Qt posts the window's repaint at a low priority, so this call, queued at
    // the normal one, runs first and the repaint covers what it marks.
    if (flushPosted_)
        return;
    flushPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            flushPosted_ = false;
            FlushChanges();
        },
        Qt::QueuedConnection);
}

QRegion TChart::FlushChanges() {
    if (!fullPending_ && !pointsPending_)
        return {};
    Shown now = ComputeShown();
    QRegion dirty;
    if (fullPending_ || !(now.layout == shown_.layout)) {
        dirty = rect();
    } else {
        // With the scale and every setting unchanged, a pixel can only differ
        // where a line ran before or runs now, or inside a legend that
        // changed. Those areas are painted afresh, everything drawn there
        // included, so the result equals a full repaint.
        dirty = shown_.lines.united(now.lines);
        if (now.legend != shown_.legend || now.legendTexts != shown_.legendTexts)
            dirty = dirty.united(shown_.legend).united(now.legend);
    }
    fullPending_ = false;
    pointsPending_ = false;
    shown_ = std::move(now);
    if (!dirty.isEmpty())
        update(dirty);
    return dirty;
}

TChart::Shown TChart::ComputeShown() const {
    Shown shown;
    shown.layout = ComputeLayout();
    const Layout& l = shown.layout;
    int slot = 0;
    for (const TFastLineSeries* s : series_) {
        if (!s->Active())
            continue;
        const int depth = l.activeCount - 1 - slot++;
        const int n = s->Count();
        if (n == 0)
            continue;
        const int ox = depth * l.slotX + l.slotX / 2;
        const int oy = depth * l.slotY + l.slotY / 2;
        const int x0 = MapX(l, 0), x1 = MapX(l, n - 1);
        const int y0 = MapY(l, s->MaxYValue()), y1 = MapY(l, s->MinYValue());
        // Every point drawn lies in this box; a wide pen and its square caps
        // reach half the width beyond it, one more pixel for rounding.
        const int reach = s->LinePenWidth() + 1;
        shown.lines = shown.lines.united(QRect(QPoint(std::min(x0, x1) + ox, std::min(y0, y1) - oy),
                                               QPoint(std::max(x0, x1) + ox, std::max(y0, y1) - oy))
                                             .adjusted(-reach, -reach, reach, reach));
    }
    if (legendVisible_ && l.activeCount > 0) {
        shown.legendTexts = LegendTexts();
        const QRect box = LegendBox(l, shown.legendTexts);
        shown.legend = box.united(box.translated(kLegendShadow, kLegendShadow));
    }
    return shown;
}

QStringList TChart::LegendTexts() const {
    QStringList texts;
    for (const TFastLineSeries* s : series_) {
        if (!s->Active())
            continue;
        texts << (s->Count() > 0 ? FormatSeriesValue(s->ValueFormat(), s->YValue(s->Count() - 1))
                                 : QString());
    }
    return texts;
}

QRect TChart::LegendBox(const Layout& l, const QStringList& texts, int* widestOut) const {
    const QFontMetrics fm = fontMetrics();
    int widest = 0;
    for (const QString& t : texts)
        widest = std::max(widest, fm.horizontalAdvance(t));
    if (widestOut)
        *widestOut = widest;
    const int symbolWidth = widest * kLegendColorPercent / 100 + kLegendColorExtra;
    const int space = fm.horizontalAdvance(u' ');
    return QRect(l.plot.left() - 1, l.plot.top(), kLegendPadding * 2 + symbolWidth + space + widest,
                 kLegendPadding * 2 + fm.height() * static_cast<int>(texts.size()));
}

void TChart::AddSeries(TFastLineSeries* s) {
    series_.append(s);
    Invalidate();
}

void TChart::RemoveSeries(TFastLineSeries* s) {
    series_.removeAll(s);
    Invalidate();
}

void TChart::SetColor(TColor color) {
    color_ = color;
    Invalidate();
}

void TChart::SetAxisVisible(bool visible) {
    axisVisible_ = visible;
    Invalidate();
}

void TChart::SetView3D(bool on) {
    view3D_ = on;
    Invalidate();
}

void TChart::SetLegendVisible(bool visible) {
    legendVisible_ = visible;
    Invalidate();
}

void TChart::SetDecimation(bool on) {
    decimation_ = on;
    Invalidate();
}

void TChart::changeEvent(QEvent* event) {
    // System colours are looked up in the palette while painting, so a new
    // palette (or font, which moves the labels) needs a new picture.
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::StyleChange:
        Invalidate();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

void TChart::resizeEvent(QResizeEvent* event) {
    Invalidate();
    QWidget::resizeEvent(event);
}

QColor TChart::Resolve(TColor color) const {
    return ColorToQColor(color, palette());
}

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
double TChart::BottomAxisMinimumShown() const {
    return BottomRange().min;
}
double TChart::BottomAxisMaximumShown() const {
    return BottomRange().max;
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
        const QFontMetrics fm = fontMetrics();
        const int labels = std::max(fm.horizontalAdvance(FormatSeriesValue(kLabelFormat, l.y.min)),
                                    fm.horizontalAdvance(FormatSeriesValue(kLabelFormat, l.y.max)));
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

int TChart::MapY(const Layout& l, double value) {
    const QRect& f = l.front;
    if (l.y.Empty())
        return (f.top() + f.bottom()) / 2;
    return ClampCoord(f.bottom() -
                      (value - l.y.min) * (f.bottom() - f.top()) / (l.y.max - l.y.min));
}

int TChart::MapX(const Layout& l, double value) {
    const QRect& f = l.front;
    if (l.x.Empty())
        return (f.left() + f.right()) / 2;
    return ClampCoord(f.left() + (value - l.x.min) * (f.right() - f.left()) / (l.x.max - l.x.min));
}

QRect TChart::PlotRect() const {
    return ComputeLayout().front;
}
int TChart::CalcYPosValue(double value) const {
    return MapY(ComputeLayout(), value);
}
int TChart::CalcXPosValue(double value) const {
    return MapX(ComputeLayout(), value);
}

void TChart::paintEvent(QPaintEvent* event) {
    // Qt clips the painter to the event's region. Everything is drawn in
    // order whatever the region, so that a partial repaint gives the same
    // pixels as a whole one; only text outside the region is skipped.
    QPainter p(this);
    const QRegion& dirty = event->region();
    const Layout l = ComputeLayout();
    drawBackground(p, l);
    // The legend goes first: walls, axes, grid and lines paint over it where
    // they cross it, and it never takes room from the plot.
    drawLegend(p, l, dirty);
    drawWalls(p, l);
    drawLeftAxis(p, l, dirty);
    drawBottomAxis(p, l);
    drawSeries(p, l);
}

void TChart::drawBackground(QPainter& p, const Layout&) {
    p.fillRect(rect(), Resolve(color_));
    p.setPen(QPen(Resolve(kWindowFrame), kFrameLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TChart::drawLegend(QPainter& p, const Layout& l, const QRegion& dirty) {
    if (!legendVisible_ || l.activeCount == 0)
        return;
    const QFontMetrics fm = fontMetrics();
    const QStringList texts = LegendTexts();
    int widest = 0;
    const QRect box = LegendBox(l, texts, &widest);
    const QRect shadow = box.translated(kLegendShadow, kLegendShadow);
    if (!dirty.intersects(box.united(shadow)))
        return;
    const int symbolWidth = widest * kLegendColorPercent / 100 + kLegendColorExtra;
    const int space = fm.horizontalAdvance(u' ');
    const int rowHeight = fm.height();
    p.fillRect(shadow, Qt::black);
    p.fillRect(box, Qt::white);

    int row = 0;
    for (const TFastLineSeries* s : series_) {
        if (!s->Active())
            continue;
        const int top = box.top() + kLegendPadding + row * rowHeight;
        const int mid = top + rowHeight / 2;
        const int x0 = box.left() + kLegendPadding;
        p.setPen(QPen(Resolve(s->SeriesColor()), s->LinePenWidth(), Qt::SolidLine, Qt::FlatCap));
        p.drawLine(x0, mid, x0 + symbolWidth - 1, mid);
        p.setPen(Qt::black);
        p.drawText(QRect(x0 + symbolWidth + space, top, widest + 1, rowHeight),
                   Qt::AlignLeft | Qt::AlignVCenter, texts[row]);
        ++row;
    }
}

void TChart::drawWalls(QPainter& p, const Layout& l) {
    if (!view3D_)
        return;
    const QRect& f = l.front;
    const int dx = l.depthX, dy = l.depthY;
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Resolve(kWallColor));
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

void TChart::drawLeftAxis(QPainter& p, const Layout& l, const QRegion& dirty) {
    if (!l.leftAxis)
        return;
    const QRect& f = l.front;
    const QFontMetrics fm = fontMetrics();
    const int x = l.leftAxisX;
    std::vector<double> marks;
    double step = 1;
    if (l.y.Empty()) {
        marks.push_back(l.y.min);
    } else {
        step = AxisStep(l.y.max - l.y.min, f.bottom() - f.top(), fm.height() + 2);
        ForEachMark(l.y.min, l.y.max, step, [&](double v) { marks.push_back(v); });
    }

    QPen grid(Resolve(kGridColor), 0, Qt::DotLine);
    p.setPen(grid);
    for (const double v : marks) {
        const int y = MapY(l, v);
        if (l.depthX || l.depthY) {
            p.drawLine(f.left(), y, f.left() + l.depthX, y - l.depthY);
            p.drawLine(f.left() + l.depthX, y - l.depthY, l.plot.right(), y - l.depthY);
        } else {
            p.drawLine(f.left(), y, f.right(), y);
        }
    }

    p.setPen(QPen(Qt::black, 1));
    p.drawLine(x, f.top(), x, f.bottom());
    for (const double v : marks) {
        const int y = MapY(l, v);
        p.drawLine(x - kTickLength, y, x - 1, y);
    }
    if (!l.y.Empty())
        // One minor tick halfway between major ones.
        ForEachMark(l.y.min - step / 2, l.y.max - step / 2, step, [&](double v) {
            const int y = MapY(l, v + step / 2);
            p.drawLine(x - kMinorTickLength, y, x - 1, y);
        });

    const int right = x - kTickLength - kLabelGap;
    const int h = fm.height();
    if (!dirty.intersects(
            QRect(l.inner.left(), l.inner.top(), right - l.inner.left(), l.inner.height())))
        return;
    for (const double v : marks) {
        const QString text = FormatSeriesValue(kLabelFormat, v);
        // Centred on its tick, but kept inside the chart at either end.
        const int top = std::clamp(MapY(l, v) - h / 2, l.inner.top(), l.inner.bottom() + 1 - h);
        p.drawText(QRect(l.inner.left(), top, right - l.inner.left(), h),
                   Qt::AlignRight | Qt::AlignVCenter, text);
    }
}

void TChart::drawBottomAxis(QPainter& p, const Layout& l) {
    if (!l.bottomAxis)
        return;
    const QRect& f = l.front;
    const int y = l.bottomAxisY;
    std::vector<double> marks;
    double step = 1;
    if (!l.x.Empty()) {
        // No labels are shown; the marks are spaced as if they were.
        const QFontMetrics fm = fontMetrics();
        const int labelWidth = fm.horizontalAdvance(FormatSeriesValue(kLabelFormat, l.x.max));
        step = AxisStep(l.x.max - l.x.min, f.right() - f.left(), labelWidth + 8);
        ForEachMark(l.x.min, l.x.max, step, [&](double v) { marks.push_back(v); });
    }

    p.setPen(QPen(Resolve(kGridColor), 0, Qt::DotLine));
    for (const double v : marks) {
        const int x = MapX(l, v);
        if (l.depthX || l.depthY) {
            p.drawLine(x, f.bottom(), x + l.depthX, f.bottom() - l.depthY);
            p.drawLine(x + l.depthX, f.bottom() - l.depthY, x + l.depthX, l.plot.top());
        } else {
            p.drawLine(x, f.top(), x, f.bottom());
        }
    }

    p.setPen(QPen(Qt::black, 1));
    p.drawLine(f.left(), y, f.right(), y);
    for (const double v : marks) {
        const int x = MapX(l, v);
        p.drawLine(x, y + 1, x, y + kTickLength);
    }
    if (!l.x.Empty())
        ForEachMark(l.x.min - step / 2, l.x.max - step / 2, step, [&](double v) {
            const int x = MapX(l, v + step / 2);
            p.drawLine(x, y + 1, x, y + kMinorTickLength);
        });
}

void TChart::drawSeries(QPainter& p, const Layout& l) {
    const int columns = std::max(l.front.width(), 1);
    int slot = 0;
    for (TFastLineSeries* s : series_) {
        if (!s->Active())
            continue;
        // The first series sits farthest back; each later one a slot nearer.
        const int depth = l.activeCount - 1 - slot++;
        const int ox = depth * l.slotX + l.slotX / 2;
        const int oy = depth * l.slotY + l.slotY / 2;
        const int n = s->Count();
        if (n == 0)
            continue;

        if (decimation_ && n > columns) {
            // Bucket size keeps the bucket count at or below the column count.
            s->SetBucketSize((n + columns - 1) / columns);
            drawColumns(p, l, *s, QPoint(ox, -oy));
            continue;
        }
        s->SetBucketSize(0);
        points_.clear();
        for (int i = 0; i < n; ++i)
            points_.emplace_back(MapX(l, i) + ox, MapY(l, s->YValue(i)) - oy);
        drawLine(p, Resolve(s->SeriesColor()), s->LinePenWidth());
    }
}

void TChart::drawColumns(QPainter& p, const Layout& l, const TFastLineSeries& s, QPoint offset) {
    // More points than pixel columns: a line through every point of a bucket
    // covers the column from its lowest to its highest point, and the step
    // from the previous bucket's last point joins it. Filling that span as a
    // rectangle, the pen's width wide, draws the same pixels as stroking every
    // segment, at a cost that grows with the columns, not the points.
    s.DecimatedBuckets(buckets_);
    const int w = s.LinePenWidth();
    rects_.clear();
    QPoint previous;
    bool hasPrevious = false;
    for (const TFastLineSeries::BucketPoints& b : buckets_) {
        const int xFirst = MapX(l, b.first) + offset.x();
        const int xLast = MapX(l, b.last) + offset.x();
        int top = MapY(l, s.YValue(b.highest)) + offset.y();
        int bottom = MapY(l, s.YValue(b.lowest)) + offset.y();
        int left = xFirst;
        if (hasPrevious) {
            top = std::min(top, previous.y());
            bottom = std::max(bottom, previous.y());
            left = std::min(left, previous.x());
        }
        // A square-capped pen of width w covers w pixels around its path:
        // from w / 2 before it to (w - 1) / 2 after it.
        rects_.emplace_back(QPoint(left - w / 2, top - w / 2),
                            QPoint(xLast + (w - 1) / 2, bottom + (w - 1) / 2));
        previous = QPoint(xLast, MapY(l, s.YValue(b.last)) + offset.y());
        hasPrevious = true;
    }
    // Solid fills of whole pixels take the painter's fastest path.
    const QColor color = Resolve(s.SeriesColor());
    for (const QRect& r : rects_)
        p.fillRect(r, color);
}

void TChart::drawLine(QPainter& p, const QColor& color, int width) {
    if (points_.size() == 1) {
        p.setPen(QPen(color, width, Qt::SolidLine, Qt::SquareCap));
        p.drawPoint(points_.front());
        return;
    }
    if (width <= 1) {
        p.setPen(QPen(color, 1));
        p.drawPolyline(points_.data(), static_cast<int>(points_.size()));
        return;
    }
    // A wide pen on one long polyline makes Qt stroke and fill the whole
    // self-overlapping outline, which costs a hundred times more than the
    // same segments drawn apart; square caps close the joins between them.
    lines_.clear();
    for (std::size_t i = 1; i < points_.size(); ++i)
        lines_.emplace_back(points_[i - 1], points_[i]);
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::SquareCap));
    p.drawLines(lines_.data(), static_cast<int>(lines_.size()));
}
