#include "support/window_pixels.h"

#include "paint/screencopy.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

xcb_connection_t* OwnConnection() {
    static xcb_connection_t* const connection = [] {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        return xcb_connection_has_error(c) ? nullptr : c;
    }();
    return connection;
}

// Waits until the X server has carried out every request the program sent:
// requests from two connections are carried out in no set order.
void WaitForTheProgramsRequests() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    std::free(xcb_get_input_focus_reply(x11->connection(), xcb_get_input_focus(x11->connection()),
                                        nullptr));
}

QImage FromXWindow(const QWidget& widget) {
    xcb_connection_t* c = OwnConnection();
    if (!c)
        return {};
    WaitForTheProgramsRequests();
    const QWidget* window = widget.window();
    const qreal scale = window->devicePixelRatioF();
    const QPoint at = widget.mapTo(window, QPoint()) * scale;
    const QSize size = widget.size() * scale;
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
        xcb_get_image_reply(
            c,
            xcb_get_image(
                c, XCB_IMAGE_FORMAT_Z_PIXMAP, static_cast<xcb_drawable_t>(window->winId()),
                static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y()),
                static_cast<uint16_t>(size.width()), static_cast<uint16_t>(size.height()), ~0u),
            nullptr),
        &std::free);
    // 24 bits deep, 32 a pixel: the X servers the tests start.
    if (!reply || reply->depth != 24 ||
        xcb_get_image_data_length(reply.get()) != size.width() * size.height() * 4)
        return {};
    QImage image(size, QImage::Format_RGB32);
    std::memcpy(image.bits(), xcb_get_image_data(reply.get()), image.sizeInBytes());
    return image;
}

} // namespace

QImage WindowPixels(const QWidget& widget) {
    // As a grab of the widget gives.
    if (widget.size().isEmpty())
        return {};
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return FromXWindow(widget);
    const QWidget* window = widget.window();
    const QPoint at = widget.mapTo(window, QPoint());
    return window->screen()
        ->grabWindow(window->winId(), at.x(), at.y(), widget.width(), widget.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

namespace {

// Notes the exposure and the paint that come after it: a window hidden a
// moment ago still reads as exposed until the window system's news of the
// hiding arrives, so only what comes after the show tells that it is shown.
class ExposedAndPainted : public QObject {
public:
    bool exposed = false;
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose) {
            auto* window = qobject_cast<QWindow*>(watched);
            exposed = window && window->isExposed();
            painted = painted && exposed;
        } else if (event->type() == QEvent::Paint && exposed) {
            painted = true;
        }
        return false;
    }
};

} // namespace

bool ShowUntilExposed(QWidget& widget) {
    QWidget* window = widget.window();
    // Told of the window's visibility from its mapping on, as the program's
    // own window is, so that the lines are moved on screen where they can be.
    TScreenCopy* const screen = TScreenCopy::For(window);
    const auto exposedNow = [&] {
        return window->windowHandle() && window->windowHandle()->isExposed() &&
               (!screen || screen->WhollyVisible());
    };
    // Already on screen: show() changes nothing, and no exposure is to come.
    if (window->isVisible() && exposedNow()) {
        QCoreApplication::processEvents();
        return true;
    }
    window->winId(); // the window's handle, to watch before it is shown
    // Hidden a moment ago, it reads as exposed until the news of the hiding
    // has come: that news, once it comes after the show, would undo it.
    const QDeadlineTimer hiding(5000);
    while (!window->isVisible() && window->windowHandle()->isExposed() && !hiding.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ExposedAndPainted seen;
    window->windowHandle()->installEventFilter(&seen);
    window->installEventFilter(&seen);
    window->show();
    const QDeadlineTimer deadline(10000);
    while (!(seen.exposed && seen.painted && exposedNow()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    window->removeEventFilter(&seen);
    window->windowHandle()->removeEventFilter(&seen);
    QCoreApplication::processEvents();
    return seen.exposed && seen.painted && exposedNow();
}

bool HideUntilUnexposed(QWidget& widget) {
    QWidget* window = widget.window();
    window->hide();
    const QDeadlineTimer deadline(10000);
    while (window->windowHandle() && window->windowHandle()->isExposed() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
    return !window->windowHandle() || !window->windowHandle()->isExposed();
}

TCoveringWindow::TCoveringWindow(const QRect& screenRect) {
    xcb_connection_t* c = OwnConnection();
    if (!c || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    window_ = xcb_generate_id(c);
    const uint32_t values[] = {screen->black_pixel, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, screen->root,
                      static_cast<int16_t>(screenRect.x()), static_cast<int16_t>(screenRect.y()),
                      static_cast<uint16_t>(screenRect.width()),
                      static_cast<uint16_t>(screenRect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, window_);
    xcb_flush(c);
}

TCoveringWindow::~TCoveringWindow() {
    xcb_connection_t* c = OwnConnection();
    if (!c || !window_)
        return;
    xcb_destroy_window(c, window_);
    xcb_flush(c);
}
