#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <memory>
#include <optional>

class QByteArray;
class QWidget;

// What the window manager keeps for a tool window on X11, and what it did to
// it: the stay-on-top and skip-taskbar states, the Motif hints, the window's
// rectangle as the X server has it, and undoing what the window manager may
// do to a window that has no task-bar button.
//
// The frame keeps its states itself and hands them in; this side only talks
// to X. Every call is a no-op (or answers "none") until the window has its
// native window, and always when Qt does not run on X11, the offscreen
// platform of the widget tests among them. The atoms and the root are asked
// for once, on the first call that needs them.
class TToolWindowX11 {
public:
    explicit TToolWindowX11(QWidget& window);
    ~TToolWindowX11();
    TToolWindowX11(const TToolWindowX11&) = delete;
    TToolWindowX11& operator=(const TToolWindowX11&) = delete;

    // Whether the window has been through the X server yet. Until then Qt's
    // own rectangle is the only one there is.
    bool Connected() const { return x_ != nullptr; }
    // The frame the window manager says it puts around the window, in the
    // device-independent pixels of the window's screen.
    QMargins Frame() const;
    // Where X last put the window's top-left corner inside that frame, in the
    // screen's pixels.
    std::optional<QPoint> Origin() const;

    // _NET_WM_STATE of a window not managed yet, where the window manager
    // reads it when it takes the window on.
    void WriteWmStateProperty(bool onTop, bool skipTaskbar);
    // The window manager offers moving and closing, and sizing when
    // `sizable`; it draws nothing around the window.
    void WriteMotifHints(bool sizable);
    // Asks the window manager of a managed window for the top layer, or out of it.
    void SendStayOnTop(bool onTop);
    void SendSkipTaskbar();
    // Tells a window manager that has just taken the window on once more what
    // it must keep, in case it ignored or rewrote the property at mapping.
    void SyncWmStates(bool onTop, bool skipTaskbar);

    // The outer rectangle, frame included, in device-independent pixels, read
    // from X with the frame and the origin; nothing for a hidden window, when
    // X does not answer, or while the window is maximised or full screen.
    std::optional<QRect> ReadRectangleFromServer();
    // Takes an iconified, maximised or full-screen window back to normal;
    // whether it was any of those.
    bool UndoIconicOrMaximized();
    // Whether the window manager has the shown window on top now, when that
    // changed since it was last read; nothing on the first read.
    std::optional<bool> ReadStayOnTopChange();
    // Asks the window manager for the focus as a pager asks for a window the
    // user picked there.
    void RequestActivation();

    // What an event handed to the window's native event handler means to it.
    enum class Change { None, Rectangle, States };
    Change NativeEvent(const QByteArray& eventType, const void* message) const;

private:
    struct X11State;

    X11State* X11();
    void SendWmState(bool add, uint32_t first, uint32_t second); // atoms

    QWidget& window_;
    std::unique_ptr<X11State> x_;
};
