#pragma once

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
// with EWMH messages, because changing Qt's window flags on a shown window
// destroys and re-creates it.
class TToolWindow : public QWidget {
    Q_OBJECT
public:
    explicit TToolWindow(QWidget* parent = nullptr);
    ~TToolWindow() override;

    // The form's controls are children of this widget; it fills the window
    // inside the caption and the frame.
    QWidget* ClientArea() const { return m_client; }

    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption);

    // Keeps the outer rectangle exactly: the client area grows when the
    // caption and frame go and shrinks when they come back. Nothing is rebuilt.
    TBorderStyle BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(TBorderStyle style);

    // Can be changed at any time; the window, its position and its contents
    // are kept.
    TFormStyle FormStyle() const { return m_formStyle; }
    void SetFormStyle(TFormStyle style);

    // The screen rectangle of the whole window. On X11 the origin is asked of
    // the X server: Qt's own idea of a frameless window's position can be
    // stale after the window manager or the user has moved it.
    QRect OuterRect() const;
    void SetBounds(int left, int top, int width, int height);
    int Left() const { return OuterRect().left(); }
    int Top() const { return OuterRect().top(); }
    int Width() const { return width(); }
    int Height() const { return height(); }

    // Kept with the window but never shown: the window shows no tooltips.
    QString Hint() const { return m_hint; }
    void SetHint(const QString& hint) { m_hint = hint; }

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
    // The Applications key, pressed without Shift, Ctrl or Alt.
    virtual void WMContextMenuKey() {}
    // Runs when the window is shown, activated and painted.
    virtual void FormPaint() {}

    // Screen position of the client area's top-left corner.
    QPoint ClientOrigin() const;
    // Where the close box is drawn, in window coordinates (empty without one).
    QRect CloseBoxRect() const;
    QRect CaptionRect() const;
    QMargins FrameMargins() const;

    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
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

    void layoutClientArea();
    void drawFrame(QPainter& p);
    void drawCaption(QPainter& p);
    void drawCloseBox(QPainter& p);
    void updateCursor(int hit);
    QRect sizedRect(QPoint travel) const;
    QSize minimumOuterSize() const;
    // X11 only: the states the window manager keeps for us.
    void writeWmStateProperty();
    void sendWmState(bool add, const char* first, const char* second = nullptr);
    void syncWmStates();

    QWidget* m_client = nullptr;
    QString m_caption;
    QString m_hint;
    TBorderStyle m_borderStyle = TBorderStyle::bsSizeToolWin;
    TFormStyle m_formStyle = TFormStyle::fsNormal;
    bool m_skipTaskbar = false;
    bool m_wmSyncPending = false;

    Track m_track = Track::None;
    int m_trackHit = HTNOWHERE;
    QPoint m_pressGlobal;
    QRect m_pressRect;
    bool m_closeBoxDown = false;
    quint64 m_lastRightPress = 0;
};
