#include "chart/chart.h"

#include "chart/chart_parts.h"
#include "chart/valueformat.h"

#include <QAccessible>
#include <QEvent>
#include <QFocusEvent>
#include <QMetaObject>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace {

// Pixels the X server copies in the time it takes to paint and receive one.
constexpr std::int64_t kCopiesPerPaint = 8;

} // namespace

TChart::TChart(QWidget* parent) : QWidget(parent), view_(std::make_unique<View>()) {
    // Every pixel is painted, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QString TChart::LastValuesText() const {
    QString text;
    for (const TFastLineSeries* s : series_) {
        if (!s->Active() || s->Count() == 0)
            continue;
        if (!text.isEmpty())
            text += QLatin1String(", ");
        text += FormatSeriesValue(s->ValueFormat(), s->YValue(s->Count() - 1));
    }
    return text;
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
    // The flush asks for the whole chart.
    fullPending_ = true;
    view_->pendingValid = false;
    ScheduleFlush();
}

void TChart::DataChanged() {
    // What the new points change is worked out once for the whole batch, by
    // the flush.
    pointsPending_ = true;
    view_->pendingValid = false;
    ScheduleFlush();
}

void TChart::ScheduleFlush() {
    // A tick pushes into every series; one look at the result serves them all.
    if (flushPosted_)
        return;
    // Inside a tick, worked out when it ends, with the rest of the window.
    if (TDirectPaint::For(this).Defer(this))
        return;
    flushPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            flushPosted_ = false;
            // Painted now, together with the other parts of the window that
            // changed in this tick. Nothing changed, nothing is painted.
            FlushChanges();
            TDirectPaint::For(this).Flush();
        },
        Qt::QueuedConnection);
}

void TChart::AskForChanges() {
    FlushChanges();
}

QRegion TChart::FlushChanges() {
    if (!fullPending_ && !pointsPending_)
        return {};
    const Picture& now = PendingPicture();
    QRegion dirty;
    if (fullPending_) {
        dirty = rect();
    } else if (SamePixels(view_->shown, now)) {
        // Lines level since the last tick, or idle ones at zero, look the
        // same scrolled: working out what a scroll would move and change
        // cost most of such a tick, to find nothing.
    } else {
        // A line that scrolls moves everywhere, so in place nearly all of it
        // would be painted and sent again; moved with the pixels already
        // drawn (a copy inside the X server), only its ends, and the legend
        // where the lines cross it, are.
        // Moving a pixel inside the X server costs far less than painting and
        // sending one, but not nothing: a copy on screen while nothing covers
        // the window, else two (in the window's image, then to the window).
        // So only the strips of rows the lines colour are moved, not the
        // whole plot, and the cheaper of the two ways is taken. Nothing is
        // moved while a repaint is still to come: the pixels there are not
        // yet the picture shown.
        //
        // On a screen scaled by a fraction (150 %, say) a pixel of the
        // window's image straddles two of the chart's, and the moved
        // rectangles' edges are rounded to the image's pixels: a line's
        // pixel at such an edge was left behind where the new picture has
        // none. There the lines are repainted in place.
        const Picture& was = view_->shown;
        const qreal ratio = devicePixelRatioF();
        const int shift = ratio == std::floor(ratio) ? ScrollShift(was, now) : 0;
        bool scrolled = false;
        std::optional<QRegion> inPlace;
        if (shift != 0 && !repaintAsked_) {
            const QRect moved = ScrollRect(was, now);
            const QRegion copied = CopiedRegion(was, shift, moved);
            QRegion afterScroll = ChangedRegion(was, now, shift, moved, copied);
            std::int64_t copiedArea = 0;
            for (const QRect& r : copied)
                copiedArea += static_cast<std::int64_t>(r.width()) * r.height();
            const std::int64_t scrollCost =
                copiedArea / kCopiesPerPaint + chart_parts::RepaintCost(afterScroll);
            inPlace = CheaperInPlace(was, now, scrollCost);
            if (!inPlace) {
                switch (MoveDrawn(copied, -shift)) {
                case Moved::All:
                    dirty = std::move(afterScroll);
                    scrolled = true;
                    break;
                case Moved::Part:
                    // Only a whole repaint gives the picture back.
                    dirty = rect();
                    scrolled = true;
                    break;
                case Moved::None:
                    break;
                }
            }
        }
        if (!scrolled)
            dirty = inPlace ? *std::move(inPlace) : ChangedRegion(was, now);
    }
    dirty = RegionToPaint(dirty);
    fullPending_ = false;
    pointsPending_ = false;
    view_->shown = std::move(view_->pending);
    view_->pendingValid = false;
    if (!dirty.isEmpty()) {
        TDirectPaint::For(this).Ask(this, dirty);
        repaintAsked_ = true;
    }
    return dirty;
}

QRegion TChart::RegionToPaint(const QRegion& wanted) const {
    if (wanted.isEmpty() || wanted == QRegion(rect()))
        return wanted;
    // Qt's raster engine cuts a wide line to the bounding rectangle of the
    // region being painted before it fills it, which moves its edge pixels.
    // With a pixel in two opposite corners that rectangle is the whole chart,
    // as in a full repaint, and a line is filled alike.
    QRegion region = wanted;
    region += QRect(0, 0, 1, 1);
    region += QRect(width() - 1, height() - 1, 1, 1);
    return region;
}

TChart::Moved TChart::MoveDrawn(const QRegion& source, int dx) {
    return TDirectPaint::For(this).MoveDrawn(this, source, dx);
}

const TChart::Picture& TChart::PendingPicture() {
    if (!view_->pendingValid) {
        // A setting changed: every piece is worked out afresh.
        view_->pending = ComputePicture(fullPending_ ? nullptr : &view_->shown);
        view_->pendingValid = true;
    }
    return view_->pending;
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

void TChart::SetWallColor(TColor color) {
    Assign(wallColor_, color);
}

void TChart::SetLegendVisible(bool visible) {
    Assign(legendVisible_, visible);
}

void TChart::SetLegendSymbolPercent(int percent) {
    Assign(legendSymbolPercent_, std::max(percent, 0));
}

void TChart::SetLeftAxis(const TChartAxis& axis) {
    Assign(leftAxis_, axis);
}

void TChart::SetBottomAxis(const TChartAxis& axis) {
    Assign(bottomAxis_, axis);
}

void TChart::SetDecimation(bool on) {
    Assign(decimation_, on);
}

void TChart::focusInEvent(QFocusEvent* event) {
    event->accept();
    // Assistive tools keep a description once read until told of a change;
    // the focus arriving is when a reader reads it, so told first it reads
    // the values of now. Told before the focus, it speaks nothing of it.
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

void TChart::focusOutEvent(QFocusEvent* event) {
    event->accept();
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
