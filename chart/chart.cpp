#include "chart/chart.h"

#include "chart/chart_parts.h"

#include <QEvent>
#include <QMetaObject>

namespace {

// Pixels the X server copies in the time it takes to paint and receive one.
constexpr std::int64_t kCopiesPerPaint = 8;

} // namespace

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
    QRegion dirty;
    if (fullPending_) {
        dirty = rect();
    } else {
        // A line that scrolls moves everywhere, so in place nearly all of it
        // would be painted and sent again; moved with the pixels already
        // drawn (a copy inside the X server), only its ends, and the legend
        // where the lines cross it, are.
        // Moving a pixel inside the X server (twice: in the window's image,
        // and from there to the window) costs far less than painting and
        // sending one, but not nothing: a level line looks the same however
        // far it scrolled, and a large window's copy is megabytes.
        const Picture& was = view_->shown;
        dirty = ChangedRegion(was, now);
        const int shift = ScrollShift(was, now);
        if (shift != 0) {
            const QRect moved = ScrollRect(was, now);
            QRegion afterScroll = ChangedRegion(was, now, shift, moved);
            if (static_cast<std::int64_t>(moved.width()) * moved.height() / kCopiesPerPaint +
                    chart_parts::RepaintCost(afterScroll) <
                chart_parts::RepaintCost(dirty)) {
                dirty = std::move(afterScroll);
                scroll(-shift, 0, moved);
            }
        }
    }
    if (!dirty.isEmpty() && dirty != QRegion(rect())) {
        // Qt's raster engine cuts a wide line to the bounding rectangle of
        // the region being painted before it fills it, which moves its edge
        // pixels. With a pixel in two opposite corners that rectangle is the
        // whole chart, as in a full repaint, and a line is filled alike.
        dirty += QRect(0, 0, 1, 1);
        dirty += QRect(width() - 1, height() - 1, 1, 1);
    }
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
