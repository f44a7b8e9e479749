#include "platform/x11.h"

#include <QDeadlineTimer>
#include <QWidget>

#include <algorithm>
#include <poll.h>
#include <sys/socket.h>

void WidenX11SendBuffer() {
    xcb_connection_t* const c = X11Connection();
    if (!c)
        return;
    // What the kernel counts for a few writes of xcb's 16 KiB runs to several
    // times their size: the default buffer blocked a 1900 x 1100 tick after
    // about 50 KB.
    const int bytes = 1 << 20;
    // A refusal leaves the default, which only costs a wake-up.
    setsockopt(xcb_get_file_descriptor(c), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

xcb_atom_t InternAtom(xcb_connection_t* c, const char* name) {
    XReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(qstrlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::vector<xcb_atom_t> InternAtoms(xcb_connection_t* c, std::initializer_list<const char*> names) {
    std::vector<xcb_intern_atom_cookie_t> cookies;
    cookies.reserve(names.size());
    for (const char* name : names)
        cookies.push_back(xcb_intern_atom(c, 0, static_cast<uint16_t>(qstrlen(name)), name));
    std::vector<xcb_atom_t> atoms;
    atoms.reserve(names.size());
    for (const xcb_intern_atom_cookie_t cookie : cookies) {
        XReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr));
        atoms.push_back(reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE});
    }
    return atoms;
}

xcb_window_t RootOf(xcb_connection_t* c, xcb_window_t w) {
    XReply<xcb_get_geometry_reply_t> reply(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
    return reply ? reply->root : xcb_window_t{XCB_WINDOW_NONE};
}

void SendToWindowManager(xcb_connection_t* c, xcb_window_t root, xcb_window_t window,
                         xcb_atom_t type, const std::array<uint32_t, 5>& data) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    std::copy(data.begin(), data.end(), message.data.data32);
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
}

void EditNetWmStateBeforeMap(xcb_connection_t* c, xcb_window_t window,
                             const std::vector<xcb_atom_t>& add,
                             const std::vector<xcb_atom_t>& remove) {
    const xcb_atom_t netWmState = InternAtom(c, "_NET_WM_STATE");
    std::vector<xcb_atom_t> atoms;
    XReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, netWmState, XCB_ATOM_ATOM, 0, 1024), nullptr));
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        atoms.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
    }
    for (const xcb_atom_t a : remove)
        atoms.erase(std::remove(atoms.begin(), atoms.end(), a), atoms.end());
    for (const xcb_atom_t a : add)
        if (std::find(atoms.begin(), atoms.end(), a) == atoms.end())
            atoms.push_back(a);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, netWmState, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(atoms.size()), atoms.data());
    xcb_flush(c);
}

void SetMotifHints(xcb_connection_t* c, xcb_window_t window, uint32_t functions,
                   uint32_t decorations) {
    constexpr uint32_t kFunctionsGiven = 1u << 0, kDecorationsGiven = 1u << 1;
    // flags, functions, decorations, input mode, status
    const uint32_t hints[5] = {kFunctionsGiven | kDecorationsGiven, functions, decorations, 0, 0};
    const xcb_atom_t motif = InternAtom(c, "_MOTIF_WM_HINTS");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, motif, motif, 32, 5, hints);
    xcb_flush(c);
}

namespace {

bool Supported(xcb_connection_t* c, xcb_window_t root, xcb_atom_t feature) {
    XReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, InternAtom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 4096),
        nullptr));
    if (!reply || reply->format != 32)
        return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int n = xcb_get_property_value_length(reply.get()) / 4;
    return std::find(atoms, atoms + n, feature) != atoms + n;
}

struct Disconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

} // namespace

std::optional<QMargins> FrameExtentsOf(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply) != 16)
        return std::nullopt;
    const auto* v = static_cast<const uint32_t*>(
        xcb_get_property_value(const_cast<xcb_get_property_reply_t*>(reply)));
    // left, right, top, bottom; a frame wider than any screen is no answer.
    for (int i = 0; i < 4; ++i)
        if (v[i] > 4096)
            return std::nullopt;
    return QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                    static_cast<int>(v[3]));
}

std::optional<QMargins> ReadFrameExtents(xcb_connection_t* c, xcb_window_t w) {
    XReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, InternAtom(c, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, 4),
        nullptr));
    return FrameExtentsOf(reply.get());
}

namespace {

// The property change a native event of Qt's is, or null.
const xcb_property_notify_event_t* PropertyNotify(const QByteArray& eventType, void* message) {
    if (eventType != "xcb_generic_event_t")
        return nullptr;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return nullptr;
    return reinterpret_cast<const xcb_property_notify_event_t*>(event);
}

} // namespace

std::optional<QMargins> FrameExtentsChange(const QByteArray& eventType, void* message,
                                           const QWidget& window) {
    const xcb_property_notify_event_t* notify = PropertyNotify(eventType, message);
    if (!notify || !window.internalWinId())
        return std::nullopt;
    xcb_connection_t* const c = X11Connection();
    const auto w = static_cast<xcb_window_t>(window.internalWinId());
    if (!c || notify->window != w || notify->state != XCB_PROPERTY_NEW_VALUE ||
        notify->atom != InternAtom(c, "_NET_FRAME_EXTENTS"))
        return std::nullopt;
    return ReadFrameExtents(c, w);
}

std::optional<xcb_window_t> ActiveWindowChange(const QByteArray& eventType, void* message) {
    const xcb_property_notify_event_t* notify = PropertyNotify(eventType, message);
    xcb_connection_t* const c = X11Connection();
    if (!notify || !c)
        return std::nullopt;
    const xcb_atom_t active = InternAtom(c, "_NET_ACTIVE_WINDOW");
    if (notify->atom != active)
        return std::nullopt;
    XReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, notify->window, active, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 4)
        return xcb_window_t{XCB_WINDOW_NONE};
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

std::optional<QMargins> FrameExtentsBeforeMap(const QWidget& window, int timeoutMs) {
    xcb_connection_t* const qtConnection = X11Connection();
    if (!qtConnection || !window.internalWinId())
        return std::nullopt;
    const auto w = static_cast<xcb_window_t>(window.internalWinId());
    const QDeadlineTimer deadline(timeoutMs);

    // Qt's connection hands every event to Qt's own reader, so the answer is
    // awaited on a connection of our own: the property change is selected
    // there, and the wait sleeps in poll() until it comes or time is up.
    std::unique_ptr<xcb_connection_t, Disconnect> own(xcb_connect(nullptr, nullptr));
    xcb_connection_t* const c = own.get();
    if (xcb_connection_has_error(c))
        return std::nullopt;
    const auto atoms = InternAtoms(c, {"_NET_REQUEST_FRAME_EXTENTS", "_NET_FRAME_EXTENTS"});
    const xcb_atom_t request = atoms[0], extents = atoms[1];
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &mask);
    // A round trip after the selection: it holds before anyone answers.
    const xcb_window_t root = RootOf(c, w);
    if (root == XCB_WINDOW_NONE || !Supported(c, root, request))
        return std::nullopt;
    // Asked on Qt's connection, after everything Qt has said about the window
    // so far (a fixed size changes the frame), so the answer fits it.
    SendToWindowManager(qtConnection, root, w, request, {0, 0, 0, 0, 0});

    pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
    for (;;) {
        while (XReply<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
            if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                continue;
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            if (notify->window == w && notify->atom == extents)
                return ReadFrameExtents(c, w);
        }
        if (xcb_connection_has_error(c))
            return std::nullopt;
        const auto left = deadline.remainingTime();
        if (left <= 0 || poll(&pfd, 1, static_cast<int>(left)) <= 0)
            return std::nullopt;
    }
}

void MakeMoveAndCloseOnlyBeforeMap(const QWidget& window) {
    xcb_connection_t* const c = X11Connection();
    if (!c || !window.internalWinId())
        return;
    const auto w = static_cast<xcb_window_t>(window.internalWinId());
    SetMotifHints(c, w, kMwmMove | kMwmClose, kMwmBorder | kMwmTitle | kMwmMenu);
    const auto states = InternAtoms(c, {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
    EditNetWmStateBeforeMap(c, w, states);
}
