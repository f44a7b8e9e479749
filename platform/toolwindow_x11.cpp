#include "platform/toolwindow_x11.h"

#include "platform/x11.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace {

// Device pixels, as X has them, to Qt's device-independent pixels, the way
// Qt converts: each screen keeps its top-left corner where X has it and is
// scaled from there by its own factor.
QScreen* ScreenAtDevicePoint(QPoint p, QScreen* fallback) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        const QRect g = screen->geometry();
        if (QRect(g.topLeft(), g.size() * screen->devicePixelRatio()).contains(p))
            return screen;
    }
    return fallback ? fallback : QGuiApplication::primaryScreen();
}

QRect FromDevicePixels(const QRect& device, QScreen* screen) {
    if (!screen)
        return device;
    const qreal factor = screen->devicePixelRatio();
    const QPoint origin = screen->geometry().topLeft();
    return {origin + (device.topLeft() - origin) / factor, device.size() / factor};
}

QMargins FromDevicePixels(const QMargins& device, qreal factor) {
    return {qRound(device.left() / factor), qRound(device.top() / factor),
            qRound(device.right() / factor), qRound(device.bottom() / factor)};
}

enum : std::size_t {
    kNetWmState,
    kAbove,
    kStaysOnTop,
    kSkipTaskbar,
    kSkipPager,
    kMaximizedHorz,
    kMaximizedVert,
    kFullscreen,
    kBelow,
    kFrameExtents,
    kWmState,
    kAtomCount
};

constexpr uint32_t kIconicState = 3; // WM_STATE: iconified

} // namespace

// What the window keeps of the X server: its atoms and root, asked for once,
// and the frame the window manager says it puts around the window.
struct TToolWindowX11::X11State {
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_window_t root = XCB_WINDOW_NONE;
    std::array<xcb_atom_t, kAtomCount> atoms{};
    QMargins frame;               // device pixels
    std::optional<QPoint> origin; // of the window inside the frame, device pixels
    // Whether _NET_WM_STATE had the window on top when last looked at; not
    // looked at before the window manager has the window.
    std::optional<bool> seenOnTop;
};

TToolWindowX11::TToolWindowX11(QWidget& window) : window_(window) {}

TToolWindowX11::~TToolWindowX11() = default;

TToolWindowX11::X11State* TToolWindowX11::X11() {
    if (!window_.testAttribute(Qt::WA_WState_Created))
        return nullptr;
    if (!x_) {
        xcb_connection_t* const c = X11Connection();
        if (!c)
            return nullptr;
        auto state = std::make_unique<X11State>();
        state->connection = c;
        state->window = static_cast<xcb_window_t>(window_.winId());
        state->root = RootOf(c, state->window);
        const auto atoms =
            InternAtoms(c, {"_NET_WM_STATE", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STAYS_ON_TOP",
                            "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
                            "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_MAXIMIZED_VERT",
                            "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_BELOW", "_NET_FRAME_EXTENTS",
                            "WM_STATE"});
        std::copy(atoms.begin(), atoms.end(), state->atoms.begin());
        x_ = std::move(state);
    }
    // Qt makes a new X window for some changes of flags.
    x_->window = static_cast<xcb_window_t>(window_.winId());
    return x_.get();
}

QMargins TToolWindowX11::Frame() const {
    if (!x_ || !window_.screen())
        return {};
    return FromDevicePixels(x_->frame, window_.screen()->devicePixelRatio());
}

std::optional<QPoint> TToolWindowX11::Origin() const {
    return x_ ? x_->origin : std::nullopt;
}

std::optional<QRect> TToolWindowX11::ReadRectangleFromServer() {
    // A hidden or closed window keeps the rectangle it last had on screen:
    // the window manager moves and reparents a window it lets go of.
    X11State* const x = window_.isVisible() ? X11() : nullptr;
    if (!x)
        return std::nullopt;
    xcb_connection_t* const c = x->connection;
    const xcb_window_t w = x->window;
    // One round trip for all four answers.
    const auto origin = xcb_translate_coordinates(c, w, x->root, 0, 0);
    const auto geometry = xcb_get_geometry(c, w);
    const auto extents =
        xcb_get_property(c, 0, w, x->atoms[kFrameExtents], XCB_ATOM_CARDINAL, 0, 4);
    const auto states = xcb_get_property(c, 0, w, x->atoms[kNetWmState], XCB_ATOM_ATOM, 0, 1024);
    XReply<xcb_translate_coordinates_reply_t> o(
        xcb_translate_coordinates_reply(c, origin, nullptr));
    XReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, geometry, nullptr));
    XReply<xcb_get_property_reply_t> e(xcb_get_property_reply(c, extents, nullptr));
    XReply<xcb_get_property_reply_t> s(xcb_get_property_reply(c, states, nullptr));
    if (!o || !g)
        return std::nullopt;
    if (s && s->format == 32) {
        // A maximised or full-screen rectangle is not the window's own; it is
        // undone as soon as the state is seen.
        const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(s.get()));
        const auto* end = data + xcb_get_property_value_length(s.get()) / 4;
        for (const std::size_t a : {kMaximizedHorz, kMaximizedVert, kFullscreen})
            if (std::find(data, end, x->atoms[a]) != end)
                return std::nullopt;
    }
    x->frame = FrameExtentsOf(e.get()).value_or(QMargins());
    x->origin = QPoint(o->dst_x, o->dst_y);
    const QRect device = QRect(o->dst_x, o->dst_y, g->width, g->height).marginsAdded(x->frame);
    return FromDevicePixels(device, ScreenAtDevicePoint(device.topLeft(), window_.screen()));
}

bool TToolWindowX11::UndoIconicOrMaximized() {
    // The program has no task-bar button: iconified it could not be brought
    // back, and maximised it would cover the screen above every other window.
    X11State* const x = window_.isVisible() ? X11() : nullptr;
    if (!x)
        return false;
    xcb_connection_t* const c = x->connection;
    const auto wmStateCookie =
        xcb_get_property(c, 0, x->window, x->atoms[kWmState], x->atoms[kWmState], 0, 2);
    const auto netCookie =
        xcb_get_property(c, 0, x->window, x->atoms[kNetWmState], XCB_ATOM_ATOM, 0, 1024);
    XReply<xcb_get_property_reply_t> wmState(xcb_get_property_reply(c, wmStateCookie, nullptr));
    XReply<xcb_get_property_reply_t> net(xcb_get_property_reply(c, netCookie, nullptr));
    const bool iconic =
        wmState && wmState->format == 32 && xcb_get_property_value_length(wmState.get()) >= 4 &&
        *static_cast<const uint32_t*>(xcb_get_property_value(wmState.get())) == kIconicState;
    bool maximized = false, fullscreen = false;
    if (net && net->format == 32) {
        const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(net.get()));
        const auto* end = data + xcb_get_property_value_length(net.get()) / 4;
        const auto has = [&](std::size_t a) { return std::find(data, end, x->atoms[a]) != end; };
        maximized = has(kMaximizedHorz) || has(kMaximizedVert);
        fullscreen = has(kFullscreen);
    }
    if (!iconic && !maximized && !fullscreen)
        return false;
    if (maximized)
        SendWmState(false, x->atoms[kMaximizedHorz], x->atoms[kMaximizedVert]);
    if (fullscreen)
        SendWmState(false, x->atoms[kFullscreen], XCB_ATOM_NONE);
    if (iconic)
        xcb_map_window(c, x->window); // an iconified window mapped again is normal again
    xcb_flush(c);
    return true;
}

void TToolWindowX11::RequestActivation() {
    X11State* const x = X11();
    if (!x || x->root == XCB_WINDOW_NONE)
        return;
    // Qt asks as an application, which window managers that keep programs
    // from taking the focus may refuse; the user asked for this window, as
    // from a pager (source 2).
    SendToWindowManager(x->connection, x->root, x->window,
                        InternAtom(x->connection, "_NET_ACTIVE_WINDOW"),
                        {2u, XCB_CURRENT_TIME, 0u, 0u, 0u});
    xcb_flush(x->connection);
}

std::optional<bool> TToolWindowX11::ReadStayOnTopChange() {
    X11State* const x = window_.isVisible() ? X11() : nullptr;
    if (!x)
        return std::nullopt;
    xcb_connection_t* const c = x->connection;
    XReply<xcb_get_property_reply_t> net(xcb_get_property_reply(
        c, xcb_get_property(c, 0, x->window, x->atoms[kNetWmState], XCB_ATOM_ATOM, 0, 1024),
        nullptr));
    if (!net || net->format != 32)
        return std::nullopt;
    const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(net.get()));
    const auto* end = data + xcb_get_property_value_length(net.get()) / 4;
    const auto has = [&](std::size_t a) { return std::find(data, end, x->atoms[a]) != end; };
    const bool onTop = has(kAbove) && !has(kBelow);
    const std::optional<bool> before = std::exchange(x->seenOnTop, onTop);
    if (!before || *before == onTop)
        return std::nullopt;
    return onTop;
}

void TToolWindowX11::WriteWmStateProperty(bool onTop, bool skipTaskbar) {
    X11State* const x = X11();
    if (!x)
        return;
    const auto& a = x->atoms;
    std::vector<xcb_atom_t> on, off;
    (onTop ? on : off).assign({a[kAbove], a[kStaysOnTop]});
    if (skipTaskbar)
        on.insert(on.end(), {a[kSkipTaskbar], a[kSkipPager]});
    EditNetWmStateBeforeMap(x->connection, x->window, on, off);
}

void TToolWindowX11::WriteMotifHints(bool sizable) {
    X11State* const x = X11();
    if (!x)
        return;
    // Move and close, and resize while there is a frame to size by; never
    // minimise or maximise: without a task-bar button a minimised window
    // could not be found again. Nothing drawn: the frame is our own.
    uint32_t functions = kMwmMove | kMwmClose;
    if (sizable)
        functions |= kMwmResize;
    SetMotifHints(x->connection, x->window, functions, 0);
}

void TToolWindowX11::SendStayOnTop(bool onTop) {
    X11State* const x = X11();
    if (!x)
        return;
    SendWmState(onTop, x->atoms[kAbove], x->atoms[kStaysOnTop]);
    if (onTop) // out of the layer below others, where one may have put it
        SendWmState(false, x->atoms[kBelow], XCB_ATOM_NONE);
}

void TToolWindowX11::SendSkipTaskbar() {
    X11State* const x = X11();
    if (!x)
        return;
    SendWmState(true, x->atoms[kSkipTaskbar], x->atoms[kSkipPager]);
}

void TToolWindowX11::SendWmState(bool add, uint32_t first, uint32_t second) {
    X11State* const x = X11();
    if (!x || x->root == XCB_WINDOW_NONE)
        return;
    // _NET_WM_STATE_REMOVE 0, _ADD 1; the last 1 says a normal application asks.
    SendToWindowManager(x->connection, x->root, x->window, x->atoms[kNetWmState],
                        {add ? 1u : 0u, first, second, 1u, 0u});
}

void TToolWindowX11::SyncWmStates(bool onTop, bool skipTaskbar) {
    X11State* const x = X11();
    if (!x)
        return;
    SendWmState(onTop, x->atoms[kAbove], x->atoms[kStaysOnTop]);
    if (skipTaskbar)
        SendWmState(true, x->atoms[kSkipTaskbar], x->atoms[kSkipPager]);
}

TToolWindowX11::Change TToolWindowX11::NativeEvent(const QByteArray& eventType,
                                                   const void* message) const {
    if (!x_ || eventType != "xcb_generic_event_t")
        return Change::None;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const xcb_window_t self = x_->window;
    switch (event->response_type & 0x7f) {
    case XCB_CONFIGURE_NOTIFY:
        if (reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window == self)
            return Change::Rectangle;
        break;
    case XCB_MAP_NOTIFY:
        if (reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == self)
            return Change::Rectangle;
        break;
    case XCB_PROPERTY_NOTIFY: {
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notify->window != self)
            break;
        if (notify->atom == x_->atoms[kFrameExtents])
            return Change::Rectangle;
        if (notify->atom == x_->atoms[kWmState] || notify->atom == x_->atoms[kNetWmState])
            return Change::States;
        break;
    }
    default:
        break;
    }
    return Change::None;
}
