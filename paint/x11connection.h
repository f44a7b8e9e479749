#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

// Qt's connection to the X server, or null when Qt does not run on X11 (the
// offscreen platform of the widget tests among others).
xcb_connection_t* X11Connection();

struct X11Free {
    void operator()(void* p) const { std::free(p); }
};
// An xcb reply, freed with the reply's own allocator.
template <class T> using XReply = std::unique_ptr<T, X11Free>;
