#include "chart/directpaint.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <utility>

namespace {

const QEvent::Type kFlushEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

} // namespace

TDirectPaint::TDirectPaint(QWidget* window) : QObject(window) {}

TDirectPaint& TDirectPaint::For(QWidget* widget) {
    QWidget* window = widget->window();
    // A program of one window asks for the same one every time.
    static QPointer<TDirectPaint> last;
    if (last && last->parent() == window)
        return *last;
    auto* found = window->findChild<TDirectPaint*>(QString(), Qt::FindDirectChildrenOnly);
    if (!found)
        found = new TDirectPaint(window);
    last = found;
    return *found;
}

TDirectPaint::Batch::Batch(QWidget* widget) : paint_(&TDirectPaint::For(widget)) {
    ++paint_->batches_;
}

TDirectPaint::Batch::~Batch() {
    if (!paint_)
        return;
    if (paint_->batches_ > 1) {
        --paint_->batches_;
        return;
    }
    // Still held while the widgets that deferred ask for their changes, so
    // that their asks post nothing.
    while (paint_ && !paint_->deferred_.empty()) {
        const std::vector<QPointer<QWidget>> deferred = std::exchange(paint_->deferred_, {});
        for (const QPointer<QWidget>& widget : deferred)
            if (auto* paintable = dynamic_cast<TDirectPaintable*>(widget.data()))
                paintable->AskForChanges();
    }
    if (!paint_)
        return;
    --paint_->batches_;
    paint_->Flush();
}

bool TDirectPaint::Defer(QWidget* widget) {
    if (batches_ == 0)
        return false;
    if (std::find(deferred_.begin(), deferred_.end(), widget) == deferred_.end())
        deferred_.emplace_back(widget);
    return true;
}

void TDirectPaint::Ask(QWidget* widget, const QRegion& region) {
    if (region.isEmpty())
        return;
    const auto same = std::find_if(asked_.begin(), asked_.end(),
                                   [widget](const Part& p) { return p.widget == widget; });
    if (same != asked_.end())
        same->region += region;
    else
        asked_.push_back({widget, region});
    // Below the events already posted, as Qt's own update requests are, so
    // that a flush coming with them comes first and takes this part along.
    if (!flushPosted_ && batches_ == 0) {
        flushPosted_ = true;
        QCoreApplication::postEvent(this, new QEvent(kFlushEvent), Qt::LowEventPriority);
    }
}

void TDirectPaint::Moved(const QRegion& region) {
    moved_ += region;
}

bool TDirectPaint::event(QEvent* event) {
    if (event->type() != kFlushEvent)
        return QObject::event(event);
    flushPosted_ = false;
    Flush();
    return true;
}

bool TDirectPaint::WindowTakesDirectPaint() const {
    const auto* window = static_cast<const QWidget*>(parent());
    QBackingStore* store = window->backingStore();
    const QWindow* handle = window->windowHandle();
    // A window resized and not yet repainted still has its image at the old
    // size; Qt resizes it in its own repaint.
    return store && handle && handle->isExposed() && window->isVisible() &&
           store->size() == window->size() && store->paintDevice();
}

void TDirectPaint::Flush() {
    if (asked_.empty() && moved_.isEmpty())
        return;
    auto* window = static_cast<QWidget*>(parent());
    const std::vector<Part> asked = std::exchange(asked_, {});
    const QRegion moved = std::exchange(moved_, {});
    const bool direct = WindowTakesDirectPaint();

    struct Job {
        QWidget* widget;
        TDirectPaintable* paintable;
        QRegion region;
        QPoint offset;
    };
    std::vector<Job> jobs;
    QRegion painted;
    for (const Part& part : asked) {
        QWidget* widget = part.widget;
        if (!widget)
            continue;
        auto* paintable = dynamic_cast<TDirectPaintable*>(widget);
        if (direct && paintable && widget->window() == window && widget->isVisible() &&
            widget->updatesEnabled() && paintable->CanPaintDirect()) {
            const QRegion region = part.region & widget->visibleRegion();
            if (!region.isEmpty()) {
                const QPoint offset = widget->mapTo(window, QPoint());
                jobs.push_back({widget, paintable, region, offset});
                painted += region.translated(offset);
            }
            continue;
        }
        // Painted now, as the flush would have, so that what was moved
        // reaches the window with its new ends.
        ++repaintedParts_;
        widget->repaint(part.region);
    }

    QBackingStore* store = window->backingStore();
    if (!jobs.empty()) {
        store->beginPaint(painted);
        {
            // One painter for the parts, each given a fresh state: starting
            // a painter cost more than most parts' painting.
            QPainter painter(store->paintDevice());
            for (const Job& job : jobs) {
                painter.save();
                // Set up as Qt sets up a widget's painter: text in the
                // widget's font and colour.
                painter.setFont(job.widget->font());
                painter.setPen(job.widget->palette().color(job.widget->foregroundRole()));
                painter.translate(job.offset);
                painter.setClipRegion(job.region);
                job.paintable->PaintDirect(painter, job.region);
                painter.restore();
            }
        }
        store->endPaint();
        directParts_ += static_cast<int>(jobs.size());
    }
    const QRegion flushed = painted + moved;
    if (!flushed.isEmpty() && store && window->windowHandle())
        store->flush(flushed, window->windowHandle());
}
