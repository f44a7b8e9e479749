#include "paint/directpaint.h"

#include "paint/screencopy.h"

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

TDirectPaint::TDirectPaint(QWidget* window) : QObject(window), screen_(TScreenCopy::For(window)) {
    // Pixels moved on screen just before the window was covered may have been
    // read where the other window lay: painted again, and the image with them.
    if (screen_)
        connect(screen_, &TScreenCopy::Covered, this, &TDirectPaint::CatchUpImage);
}

TDirectPaint& TDirectPaint::For(QWidget* widget) {
    QWidget* window = widget->window();
    auto* found = window->findChild<TDirectPaint*>(QString(), Qt::FindDirectChildrenOnly);
    return found ? *found : *new TDirectPaint(window);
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

bool TDirectPaint::MoveDrawn(QWidget* widget, const QRegion& source, int dx) {
    auto* window = static_cast<QWidget*>(parent());
    QBackingStore* store = window->backingStore();
    if (!store || !widget->isVisible() || source.isEmpty())
        return false;
    const QPoint offset = widget->mapTo(window, QPoint());
    const QRegion from = source.translated(offset);
    if (screen_ && screen_->CanMove() && WindowTakesDirectPaint()) {
        QWindow* handle = window->windowHandle();
        if (exposeWatched_ != handle) {
            // An exposed part is handed over from the image, without a repaint.
            handle->installEventFilter(this);
            exposeWatched_ = handle;
        }
        pendingScreenMoves_.push_back({from, QPoint(dx, 0)});
        const QRect shown(offset, widget->size());
        behind_ |= from.boundingRect().translated(dx, 0) & shown;
        behindWidget_ = widget;
        return true;
    }
    // Moved in the image, the pixels that lag behind would reach the window.
    if (behind_.intersects(from.boundingRect()))
        return false;
    // Qt's own scroll of a widget moves one rectangle (and the X backing
    // store does it twice: in the window's image, then from there to the
    // window); a moving line covers a fraction of it. Each rectangle is
    // moved on its own, top to bottom and left to right, so a rectangle is
    // read before one to its left is written over it. (Handed a region, the
    // offscreen backing store would move its bounding rectangle, which would
    // hide a piece missing from the region from the tests.)
    for (const QRect& r : from)
        if (!store->scroll(r, dx, 0))
            return false;
    if (counters_)
        ++counters_->imageMoves;
    // Handed to the window with the repaint, so that the window never
    // shows the lines moved without their new ends.
    moved_ += from.translated(dx, 0);
    return true;
}

void TDirectPaint::CatchUpImage() {
    if (behind_.isEmpty() || !behindWidget_) {
        behind_ = QRect();
        return;
    }
    const QPoint offset = behindWidget_->mapTo(static_cast<QWidget*>(parent()), QPoint());
    QRegion region(behind_.translated(-offset));
    if (const auto* paintable = dynamic_cast<const TDirectPaintable*>(behindWidget_.data()))
        region = paintable->RegionToPaint(region);
    Ask(behindWidget_, region);
    catchUpAsked_ = true;
}

bool TDirectPaint::eventFilter(QObject* watched, QEvent* event) {
    // Qt hands an exposed part to the window from the image as it is: the
    // image catches up first.
    if (watched == exposeWatched_ && event->type() == QEvent::Expose && !behind_.isEmpty()) {
        CatchUpImage();
        Flush();
    }
    return QObject::eventFilter(watched, event);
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
    if (asked_.empty() && moved_.isEmpty() && pendingScreenMoves_.empty())
        return;
    auto* window = static_cast<QWidget*>(parent());
    const std::vector<Part> asked = std::exchange(asked_, {});
    const QRegion moved = std::exchange(moved_, {});
    const std::vector<ScreenMove> screenMoves = std::exchange(pendingScreenMoves_, {});
    const bool catchUp = std::exchange(catchUpAsked_, false);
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
        if (counters_)
            ++counters_->repaintedParts;
        widget->repaint(part.region);
        // Hidden, nothing is painted: the image catches up when exposed.
        if (catchUp && widget->isVisible())
            painted += part.region.translated(widget->mapTo(window, QPoint()));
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
        if (counters_)
            counters_->directParts += static_cast<int>(jobs.size());
    }
    // The moves on screen first: what is painted goes over them.
    for (const ScreenMove& m : screenMoves)
        if (screen_ && screen_->Move(m.source, m.delta) && counters_)
            ++counters_->screenMoves;
    if (catchUp && QRegion(behind_).subtracted(painted).isEmpty())
        behind_ = QRect();
    const QRegion flushed = painted + moved;
    if (!flushed.isEmpty() && store && window->windowHandle())
        store->flush(flushed, window->windowHandle());
    if (!screenMoves.empty() && screen_)
        screen_->Send();
}
