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
// Side of the square cells a partial repaint is made of.
constexpr int kCell = 4;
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
    // What the new points change is worked out once for the whole batch, by
    // the flush.
    pointsPending_ = true;
    ScheduleFlush();
}

void TChart::ScheduleFlush() {
    // A tick pushes into every series; one look at the result serves them all.
    if (flushPosted_)
        return;
    flushPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            flushPosted_ = false;
            // Painted now, together with whatever else of the window is dirty:
            // a repaint asked for from here would only come in the next pass
            // of the event loop. Nothing changed, nothing is painted.
            const QRegion dirty = FlushChanges();
            if (!dirty.isEmpty())
                repaint(dirty);
        },
        Qt::QueuedConnection);
}

QRegion TChart::FlushChanges() {
    if (!fullPending_ && !pointsPending_)
        return {};
    Shown now = ComputeShown();
    QRegion dirty;
    if (fullPending_ || !(now.layout == shown_.layout) ||
        now.shapes.size() != shown_.shapes.size()) {
        dirty = rect();
    } else {
        // With the scale and every setting unchanged, a pixel can only differ
        // where a piece of a line differs from the one drawn there before, or
        // inside a legend that changed. A segment with the same ends, pen and
        // place in its line colours the same pixels as before, so only
        // the pieces that moved are marked, both where they were and where
        // they are; those cells are painted afresh, everything drawn there
        // included, so the result equals a full repaint.
        DirtyCells cells(size());
        for (std::size_t k = 0; k < now.shapes.size(); ++k) {
            const Shape& was = shown_.shapes[k];
            const Shape& is = now.shapes[k];
            if (was.color != is.color || was.width != is.width || was.columns != is.columns ||
                was.points.size() != is.points.size() || was.rects.size() != is.rects.size()) {
                cells.MarkShape(was);
                cells.MarkShape(is);
                continue;
            }
            for (std::size_t i = 0; i < is.rects.size(); ++i)
                if (was.rects[i] != is.rects[i]) {
                    cells.Mark(was.rects[i]);
                    cells.Mark(is.rects[i]);
                }
            const int reach = is.width + 1;
            if (is.points.size() == 1 && was.points[0] != is.points[0]) {
                cells.MarkSegment(was.points[0], was.points[0], reach);
                cells.MarkSegment(is.points[0], is.points[0], reach);
            }
            for (std::size_t i = 1; i < is.points.size(); ++i)
                if (was.points[i - 1] != is.points[i - 1] || was.points[i] != is.points[i]) {
                    cells.MarkSegment(was.points[i - 1], was.points[i], reach);
                    cells.MarkSegment(is.points[i - 1], is.points[i], reach);
                }
        }
        dirty = cells.Region();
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
    for (TFastLineSeries* s : series_) {
        if (!s->Active())
            continue;
        shown.shapes.emplace_back();
        MakeShape(l, *s, l.activeCount - 1 - slot++, shown.shapes.back());
    }
    if (legendVisible_ && l.activeCount > 0) {
        shown.legendTexts = LegendTexts();
        const QRect box = LegendBox(l, shown.legendTexts);
        shown.legend = box.united(box.translated(kLegendShadow, kLegendShadow));
    }
    return shown;
}

// A widget squeezed below nothing can report a negative size: it has no
// cells, and nothing can be marked in it.
TChart::DirtyCells::DirtyCells(QSize size)
    : size_(size.expandedTo(QSize(0, 0))), columns_((size_.width() + kCell - 1) / kCell),
      rows_((size_.height() + kCell - 1) / kCell),
      cells_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_)) {}

void TChart::DirtyCells::Mark(const QRect& r) {
    const QRect c = r.intersected(QRect(QPoint(0, 0), size_));
    if (c.isEmpty())
        return;
    for (int row = c.top() / kCell; row <= c.bottom() / kCell; ++row) {
        unsigned char* line = cells_.data() + static_cast<std::size_t>(row) * columns_;
        std::fill(line + c.left() / kCell, line + c.right() / kCell + 1, 1);
    }
}

void TChart::DirtyCells::MarkSegment(QPoint a, QPoint b, int reach) {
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

void TChart::DirtyCells::MarkShape(const Shape& s) {
    for (const QRect& r : s.rects)
        Mark(r);
    const int reach = s.width + 1;
    if (s.points.size() == 1)
        MarkSegment(s.points[0], s.points[0], reach);
    for (std::size_t i = 1; i < s.points.size(); ++i)
        MarkSegment(s.points[i - 1], s.points[i], reach);
}

QRegion TChart::DirtyCells::Region() const {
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

int TChart::Advance(const QString& text) const {
    // Shaping a text costs more than all else a tick does; the same few
    // labels come back tick after tick. The metrics compare equal while the
    // font (size, family, resolution) is the same.
    const QFontMetrics fm = fontMetrics();
    if (!(fm == advanceMetrics_) || advances_.size() > 256) {
        advances_.clear();
        advanceMetrics_ = fm;
    }
    const auto found = advances_.constFind(text);
    if (found != advances_.cend())
        return *found;
    const int advance = fm.horizontalAdvance(text);
    advances_.insert(text, advance);
    return advance;
}

QRect TChart::LegendBox(const Layout& l, const QStringList& texts, int* widestOut) const {
    const QFontMetrics fm = fontMetrics();
    int widest = 0;
    for (const QString& t : texts)
        widest = std::max(widest, Advance(t));
    if (widestOut)
        *widestOut = widest;
    const int symbolWidth = widest * kLegendColorPercent / 100 + kLegendColorExtra;
    const int space = Advance(QStringLiteral(" "));
    return QRect(l.plot.left() - 1, l.plot.top(), kLegendPadding * 2 + symbolWidth + space + widest,
                 kLegendPadding * 2 + fm.height() * static_cast<int>(texts.size()));
}

// A setting that does not change leaves the picture as it is.
template <class T> void TChart::Assign(T& field, const T& value) {
    if (field == value)
        return;
    field = value;
    Invalidate();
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
    Assign(color_, color);
}

void TChart::SetAxisVisible(bool visible) {
    Assign(axisVisible_, visible);
}

void TChart::SetView3D(bool on) {
    Assign(view3D_, on);
}

void TChart::SetLegendVisible(bool visible) {
    Assign(legendVisible_, visible);
}

void TChart::SetDecimation(bool on) {
    Assign(decimation_, on);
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
        const int labels = std::max(Advance(FormatSeriesValue(kLabelFormat, l.y.min)),
                                    Advance(FormatSeriesValue(kLabelFormat, l.y.max)));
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
    const int space = Advance(QStringLiteral(" "));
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
        const int labelWidth = Advance(FormatSeriesValue(kLabelFormat, l.x.max));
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
    int slot = 0;
    for (TFastLineSeries* s : series_) {
        if (!s->Active())
            continue;
        // The first series sits farthest back; each later one a slot nearer.
        MakeShape(l, *s, l.activeCount - 1 - slot++, shape_);
        drawShape(p, shape_);
    }
}

void TChart::MakeShape(const Layout& l, TFastLineSeries& s, int depth, Shape& out) const {
    out.color = s.SeriesColor();
    out.width = s.LinePenWidth();
    out.points.clear();
    out.rects.clear();
    const int ox = depth * l.slotX + l.slotX / 2;
    const int oy = -(depth * l.slotY + l.slotY / 2);
    const int n = s.Count();
    const int columns = std::max(l.front.width(), 1);
    out.columns = decimation_ && n > columns;
    if (n == 0)
        return;
    if (!out.columns) {
        s.SetBucketSize(0);
        for (int i = 0; i < n; ++i)
            out.points.emplace_back(MapX(l, i) + ox, MapY(l, s.YValue(i)) + oy);
        return;
    }
    // More points than pixel columns: a line through every point of a bucket
    // covers the column from its lowest to its highest point, and the step
    // from the previous bucket's last point joins it. Filling that span as a
    // rectangle, the pen's width wide, draws the same pixels as stroking every
    // segment, at a cost that grows with the columns, not the points.
    // Bucket size keeps the bucket count at or below the column count.
    s.SetBucketSize((n + columns - 1) / columns);
    s.DecimatedBuckets(buckets_);
    const int w = out.width;
    QPoint previous;
    bool hasPrevious = false;
    for (const TFastLineSeries::BucketPoints& b : buckets_) {
        const int xFirst = MapX(l, b.first) + ox;
        const int xLast = MapX(l, b.last) + ox;
        int top = MapY(l, s.YValue(b.highest)) + oy;
        int bottom = MapY(l, s.YValue(b.lowest)) + oy;
        int left = xFirst;
        if (hasPrevious) {
            top = std::min(top, previous.y());
            bottom = std::max(bottom, previous.y());
            left = std::min(left, previous.x());
        }
        // A square-capped pen of width w covers w pixels around its path:
        // from w / 2 before it to (w - 1) / 2 after it.
        out.rects.emplace_back(QPoint(left - w / 2, top - w / 2),
                               QPoint(xLast + (w - 1) / 2, bottom + (w - 1) / 2));
        previous = QPoint(xLast, MapY(l, s.YValue(b.last)) + oy);
        hasPrevious = true;
    }
}

void TChart::drawShape(QPainter& p, const Shape& s) {
    const QColor color = Resolve(s.color);
    const int width = s.width;
    if (!s.rects.empty()) {
        const std::vector<QRect>& fills =
            ToRowRects(s.rects, rowRects_, columnRuns_) ? rowRects_ : s.rects;
        // One batch with the brush set once: solid fills of whole pixels.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRects(fills.data(), static_cast<int>(fills.size()));
        p.setBrush(Qt::NoBrush);
    }
    const std::vector<QPoint>& points = s.points;
    if (points.empty())
        return;
    if (points.size() == 1) {
        p.setPen(QPen(color, width, Qt::SolidLine, Qt::SquareCap));
        p.drawPoint(points.front());
        return;
    }
    if (width <= 1) {
        p.setPen(QPen(color, 1));
        p.drawPolyline(points.data(), static_cast<int>(points.size()));
        return;
    }
    // A wide pen on one long polyline makes Qt stroke and fill the whole
    // self-overlapping outline, which costs a hundred times more than the
    // same segments drawn apart; square caps close the joins between them.
    lines_.clear();
    for (std::size_t i = 1; i < points.size(); ++i)
        lines_.emplace_back(points[i - 1], points[i]);
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::SquareCap));
    p.drawLines(lines_.data(), static_cast<int>(lines_.size()));
}
