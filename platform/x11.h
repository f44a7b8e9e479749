#pragma once

#include "paint/x11connection.h"

#include <QMargins>

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

class QByteArray;
class QWidget;

// The few X11 calls the window code makes itself. Every one is a no-op (or
// answers "none") on platforms other than xcb, the offscreen platform of the
// widget tests among them.

// Lets the connection's socket hold a large window's repaint (a few hundred
// kilobytes, as the kernel counts them) while the X server is still reading
// it, so that the program does not wake a second time a tick to go on
// writing. The kernel keeps it within net.core.wmem_max.
void WidenX11SendBuffer();

xcb_atom_t InternAtom(xcb_connection_t* c, const char* name);
// Several atoms for one round trip, in the order of `names`.
std::vector<xcb_atom_t> InternAtoms(xcb_connection_t* c, std::initializer_list<const char*> names);
xcb_window_t RootOf(xcb_connection_t* c, xcb_window_t w);

// An EWMH request about `window` to the window manager: a client message of
// `type` sent to the root window, where the window manager listens.
void SendToWindowManager(xcb_connection_t* c, xcb_window_t root, xcb_window_t window,
                         xcb_atom_t type, const std::array<uint32_t, 5>& data);

// The property _NET_WM_STATE of a window not yet mapped, where the window
// manager reads it when it takes the window on: `add` put in, `remove` taken
// out, every other state kept.
void EditNetWmStateBeforeMap(xcb_connection_t* c, xcb_window_t window,
                             const std::vector<xcb_atom_t>& add,
                             const std::vector<xcb_atom_t>& remove = {});

// What the window manager may do with a window (Motif window-manager hints).
enum MwmFunction : uint32_t {
    kMwmResize = 1u << 1,
    kMwmMove = 1u << 2,
    kMwmMinimize = 1u << 3,
    kMwmMaximize = 1u << 4,
    kMwmClose = 1u << 5,
};
// What it draws around the window.
enum MwmDecoration : uint32_t {
    kMwmBorder = 1u << 1,
    kMwmTitle = 1u << 3,
    kMwmMenu = 1u << 4,
};
// Writes _MOTIF_WM_HINTS: the window manager offers only `functions` and
// draws only `decorations`. Qt writes its own whenever the window is made or
// its flags change, so this is called after each of those.
void SetMotifHints(xcb_connection_t* c, xcb_window_t window, uint32_t functions,
                   uint32_t decorations);

// _NET_FRAME_EXTENTS as margins, in device pixels: of a window, or out of a
// reply to a request for the property.
std::optional<QMargins> ReadFrameExtents(xcb_connection_t* c, xcb_window_t w);
std::optional<QMargins> FrameExtentsOf(const xcb_get_property_reply_t* reply);

// The frame the window manager will put around `window`, asked for before
// the window is mapped (_NET_REQUEST_FRAME_EXTENTS), in device pixels. Waits
// for the window manager's answer at most `timeoutMs`, sleeping until it
// comes; nothing when the window manager does not offer the request, does not
// answer in time, or the window has no X window yet.
std::optional<QMargins> FrameExtentsBeforeMap(const QWidget& window, int timeoutMs);

// The window's new _NET_FRAME_EXTENTS, in device pixels, when `message` (an
// event handed to a native event filter) says the window manager changed
// them; nothing for every other event.
std::optional<QMargins> FrameExtentsChange(const QByteArray& eventType, void* message,
                                           const QWidget& window);

// The window _NET_ACTIVE_WINDOW names now (none: 0), when `message` (an
// event handed to a native event filter) says the window manager changed it;
// nothing for every other event.
std::optional<xcb_window_t> ActiveWindowChange(const QByteArray& eventType, void* message);

// For a dialog about to be shown: the window manager offers moving and
// closing it, nothing else, and shows no task-bar button for it.
void MakeMoveAndCloseOnlyBeforeMap(const QWidget& window);
