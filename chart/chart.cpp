#include "chart/chart.h"

#include "chart/chart_parts.h"

#include <QEvent>
#include <QMetaObject>

TChart::TChart(QWidget* parent) : QWidget(parent), view_(std::make_unique<View>()) {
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
    view_->pendingValid = false;
    update();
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
    flushPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            flushPosted_ = false;
            // Painted now, together with whatever else of the window is dirty:
            // a repaint asked for from here would only come in the next pass
            // of the event loop. Nothing changed, nothing is painted.
            const QRegion dirty = FlushChanges();
            if (!dirty.isEmpty()) {
                flushPainting_ = true;
                repaint(dirty);
                flushPainting_ = false;
            }
        },
        Qt::QueuedConnection);
}

QRegion TChart::FlushChanges() {
    if (!fullPending_ && !pointsPending_)
        return {};
    const Picture& now = PendingPicture();
    const QRegion dirty = fullPending_ ? QRegion(rect()) : ChangedRegion(view_->shown, now);
    fullPending_ = false;
    pointsPending_ = false;
    view_->shown = std::move(view_->pending);
    view_->pendingValid = false;
    if (!dirty.isEmpty())
        update(dirty);
    return dirty;
}

const TChart::Picture& TChart::PendingPicture() {
    if (!view_->pendingValid) {
        view_->pending = ComputePicture();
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
