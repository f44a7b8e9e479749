#pragma once

#include "platform/toolwindow_x11.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

class QPainter;

enum class TBorderStyle { bsSizeToolWin, bsNone };
enum class TFormStyle { fsNormal, fsStayOnTop };

// What a point of the window is, as a hit test names it.
enum THitTest {
    HTNOWHERE = 0,
    HTCLIENT = 1,
    HTCAPTION = 2,
    HTLEFT = 10,
    HTRIGHT = 11,
    HTTOP = 12,
    HTTOPLEFT = 13,
    HTTOPRIGHT = 14,
    HTBOTTOM = 15,
    HTBOTTOMLEFT = 16,
    HTBOTTOMRIGHT = 17,
    HTCLOSE = 20
};

// A small top-level tool window that draws its own caption and sizing frame.
//
// A window manager never hands the clicks on its own title bar or frame to the
// program, so the window is frameless to the window manager and every pixel of
// it is ours: a hit test (WMNCHitTest) names each point, and the mouse handling
// here turns the answer into moving, sizing and closing. The form's controls
// live in ClientArea(), which is transparent to the mouse so that every press
// reaches this window.
//
// On X11 the window also keeps its stay-on-top and skip-taskbar states itself,
// with EWMH messages (TToolWindowX11), because changing Qt's window flags on
// a shown window destroys and re-creates it.
class TToolWindow : public QWidget {
    Q_OBJECT
public:
    explicit TToolWindow(QWidget* parent = nullptr);
    ~TToolWindow() override;

    // The form's controls are children of this widget; it fills the window
    // inside the caption and the frame.
    QWidget* ClientArea() const { return client_; }

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);

    // Keeps the outer rectangle exactly: the client area grows when the
    // caption and frame go and shrinks when they come back. Nothing is rebuilt.
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle style);

    // Can be changed at any time; the window, its position and its contents
    // are kept.
    TFormStyle FormStyle() const { return formStyle_; }
    void SetFormStyle(TFormStyle style);

    // The screen rectangle of the whole window, frame included, in Qt's
    // device-independent pixels. On X11 it is the X server's: read from X
    // when the window is mapped and each time it is configured, so it holds
    // moves and sizes by the window manager too. A window that is hidden or
    // closed keeps the rectangle it last had on screen. Costs no round trip.
    QRect OuterRect() const;
    // Asks for this outer rectangle; a size below MinimumOuterSize() is
    // raised to it.
    void SetBounds(int left, int top, int width, int height);
    // The window's own top-left corner on the X screen, inside any frame the
    // window manager puts round it, in the screen's pixels: where X last put
    // it, or worked out from OuterRect() before that and off X.
    QPoint ScreenOrigin() const;
    int Left() const { return OuterRect().left(); }
    int Top() const { return OuterRect().top(); }
    int Width() const { return OuterRect().width(); }
    int Height() const { return OuterRect().height(); }

    // The smallest outer size for a border style: the frame, the caption and
    // its close box with the title bar; a few pixels to take hold of without.
    static QSize MinimumOuterSize(TBorderStyle style);

    // Kept with the window but never shown: the window shows no tooltips.
    QString Hint() const { return hint_; }
    void SetHint(const QString& hint) { hint_ = hint; }

    // Raises the window and asks the window manager for the focus, as a
    // pager or task bar asks for a window the user picked there.
    void BringToFront();

    // Keeps the window off the task bar and the pager. Can be called at any
    // time, as often as wanted.
    void HideTaskbarButton();

    // Frame metrics, in pixels.
    static constexpr int kFrameWidth = 4;
    static constexpr int kCaptionHeight = 16;
    static constexpr int kCloseBoxWidth = 13;
    static constexpr int kCloseBoxHeight = 11;

protected:
    // Names the part of the window under `localPos`. The default knows the
    // frame's edges and corners (only with a sizing frame), the close box and
    // the caption; everything else is the client area.
    virtual int WMNCHitTest(QPoint localPos);
    // A right press anywhere on the window, caption and frame included.
    virtual void WMNCRButtonDown() {}
    // A left double click anywhere on the window.
    virtual void WMNCLButtonDblClk() {}
    // The Applications key, pressed without Shift, Ctrl or Alt, or Shift+F10
    // without Ctrl or Alt.
    virtual void WMContextMenuKey() {}
    // Runs when the window is shown, activated and painted.
    virtual void FormPaint() {}
    // The window manager has put the window on top of others or taken it
    // off, and FormStyle() says so now.
    virtual void FormStyleChanged() {}

    // Screen position of the client area's top-left corner.
    QPoint ClientOrigin() const;
    // Where the close box is drawn, in window coordinates (empty without one).
    QRect CloseBoxRect() const;
    QRect CaptionRect() const;
    QMargins FrameMargins() const;

    bool event(QEvent* e) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void changeEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    enum class Track { None, Moving, Sizing, CloseBox };

    void LayoutClientArea();
    void DrawFrame(QPainter& p);
    void DrawCaption(QPainter& p);
    void DrawCloseBox(QPainter& p);
    void UpdateCursor(int hit);
    QRect SizedRect(QPoint travel) const;
    void KeepBaseSizeWithTheWindow();
    // What to do when the window manager has changed the window's states.
    void UndoIconicOrMaximized();
    void FollowStayOnTopState();

    QWidget* client_ = nullptr;
    QString caption_;
    QString hint_;
    TBorderStyle borderStyle_ = TBorderStyle::bsSizeToolWin;
    TFormStyle formStyle_ = TFormStyle::fsNormal;
    bool skipTaskbar_ = false;
    bool wmSyncPending_ = false;
    bool undoPending_ = false;

    // The outer rectangle in device-independent pixels (see OuterRect()).
    QRect outer_;
    // What the window manager keeps for us, and what it did.
    TToolWindowX11 x11_{*this};

    Track track_ = Track::None;
    int trackHit_ = HTNOWHERE;
    QPoint pressGlobal_;
    QRect pressRect_;
    bool closeBoxDown_ = false;
    quint64 lastRightPress_ = 0;
};
