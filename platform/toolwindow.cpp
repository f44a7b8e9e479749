#include "platform/toolwindow.h"

#include "platform/x11.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <qdrawutil.h>

#include <algorithm>
#include <vector>

namespace {

// The window's top-left corner in root coordinates, as the X server has it.
bool x11Origin(xcb_connection_t* c, xcb_window_t w, QPoint* origin) {
    const xcb_window_t root = RootOf(c, w);
    if (root == XCB_WINDOW_NONE)
        return false;
    XReply<xcb_translate_coordinates_reply_t> reply(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr));
    if (!reply)
        return false;
    *origin = QPoint(reply->dst_x, reply->dst_y);
    return true;
}

constexpr int kCornerReach = 12; // how far a corner's sizing zone reaches along each edge

} // namespace

TToolWindow::TToolWindow(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
    // A tool window does not end the program when it closes unless told to;
    // this one is the program's main window.
    setAttribute(Qt::WA_QuitOnClose, true);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setMouseTracking(true); // to show the sizing cursors over the frame

    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("ClientArea"));
    // Every mouse action over the form's controls belongs to the window.
    m_client->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    layoutClientArea();
}

TToolWindow::~TToolWindow() = default;

void TToolWindow::SetCaption(const QString& caption) {
    if (caption == m_caption && windowTitle() == caption)
        return;
    m_caption = caption;
    setWindowTitle(caption);
    update(CaptionRect());
}

void TToolWindow::SetBorderStyle(TBorderStyle style) {
    if (style == m_borderStyle)
        return;
    m_borderStyle = style;
    if (m_track == Track::Sizing || m_track == Track::CloseBox)
        m_track = Track::None;
    m_closeBoxDown = false;
    setMinimumSize(minimumOuterSize());
    layoutClientArea();
    unsetCursor();
    update();
}

void TToolWindow::SetFormStyle(TFormStyle style) {
    if (style == m_formStyle)
        return;
    m_formStyle = style;
    const bool onTop = style == TFormStyle::fsStayOnTop;
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
    // setWindowFlags() would destroy and re-create a shown window; changing
    // only the recorded flags keeps it, and Qt uses them at the next mapping.
    overrideWindowFlags(flags);
    if (QWindow* w = windowHandle())
        w->setFlags(flags);
    if (isVisible()) {
        // Between mapping and being managed the window manager still reads
        // the property; after that only the client message counts.
        writeWmStateProperty();
        sendWmState(onTop, "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STAYS_ON_TOP");
    }
}

QRect TToolWindow::OuterRect() const {
    QRect r = geometry();
    if (xcb_connection_t* c = X11Connection();
        c && isVisible() && testAttribute(Qt::WA_WState_Created)) {
        QPoint origin;
        if (x11Origin(c, static_cast<xcb_window_t>(winId()), &origin))
            r.moveTopLeft(origin);
    }
    return r;
}

void TToolWindow::SetBounds(int left, int top, int width, int height) {
    setGeometry(left, top, std::max(width, minimumWidth()), std::max(height, minimumHeight()));
}

QPoint TToolWindow::ClientOrigin() const {
    return OuterRect().topLeft() + m_client->pos();
}

QMargins TToolWindow::FrameMargins() const {
    if (m_borderStyle == TBorderStyle::bsNone)
        return {};
    return {kFrameWidth, kFrameWidth + kCaptionHeight, kFrameWidth, kFrameWidth};
}

QRect TToolWindow::CaptionRect() const {
    if (m_borderStyle == TBorderStyle::bsNone)
        return {};
    return {kFrameWidth, kFrameWidth, width() - 2 * kFrameWidth, kCaptionHeight};
}

QRect TToolWindow::CloseBoxRect() const {
    const QRect caption = CaptionRect();
    if (caption.isEmpty())
        return {};
    return {caption.right() - 1 - kCloseBoxWidth,
            caption.top() + (kCaptionHeight - kCloseBoxHeight) / 2, kCloseBoxWidth,
            kCloseBoxHeight};
}

QSize TToolWindow::minimumOuterSize() const {
    if (m_borderStyle == TBorderStyle::bsNone)
        return {1, 1};
    return {2 * kFrameWidth + kCloseBoxWidth + 8, 2 * kFrameWidth + kCaptionHeight};
}

void TToolWindow::layoutClientArea() {
    m_client->setGeometry(rect().marginsRemoved(FrameMargins()));
}

int TToolWindow::WMNCHitTest(QPoint p) {
    if (!rect().contains(p))
        return HTNOWHERE;
    if (m_borderStyle == TBorderStyle::bsNone)
        return HTCLIENT;
    const int w = width(), h = height();
    const bool left = p.x() < kFrameWidth, right = p.x() >= w - kFrameWidth;
    const bool top = p.y() < kFrameWidth, bottom = p.y() >= h - kFrameWidth;
    const bool nearLeft = p.x() < kCornerReach, nearRight = p.x() >= w - kCornerReach;
    const bool nearTop = p.y() < kCornerReach, nearBottom = p.y() >= h - kCornerReach;
    if ((top && nearLeft) || (left && nearTop))
        return HTTOPLEFT;
    if ((top && nearRight) || (right && nearTop))
        return HTTOPRIGHT;
    if ((bottom && nearLeft) || (left && nearBottom))
        return HTBOTTOMLEFT;
    if ((bottom && nearRight) || (right && nearBottom))
        return HTBOTTOMRIGHT;
    if (left)
        return HTLEFT;
    if (right)
        return HTRIGHT;
    if (top)
        return HTTOP;
    if (bottom)
        return HTBOTTOM;
    if (CloseBoxRect().contains(p))
        return HTCLOSE;
    if (CaptionRect().contains(p))
        return HTCAPTION;
    return HTCLIENT;
}

// --- painting ----------------------------------------------------------------

void TToolWindow::paintEvent(QPaintEvent*) {
    {
        QPainter p(this);
        if (m_borderStyle == TBorderStyle::bsSizeToolWin) {
            drawFrame(p);
            drawCaption(p);
            drawCloseBox(p);
        } else {
            p.fillRect(rect(), palette().window());
        }
    }
    if (m_wmSyncPending && windowHandle() && windowHandle()->isExposed()) {
        m_wmSyncPending = false;
        syncWmStates();
    }
    FormPaint();
}

void TToolWindow::drawFrame(QPainter& p) {
    // A raised sizing frame in the button colours; the client area covers its
    // middle.
    const QBrush face = palette().button();
    qDrawWinPanel(&p, rect(), palette(), false, &face);
}

void TToolWindow::drawCaption(QPainter& p) {
    const QRect r = CaptionRect();
    const bool active = isActiveWindow();
    const QColor from = active ? palette().color(QPalette::Active, QPalette::Highlight)
                               : palette().color(QPalette::Active, QPalette::Dark);
    const QColor textColour = active ? palette().color(QPalette::Active, QPalette::HighlightedText)
                                     : palette().color(QPalette::Active, QPalette::Midlight);
    QLinearGradient gradient(r.topLeft(), r.topRight());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, from.lighter(active ? 160 : 130));
    p.fillRect(r, gradient);

    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    p.setPen(textColour);
    const QRect textRect = r.adjusted(3, 0, -(kCloseBoxWidth + 4), 0);
    const QString text = QFontMetrics(f).elidedText(m_caption, Qt::ElideRight, textRect.width());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

void TToolWindow::drawCloseBox(QPainter& p) {
    const QRect r = CloseBoxRect();
    const QBrush face = palette().button();
    qDrawWinButton(&p, r, palette(), m_closeBoxDown, &face);
    // The cross, two pixels thick, shifted by one when pressed.
    const QPoint shift = m_closeBoxDown ? QPoint(1, 1) : QPoint(0, 0);
    const QRect g = QRect(r.left() + 3, r.top() + 2, 7, 6).translated(shift);
    p.setPen(palette().color(QPalette::ButtonText));
    for (int i = 0; i < g.height(); ++i) {
        const int y = g.top() + i;
        p.drawLine(g.left() + i, y, g.left() + i + 1, y);
        p.drawLine(g.right() - i - 1, y, g.right() - i, y);
    }
}

void TToolWindow::resizeEvent(QResizeEvent* e) {
    layoutClientArea();
    QWidget::resizeEvent(e);
}

// --- show, activate, window-manager states -------------------------------------

void TToolWindow::showEvent(QShowEvent* e) {
    // The native window exists now but is not mapped yet: the window manager
    // reads these states when it takes the window on, and Qt's own handling
    // at mapping adds to the property rather than replacing it.
    writeWmStateProperty();
    m_wmSyncPending = true;
    QWidget::showEvent(e);
    FormPaint();
}

void TToolWindow::hideEvent(QHideEvent* e) {
    m_wmSyncPending = false;
    m_track = Track::None;
    QWidget::hideEvent(e);
}

void TToolWindow::changeEvent(QEvent* e) {
    if (e->type() == QEvent::ActivationChange) {
        update(CaptionRect());
        if (isActiveWindow())
            FormPaint();
    }
    QWidget::changeEvent(e);
}

bool TToolWindow::event(QEvent* e) {
    // The window shows no tooltips: the hint is data only.
    if (e->type() == QEvent::ToolTip || e->type() == QEvent::WhatsThis) {
        e->accept();
        return true;
    }
    return QWidget::event(e);
}

void TToolWindow::HideTaskbarButton() {
    // Called on every paint: only the first call after a mapping does work.
    const bool alreadySet = m_skipTaskbar;
    m_skipTaskbar = true;
    if (alreadySet || !isVisible())
        return; // showEvent and the sync after mapping take care of it
    if (m_wmSyncPending)
        writeWmStateProperty(); // not managed yet: the sync after mapping follows
    else
        sendWmState(true, "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER");
}

void TToolWindow::writeWmStateProperty() {
    xcb_connection_t* c = X11Connection();
    if (!c || !testAttribute(Qt::WA_WState_Created))
        return;
    const auto win = static_cast<xcb_window_t>(winId());
    const xcb_atom_t netWmState = InternAtom(c, "_NET_WM_STATE");
    const xcb_atom_t above = InternAtom(c, "_NET_WM_STATE_ABOVE");
    const xcb_atom_t staysOnTop = InternAtom(c, "_NET_WM_STATE_STAYS_ON_TOP");
    const xcb_atom_t skipTaskbar = InternAtom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t skipPager = InternAtom(c, "_NET_WM_STATE_SKIP_PAGER");

    std::vector<xcb_atom_t> atoms;
    XReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, win, netWmState, XCB_ATOM_ATOM, 0, 1024), nullptr));
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        atoms.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
    }
    auto set = [&atoms](xcb_atom_t a, bool on) {
        const auto it = std::find(atoms.begin(), atoms.end(), a);
        if (on && it == atoms.end())
            atoms.push_back(a);
        else if (!on && it != atoms.end())
            atoms.erase(it);
    };
    const bool onTop = m_formStyle == TFormStyle::fsStayOnTop;
    set(above, onTop);
    set(staysOnTop, onTop);
    if (m_skipTaskbar) {
        set(skipTaskbar, true);
        set(skipPager, true);
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, netWmState, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(atoms.size()), atoms.data());
    xcb_flush(c);
}

void TToolWindow::sendWmState(bool add, const char* first, const char* second) {
    xcb_connection_t* c = X11Connection();
    if (!c || !testAttribute(Qt::WA_WState_Created))
        return;
    const auto win = static_cast<xcb_window_t>(winId());
    const xcb_window_t root = RootOf(c, win);
    if (root == XCB_WINDOW_NONE)
        return;
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = win;
    ev.type = InternAtom(c, "_NET_WM_STATE");
    ev.data.data32[0] = add ? 1 : 0; // _NET_WM_STATE_ADD / _REMOVE
    ev.data.data32[1] = InternAtom(c, first);
    ev.data.data32[2] = second ? InternAtom(c, second) : 0;
    ev.data.data32[3] = 1; // from a normal application
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
}

void TToolWindow::syncWmStates() {
    // The window manager has the window now; tell it once more what it must
    // keep, in case it ignored or rewrote the property at mapping.
    sendWmState(m_formStyle == TFormStyle::fsStayOnTop, "_NET_WM_STATE_ABOVE",
                "_NET_WM_STATE_STAYS_ON_TOP");
    if (m_skipTaskbar)
        sendWmState(true, "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER");
}

// --- mouse and keyboard ----------------------------------------------------------

void TToolWindow::updateCursor(int hit) {
    switch (hit) {
    case HTLEFT:
    case HTRIGHT:
        setCursor(Qt::SizeHorCursor);
        break;
    case HTTOP:
    case HTBOTTOM:
        setCursor(Qt::SizeVerCursor);
        break;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT:
        setCursor(Qt::SizeFDiagCursor);
        break;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT:
        setCursor(Qt::SizeBDiagCursor);
        break;
    default:
        unsetCursor();
        break;
    }
}

void TToolWindow::mousePressEvent(QMouseEvent* e) {
    e->accept();
    const int hit = WMNCHitTest(e->position().toPoint());
    if (e->button() == Qt::RightButton) {
        m_track = Track::None;
        m_lastRightPress = e->timestamp();
        // Qt follows the second press of a quick pair with a double-click
        // event. A pop-up menu opened by the press itself would receive that
        // event and close at once, so the handler runs once this press has
        // been fully delivered.
        QMetaObject::invokeMethod(
            this, [this] { WMNCRButtonDown(); }, Qt::QueuedConnection);
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;
    m_trackHit = hit;
    m_pressGlobal = e->globalPosition().toPoint();
    m_pressRect = OuterRect();
    switch (hit) {
    case HTCAPTION:
        // The window follows the mouse itself rather than handing the drag to
        // the window manager: a window-manager move started on the press
        // grabs the pointer and swallows the second click of a double click.
        m_track = Track::Moving;
        break;
    case HTCLOSE:
        m_track = Track::CloseBox;
        m_closeBoxDown = true;
        update(CloseBoxRect());
        break;
    case HTLEFT:
    case HTRIGHT:
    case HTTOP:
    case HTBOTTOM:
    case HTTOPLEFT:
    case HTTOPRIGHT:
    case HTBOTTOMLEFT:
    case HTBOTTOMRIGHT:
        m_track = Track::Sizing;
        break;
    default:
        m_track = Track::None;
        break;
    }
}

QRect TToolWindow::sizedRect(QPoint travel) const {
    QRect r = m_pressRect;
    const QSize minSize = minimumOuterSize();
    const bool left = m_trackHit == HTLEFT || m_trackHit == HTTOPLEFT || m_trackHit == HTBOTTOMLEFT;
    const bool right =
        m_trackHit == HTRIGHT || m_trackHit == HTTOPRIGHT || m_trackHit == HTBOTTOMRIGHT;
    const bool top = m_trackHit == HTTOP || m_trackHit == HTTOPLEFT || m_trackHit == HTTOPRIGHT;
    const bool bottom =
        m_trackHit == HTBOTTOM || m_trackHit == HTBOTTOMLEFT || m_trackHit == HTBOTTOMRIGHT;
    if (left)
        r.setLeft(std::min(r.left() + travel.x(), r.right() + 1 - minSize.width()));
    if (right)
        r.setRight(std::max(r.right() + travel.x(), r.left() + minSize.width() - 1));
    if (top)
        r.setTop(std::min(r.top() + travel.y(), r.bottom() + 1 - minSize.height()));
    if (bottom)
        r.setBottom(std::max(r.bottom() + travel.y(), r.top() + minSize.height() - 1));
    return r;
}

void TToolWindow::mouseMoveEvent(QMouseEvent* e) {
    e->accept();
    if (!(e->buttons() & Qt::LeftButton) || m_track == Track::None) {
        if (e->buttons() == Qt::NoButton)
            updateCursor(WMNCHitTest(e->position().toPoint()));
        return;
    }
    const QPoint travel = e->globalPosition().toPoint() - m_pressGlobal;
    if (m_track == Track::CloseBox) {
        const bool inside = CloseBoxRect().contains(e->position().toPoint());
        if (inside != m_closeBoxDown) {
            m_closeBoxDown = inside;
            update(CloseBoxRect());
        }
        return;
    }
    // Both follow the mouse from where the press found the window, so the
    // window travels exactly as far as the mouse did.
    if (m_track == Track::Moving)
        move(m_pressRect.topLeft() + travel);
    else if (m_track == Track::Sizing)
        setGeometry(sizedRect(travel));
}

void TToolWindow::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
    if (e->button() != Qt::LeftButton)
        return;
    const Track track = m_track;
    m_track = Track::None;
    if (track == Track::CloseBox) {
        const bool inside = m_closeBoxDown;
        m_closeBoxDown = false;
        update(CloseBoxRect());
        if (inside && m_borderStyle == TBorderStyle::bsSizeToolWin)
            close();
    }
}

void TToolWindow::mouseDoubleClickEvent(QMouseEvent* e) {
    e->accept();
    if (e->button() == Qt::RightButton) {
        // When the first press of the pair opened a pop-up menu that has
        // closed again, Qt hands over the second press as a double click
        // alone; it is still a right press.
        if (e->timestamp() != m_lastRightPress)
            mousePressEvent(e);
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;
    // The second press of a double click neither moves nor sizes.
    m_track = Track::None;
    m_closeBoxDown = false;
    WMNCLButtonDblClk();
}

void TToolWindow::keyPressEvent(QKeyEvent* e) {
    const Qt::KeyboardModifiers mods =
        e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (e->key() == Qt::Key_Menu && mods == Qt::NoModifier && !e->isAutoRepeat()) {
        e->accept();
        WMContextMenuKey();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TToolWindow::contextMenuEvent(QContextMenuEvent* e) {
    // A right press has already gone to WMNCRButtonDown and the Applications
    // key to WMContextMenuKey; Qt's own context-menu event would open a
    // second menu.
    e->accept();
}
