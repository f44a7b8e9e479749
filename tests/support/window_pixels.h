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
