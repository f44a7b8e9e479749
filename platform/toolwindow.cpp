#include "platform/toolwindow.h"

#include "paint/screencopy.h"
#include "platform/accessible.h"
#include "platform/bevel.h"
#include "platform/colors.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <optional>

namespace {

constexpr int kCornerReach = 12; // how far a corner's sizing zone reaches along each edge

// To an assistive tool the window is a frame named by its caption, standing
// where X has it, and so are the controls in it: Qt would take the window's
// place from its own idea of it, which for a frameless window can be the
// screen's corner. Qt's own interfaces still serve what it knows better.
QAccessibleInterface* ToolWindowAccessibleFactory(const QString& key, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (key == QLatin1String("TToolWindow"))
        return new TAccessibleWidget(widget, QAccessible::Window);
    // Plain containers inside the window: nothing for a screen reader to
    // read, only their places.
    if ((key == QLatin1String("QWidget") || key == QLatin1String("QFrame")) &&
        !widget->isWindow() && qobject_cast<TToolWindow*>(widget->window()))
        return new TAccessibleWidget(widget, QAccessible::Client);
    return nullptr;
}

} // namespace

TToolWindow::TToolWindow(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(ToolWindowAccessibleFactory);
        return true;
    }();
    (void)accessibleInstalled;
    // A tool window does not end the program when it closes unless told to;
    // this one is the program's main window.
    setAttribute(Qt::WA_QuitOnClose, true);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setMouseTracking(true); // to show the sizing cursors over the frame

    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("ClientArea"));
    // Every mouse action over the form's controls belongs to the window.
    client_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // The window manager learns the smallest size from the first mapping
    // on: squeezed below its caption the window would have nothing to show.
    setMinimumSize(MinimumOuterSize(borderStyle_));
    outer_ = geometry();
    LayoutClientArea();
}

TToolWindow::~TToolWindow() = default;

void TToolWindow::SetCaption(const QString& caption) {
    if (caption == caption_ && windowTitle() == caption)
        return;
    caption_ = caption;
    setWindowTitle(caption);
    update(CaptionRect());
}

void TToolWindow::SetBorderStyle(TBorderStyle style) {
    if (style == borderStyle_)
        return;
    borderStyle_ = style;
    if (track_ == Track::Sizing || track_ == Track::CloseBox)
        track_ = Track::None;
    closeBoxDown_ = false;
    setMinimumSize(MinimumOuterSize(style));
    const QRect r = OuterRect();
    SetBounds(r.left(), r.top(), r.width(), r.height()); // grown if the caption needs room
    LayoutClientArea();
    x11_.WriteMotifHints(style == TBorderStyle::bsSizeToolWin);
    unsetCursor();
    update();
}

void TToolWindow::SetFormStyle(TFormStyle style) {
    if (style == formStyle_)
        return;
    formStyle_ = style;
    const bool onTop = style == TFormStyle::fsStayOnTop;
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
    // setWindowFlags() would destroy and re-create a shown window; changing
    // only the recorded flags keeps it, and Qt uses them at the next mapping.
    overrideWindowFlags(flags);
    if (QWindow* w = windowHandle())
        w->setFlags(flags);
    // Qt has written its own with the flags.
    x11_.WriteMotifHints(borderStyle_ == TBorderStyle::bsSizeToolWin);
    if (TScreenCopy* screen = TScreenCopy::For(this))
        screen->Watch(); // and its own events to be told of
    if (isVisible()) {
        // Between mapping and being managed the window manager still reads
        // the property; after that only the client message counts.
        x11_.WriteWmStateProperty(onTop, skipTaskbar_);
        x11_.SendStayOnTop(onTop);
    }
}

QRect TToolWindow::OuterRect() const {
    return outer_;
}

void TToolWindow::SetBounds(int left, int top, int width, int height) {
    const QSize least = MinimumOuterSize(borderStyle_);
    outer_ = QRect(left, top, std::max(width, least.width()), std::max(height, least.height()));
    // Until X says otherwise the window is where it was asked to be; the
    // configure notification that follows corrects it if the window manager
    // placed it elsewhere.
    const QRect inner = outer_.marginsRemoved(x11_.Frame());
    // On a scaled screen Qt gives the window manager a resize step of a
    // pixel's worth of device pixels, counted from the base size (or the
    // minimum size), and the window manager rounds every size down to it:
    // at 1.5 a step of two turned 285 device pixels into 284, a height of
    // 189 instead of 190. Counted from the size asked for, that size is one.
    if (baseSize() != inner.size())
        setBaseSize(inner.size());
    KeepBaseSizeWithTheWindow();
    setGeometry(inner);
}

void TToolWindow::KeepBaseSizeWithTheWindow() {
    // The widget hands its base size on only while the native window
    // exists; one made later starts without it.
    if (QWindow* w = windowHandle(); w && w->baseSize() != baseSize())
        w->setBaseSize(baseSize());
}

QSize TToolWindow::MinimumOuterSize(TBorderStyle style) {
    if (style == TBorderStyle::bsNone)
        return {2 * kFrameWidth, 2 * kFrameWidth};
    return {2 * kFrameWidth + kCloseBoxWidth + 8, 2 * kFrameWidth + kCaptionHeight};
}

QPoint TToolWindow::ScreenOrigin() const {
    if (const std::optional<QPoint> origin = x11_.Origin())
        return *origin;
    const QScreen* const on = screen();
    const qreal factor = on ? on->devicePixelRatio() : 1.0;
    const QPoint origin = on ? on->geometry().topLeft() : QPoint();
    const QPoint inside = geometry().topLeft();
    return origin + QPoint(qRound((inside.x() - origin.x()) * factor),
                           qRound((inside.y() - origin.y()) * factor));
}

QPoint TToolWindow::ClientOrigin() const {
    return OuterRect().topLeft() + client_->pos();
}

QMargins TToolWindow::FrameMargins() const {
    if (borderStyle_ == TBorderStyle::bsNone)
        return {};
    return {kFrameWidth, kFrameWidth + kCaptionHeight, kFrameWidth, kFrameWidth};
}

QRect TToolWindow::CaptionRect() const {
    if (borderStyle_ == TBorderStyle::bsNone)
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

void TToolWindow::LayoutClientArea() {
    // A window manager may make the window smaller than its frame; the
    // client area is then empty, never of a negative size.
    const QRect inside = rect().marginsRemoved(FrameMargins());
    client_->setGeometry(QRect(inside.topLeft(), inside.size().expandedTo(QSize(0, 0))));
}

int TToolWindow::WMNCHitTest(QPoint p) {
    if (!rect().contains(p))
        return HTNOWHERE;
    if (borderStyle_ == TBorderStyle::bsNone)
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
        if (borderStyle_ == TBorderStyle::bsSizeToolWin) {
            DrawFrame(p);
            DrawCaption(p);
            DrawCloseBox(p);
        } else {
            p.fillRect(rect(), palette().window());
        }
    }
    if (wmSyncPending_ && windowHandle() && windowHandle()->isExposed()) {
        wmSyncPending_ = false;
        x11_.SyncWmStates(formStyle_ == TFormStyle::fsStayOnTop, skipTaskbar_);
    }
    FormPaint();
}

void TToolWindow::DrawFrame(QPainter& p) {
    // A raised sizing frame in the button colours; the client area covers its
    // middle.
    const QBrush face = palette().button();
    DrawWinPanel(p, rect(), palette(), false, &face);
}

void TToolWindow::DrawCaption(QPainter& p) {
    const QRect r = CaptionRect();
    const bool active = isActiveWindow();
    const QColor from = active ? palette().color(QPalette::Active, QPalette::Highlight)
                               : palette().color(QPalette::Active, QPalette::Dark);
    // The inactive caption's text in the system colour that names it, as the
    // active one's is: the only place the link speed shows must stay legible
    // on the grey.
    const QColor textColour = active ? palette().color(QPalette::Active, QPalette::HighlightedText)
                                     : ColorToQColor(clInactiveCaptionText, palette());
    QLinearGradient gradient(r.topLeft(), r.topRight());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, from.lighter(active ? 160 : 130));
    p.fillRect(r, gradient);

    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    p.setPen(textColour);
    const QRect textRect = r.adjusted(3, 0, -(kCloseBoxWidth + 4), 0);
    const QString text = QFontMetrics(f).elidedText(caption_, Qt::ElideRight, textRect.width());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

void TToolWindow::DrawCloseBox(QPainter& p) {
    const QRect r = CloseBoxRect();
    const QBrush face = palette().button();
    DrawWinButton(p, r, palette(), closeBoxDown_, &face);
    // The cross, two pixels thick, shifted by one when pressed; filled, so
    // that it stays whole pixels on a scaled screen.
    const QPoint shift = closeBoxDown_ ? QPoint(1, 1) : QPoint(0, 0);
    const QRect g = QRect(r.left() + 3, r.top() + 2, 7, 6).translated(shift);
    const QColor cross = palette().color(QPalette::ButtonText);
    for (int i = 0; i < g.height(); ++i) {
        const int y = g.top() + i;
        p.fillRect(QRect(g.left() + i, y, 2, 1), cross);
        p.fillRect(QRect(g.right() - i - 1, y, 2, 1), cross);
    }
}

void TToolWindow::resizeEvent(QResizeEvent* e) {
    if (!x11_.Connected())
        outer_ = geometry(); // without X, Qt's rectangle is the only one there is
    LayoutClientArea();
    QWidget::resizeEvent(e);
}

void TToolWindow::moveEvent(QMoveEvent* e) {
    if (!x11_.Connected())
        outer_ = geometry();
    QWidget::moveEvent(e);
}

// --- show, activate, window-manager states -------------------------------------

void TToolWindow::showEvent(QShowEvent* e) {
    // The native window exists now but is not mapped yet: the window manager
    // reads these states and hints when it takes the window on, and Qt's own
    // handling at mapping adds to the state property rather than replacing it.
    x11_.WriteWmStateProperty(formStyle_ == TFormStyle::fsStayOnTop, skipTaskbar_);
    x11_.WriteMotifHints(borderStyle_ == TBorderStyle::bsSizeToolWin);
    KeepBaseSizeWithTheWindow();
    // Told of the window's visibility from its mapping on: the chart moves
    // its lines on screen while nothing covers it.
    TScreenCopy::For(this);
    wmSyncPending_ = true;
    QWidget::showEvent(e);
    // Shown normally, a window is the active one. Window managers give the
    // focus to a new normal window but not to a tool window, so it is asked
    // for; Qt sends the request once the window is mapped.
    activateWindow();
    FormPaint();
}

void TToolWindow::hideEvent(QHideEvent* e) {
    wmSyncPending_ = false;
    track_ = Track::None;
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

bool TToolWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    switch (x11_.NativeEvent(eventType, message)) {
    case TToolWindowX11::Change::Rectangle:
        if (const std::optional<QRect> outer = x11_.ReadRectangleFromServer())
            outer_ = *outer;
        break;
    case TToolWindowX11::Change::States:
        if (undoPending_)
            break;
        // Looked at once the window manager has finished the change.
        undoPending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                undoPending_ = false;
                UndoIconicOrMaximized();
                FollowStayOnTopState();
            },
            Qt::QueuedConnection);
        break;
    case TToolWindowX11::Change::None:
        break;
    }
    return QWidget::nativeEvent(eventType, message, result);
}

void TToolWindow::UndoIconicOrMaximized() {
    if (!x11_.UndoIconicOrMaximized())
        return;
    // Its own rectangle, wherever the window manager had put it meanwhile.
    const QRect own = outer_;
    SetBounds(own.left(), own.top(), own.width(), own.height());
}

void TToolWindow::BringToFront() {
    if (!isVisible())
        return;
    raise();
    activateWindow();
    x11_.RequestActivation();
}

void TToolWindow::FollowStayOnTopState() {
    // Stay on top is the window manager's to keep, and it can take the
    // window out of the top layer itself (its window menu, a pager, wmctrl).
    // The style follows what it did, so that the next change of style starts
    // from where the window really is. Only a change of the state counts:
    // while a request of ours is on its way the state still says what it was.
    if (wmSyncPending_)
        return;
    const std::optional<bool> onTop = x11_.ReadStayOnTopChange();
    if (!onTop || *onTop == (formStyle_ == TFormStyle::fsStayOnTop))
        return;
    formStyle_ = *onTop ? TFormStyle::fsStayOnTop : TFormStyle::fsNormal;
    // Recorded only: the window manager already has the window there.
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, *onTop);
    overrideWindowFlags(flags);
    FormStyleChanged();
}

void TToolWindow::HideTaskbarButton() {
    // Called on every paint: only the first call after a mapping does work.
    const bool alreadySet = skipTaskbar_;
    skipTaskbar_ = true;
    if (alreadySet || !isVisible())
        return; // showEvent and the sync after mapping take care of it
    if (wmSyncPending_) {
        // Not managed yet: the sync after mapping follows.
        x11_.WriteWmStateProperty(formStyle_ == TFormStyle::fsStayOnTop, skipTaskbar_);
    } else {
        x11_.SendSkipTaskbar();
    }
}

// --- mouse and keyboard ----------------------------------------------------------

void TToolWindow::UpdateCursor(int hit) {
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
        track_ = Track::None;
        lastRightPress_ = e->timestamp();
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
    trackHit_ = hit;
    pressGlobal_ = e->globalPosition().toPoint();
    pressRect_ = OuterRect();
    switch (hit) {
    case HTCAPTION:
        // The window follows the mouse itself rather than handing the drag to
        // the window manager: a window-manager move started on the press
        // grabs the pointer and swallows the second click of a double click.
        track_ = Track::Moving;
        break;
    case HTCLOSE:
        track_ = Track::CloseBox;
        closeBoxDown_ = true;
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
        track_ = Track::Sizing;
        break;
    default:
        track_ = Track::None;
        break;
    }
}

QRect TToolWindow::SizedRect(QPoint travel) const {
    QRect r = pressRect_;
    const QSize minSize = MinimumOuterSize(borderStyle_);
    const bool left = trackHit_ == HTLEFT || trackHit_ == HTTOPLEFT || trackHit_ == HTBOTTOMLEFT;
    const bool right =
        trackHit_ == HTRIGHT || trackHit_ == HTTOPRIGHT || trackHit_ == HTBOTTOMRIGHT;
    const bool top = trackHit_ == HTTOP || trackHit_ == HTTOPLEFT || trackHit_ == HTTOPRIGHT;
    const bool bottom =
        trackHit_ == HTBOTTOM || trackHit_ == HTBOTTOMLEFT || trackHit_ == HTBOTTOMRIGHT;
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
    if (!(e->buttons() & Qt::LeftButton) || track_ == Track::None) {
        if (e->buttons() == Qt::NoButton)
            UpdateCursor(WMNCHitTest(e->position().toPoint()));
        return;
    }
    const QPoint travel = e->globalPosition().toPoint() - pressGlobal_;
    if (track_ == Track::CloseBox) {
        const bool inside = CloseBoxRect().contains(e->position().toPoint());
        if (inside != closeBoxDown_) {
            closeBoxDown_ = inside;
            update(CloseBoxRect());
        }
        return;
    }
    // Both follow the mouse from where the press found the window, so the
    // window travels exactly as far as the mouse did.
    const QRect r = track_ == Track::Moving ? pressRect_.translated(travel) : SizedRect(travel);
    SetBounds(r.left(), r.top(), r.width(), r.height());
}

void TToolWindow::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
    if (e->button() != Qt::LeftButton)
        return;
    const Track track = track_;
    track_ = Track::None;
    if (track == Track::CloseBox) {
        const bool inside = closeBoxDown_;
        closeBoxDown_ = false;
        update(CloseBoxRect());
        if (inside && borderStyle_ == TBorderStyle::bsSizeToolWin)
            close();
    }
}

void TToolWindow::mouseDoubleClickEvent(QMouseEvent* e) {
    e->accept();
    if (e->button() == Qt::RightButton) {
        // When the first press of the pair opened a pop-up menu that has
        // closed again, Qt hands over the second press as a double click
        // alone; it is still a right press.
        if (e->timestamp() != lastRightPress_)
            mousePressEvent(e);
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;
    // The second press of a double click neither moves nor sizes.
    track_ = Track::None;
    closeBoxDown_ = false;
    WMNCLButtonDblClk();
}

void TToolWindow::keyPressEvent(QKeyEvent* e) {
    const Qt::KeyboardModifiers mods =
        e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    // Shift+F10 is the context-menu key of every desktop toolkit, for
    // keyboards without an Applications key.
    const bool menuKey = (e->key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
                         (e->key() == Qt::Key_F10 && mods == Qt::ShiftModifier);
    if (menuKey && !e->isAutoRepeat()) {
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
