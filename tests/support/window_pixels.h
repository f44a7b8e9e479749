#pragma once

#include <QImage>
#include <QWidget>

// What the widget's window shows on screen, cut to the widget. On an X
// server that is read back from the X window itself, through a connection
// of its own, as any other program reads it: it holds only what the program
// handed to the window system. Elsewhere (Qt's offscreen platform) it is the
// window's image.
QImage WindowPixels(const QWidget& widget);

// Shows the widget's window and waits, with a deadline, until the window
// system has exposed it and the first repaint is done; whether it was exposed.
bool ShowUntilExposed(QWidget& widget);
// Hides the widget's window and waits, with a deadline, until the window
// system's news of it has come and the window no longer reads as exposed;
// whether it came.
bool HideUntilUnexposed(QWidget& widget);

// A window of another program over `screenRect` of the screen (device
// pixels, the root window's coordinates) while it lives, such as a menu
// or a notification that opens over the window: mapped at once, and gone
// with it. Without a window manager in between, as the tests' own X server
// runs. Nothing on platforms other than xcb.
class TCoveringWindow {
public:
    explicit TCoveringWindow(const QRect& screenRect);
    ~TCoveringWindow();
    TCoveringWindow(const TCoveringWindow&) = delete;
    TCoveringWindow& operator=(const TCoveringWindow&) = delete;

private:
    unsigned window_ = 0;
};
