#include "paint/screencopy.h"

#include "paint/x11connection.h"

#include <QCoreApplication>
#include <QEvent>
#include <QRegion>
#include <QWidget>
#include <xcb/xcb.h>

#include <cmath>

TScreenCopy* TScreenCopy::For(QWidget* window) {
    window = window->window();
    if (auto* found = window->findChild<TScreenCopy*>(QString(), Qt::FindDirectChildrenOnly))
        return found;
    xcb_connection_t* const c = X11Connection();
    if (!c)
        return nullptr;
    return new TScreenCopy(window, c);
}

TScreenCopy::TScreenCopy(QWidget* window, xcb_connection_t* connection)
    : QObject(window), window_(window), connection_(connection) {
    window->installEventFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(this);
    if (window->testAttribute(Qt::WA_WState_Created))
        Watch();
}

TScreenCopy::~TScreenCopy() {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    if (gc_)
        xcb_free_gc(connection_, gc_);
}

void TScreenCopy::Watch() {
    if (!window_ || !window_->testAttribute(Qt::WA_WState_Created))
        return;
    const auto w = static_cast<xcb_window_t>(window_->winId());
    if (w != watched_) {
        // A new X window: nothing is known of it until the X server tells.
        SetWhollyVisible(false);
        if (gc_)
            xcb_free_gc(connection_, gc_);
        // No exposure events: they would wake the program after every move,
        // and the visibility events say the same once, when it changes.
        gc_ = xcb_generate_id(connection_);
        const uint32_t noExposures = 0;
        xcb_create_gc(connection_, gc_, w, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
        watched_ = w;
    }
    // Added to the events Qt asked for, which only the X server knows now.
    const XReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, w), nullptr));
    if (!attributes || (attributes->your_event_mask & XCB_EVENT_MASK_VISIBILITY_CHANGE))
        return;
    const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
    xcb_change_window_attributes(connection_, w, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
}

void TScreenCopy::SetWhollyVisible(bool visible) {
    const bool was = whollyVisible_;
    whollyVisible_ = visible;
    if (was && !visible)
        emit Covered();
}

bool TScreenCopy::CanMove() const {
    // internalWinId(): asking for winId() would make a window not yet made.
    if (!window_ || !whollyVisible_ ||
        static_cast<xcb_window_t>(window_->internalWinId()) != watched_)
        return false;
    const qreal ratio = window_->devicePixelRatioF();
    return ratio == std::floor(ratio);
}

bool TScreenCopy::Move(const QRegion& source, QPoint delta) {
    if (!CanMove())
        return false;
    const int k = static_cast<int>(window_->devicePixelRatioF());
    const QPoint by = delta * k;
    for (const QRect& r : source) {
        const QRect from(r.topLeft() * k, r.size() * k);
        xcb_copy_area(connection_, watched_, watched_, gc_, static_cast<int16_t>(from.x()),
                      static_cast<int16_t>(from.y()), static_cast<int16_t>(from.x() + by.x()),
                      static_cast<int16_t>(from.y() + by.y()), static_cast<uint16_t>(from.width()),
                      static_cast<uint16_t>(from.height()));
    }
    return true;
}

void TScreenCopy::Send() {
    xcb_flush(connection_);
}

bool TScreenCopy::eventFilter(QObject* watched, QEvent* event) {
    // Shown: the X window exists and is not mapped yet, so the X server tells
    // the visibility it has once mapped.
    if (watched == window_ &&
        (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange))
        Watch();
    return QObject::eventFilter(watched, event);
}

bool TScreenCopy::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (watched_ == 0 || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
    case XCB_VISIBILITY_NOTIFY: {
        const auto* notify = reinterpret_cast<const xcb_visibility_notify_event_t*>(event);
        if (notify->window == watched_)
            SetWhollyVisible(notify->state == XCB_VISIBILITY_UNOBSCURED);
        break;
    }
    case XCB_UNMAP_NOTIFY:
        // Mapped again, the X server tells the visibility anew.
        if (reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window == watched_)
            SetWhollyVisible(false);
        break;
    case XCB_DESTROY_NOTIFY:
        if (reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == watched_)
            SetWhollyVisible(false);
        break;
    default:
        break;
    }
    return false;
}
