#pragma once

#include <QMargins>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>

class QWidget;

// The few X11 calls the window code makes itself. Every one is a no-op (or
// answers "none") on platforms other than xcb, the offscreen platform of the
// widget tests among them.

// Qt's connection to the X server, or null when Qt does not run on X11.
xcb_connection_t* X11Connection();

struct X11Free {
    void operator()(void* p) const { std::free(p); }
};
// An xcb reply, freed with the reply's own allocator.
template <class T> using XReply = std::unique_ptr<T, X11Free>;

xcb_atom_t InternAtom(xcb_connection_t* c, const char* name);
xcb_window_t RootOf(xcb_connection_t* c, xcb_window_t w);

// The frame the window manager will put around `window`, asked for before
// the window is mapped (_NET_REQUEST_FRAME_EXTENTS). Waits for the answer at
// most `timeoutMs`; nothing when the window manager does not offer the
// request, does not answer in time, or the window has no X window yet.
std::optional<QMargins> FrameExtentsBeforeMap(const QWidget& window, int timeoutMs);
