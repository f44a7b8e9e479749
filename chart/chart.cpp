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
    if (!fullPending_ && LooksTheSame()) {
        // Level lines, or idle ones at zero: the picture shown stays right,
        // and nothing is worked out or painted.
        pointsPending_ = false;
        return {};
    }
    const Picture& now = PendingPicture();
    QRegion dirty = rect();
    int shift = 0;
    QRegion source;
    std::optional<QRegion> changed;
    if (!fullPending_)
        changed = ScrolledRegion(view_->shown, now, shift, source);
    if (changed && shift == 0) {
        dirty = *std::move(changed);
    } else if (changed) {
        // Nothing is moved while a repaint is still to come: the pixels
        // there are not yet the picture shown. On a screen scaled by a
        // fraction a pixel of the window's image straddles two of the
        // chart's, and a moved edge would leave half of one behind.
        const qreal ratio = devicePixelRatioF();
        if (!repaintAsked_ && ratio == std::floor(ratio) && MoveDrawn(source, -shift))
            dirty = *std::move(changed);
        // Else nothing, or a part, was moved: only a whole repaint gives the
        // picture back.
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

bool TChart::MoveDrawn(const QRegion& source, int dx) {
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
