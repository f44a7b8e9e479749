#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>

#include <cstdint>

class QPoint;
class QRegion;
class QWidget;
struct xcb_connection_t;

// Pixels of a shown window moved on the screen itself, inside the X server:
// one copy, where moving them in the window's image and then handing that
// to the window takes two. Only where the window is wholly on screen, with
// nothing over it, is every pixel to be moved there to be read (without a
// compositing manager the X server keeps no covered pixels); the X server
// tells whenever that changes, from the moment the window is mapped.
class TScreenCopy : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    ~TScreenCopy() override;

    // The one of `window` (a top-level widget), made the first time it is
    // asked for, or null where Qt does not run on X11. Asked for before the
    // window is first shown, it knows the window's visibility from then on;
    // asked for later, not until the visibility next changes.
    static TScreenCopy* For(QWidget* window);

    // Whether the X server last told that the window is wholly visible.
    bool WhollyVisible() const { return whollyVisible_; }
    // Whether Move can move pixels now: wholly visible, and a window whose
    // device pixel ratio is whole, so that its rectangles fall on pixels.
    bool CanMove() const;

    // Moves the pixels of `source` (the window's coordinates) by `delta` on
    // screen, each of its rectangles in turn. `source` comes in rows, left to
    // right, so in a move to the left each rectangle is read before the one
    // to its right lands on it. Where CanMove() says no, nothing is moved,
    // and false is returned. The requests go out with the next flush of Qt's
    // connection.
    bool Move(const QRegion& source, QPoint delta);
    // Sends what was asked of the X server so far.
    void Send();

    // Asks the X server again to tell the window's visibility: Qt rewrites
    // the window's event mask whenever it sets the window's flags, and a new
    // X window is made for some changes.
    void Watch();

signals:
    // The window stopped being wholly visible: what was moved just before the
    // news came may have been read where another window lay.
    void Covered();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    TScreenCopy(QWidget* window, xcb_connection_t* connection);
    void SetWhollyVisible(bool visible);

    QPointer<QWidget> window_;
    xcb_connection_t* connection_;
    std::uint32_t watched_ = 0; // the X window asked about
    std::uint32_t gc_ = 0;
    bool whollyVisible_ = false;
};
