#include "platform/toolwindow.h"

#include "paint/screencopy.h"
#include "support/window_pixels.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <QWindow>
#include <gtest/gtest.h>
#include <utility>

namespace {

constexpr int kFrame = TToolWindow::kFrameWidth;
constexpr int kCaption = TToolWindow::kCaptionHeight;

// Counts what reaches the form's handlers, and opens the protected hit test.
class ProbeWindow : public TToolWindow {
public:
    ProbeWindow() {
        SetCaption(QStringLiteral("Probe"));
        SetBounds(100, 50, 332, 190);
        // A control of the form, as the real forms have them.
        control = new QWidget(ClientArea());
        control->setGeometry(ClientArea()->rect());
    }
    using TToolWindow::CloseBoxRect;
    int HitTest(QPoint p) { return WMNCHitTest(p); }

    int rightPresses = 0, doubleClicks = 0, menuKeys = 0, paints = 0;
    QWidget* control = nullptr;

protected:
    void WMNCRButtonDown() override { ++rightPresses; }
    void WMNCLButtonDblClk() override { ++doubleClicks; }
    void WMContextMenuKey() override { ++menuKeys; }
    void FormPaint() override { ++paints; }
};

class ToolWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        w.show();
        ASSERT_NE(w.windowHandle(), nullptr);
    }

    // Through the window, as the platform delivers it: the widget under the
    // point is looked up there, so a control that took the mouse would get it.
    void Mouse(QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons,
               quint64 timestamp = 0) {
        const QPoint global = w.geometry().topLeft() + local;
        QMouseEvent e(type, QPointF(local), QPointF(local), QPointF(global), button, buttons,
                      Qt::NoModifier);
        e.setTimestamp(timestamp);
        QApplication::sendEvent(w.windowHandle(), &e);
    }
    void Press(QPoint p, Qt::MouseButton b = Qt::LeftButton) {
        Mouse(QEvent::MouseButtonPress, p, b, b);
    }
    void MoveHeld(QPoint p) { Mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
    void Release(QPoint p, Qt::MouseButton b = Qt::LeftButton) {
        Mouse(QEvent::MouseButtonRelease, p, b, Qt::NoButton);
    }
    // A drag whose moves are given in the window's coordinates at the press.
    void Drag(QPoint from, QPoint travel) {
        const QPoint origin = w.geometry().topLeft();
        Press(from);
        for (int step = 1; step <= 4; ++step) {
            const QPoint global = origin + from + travel * step / 4;
            MoveHeld(global - w.geometry().topLeft());
        }
        Release(origin + from + travel - w.geometry().topLeft());
    }

    ProbeWindow w;
};

TEST_F(ToolWindowTest, HitTestNamesFrameCaptionCloseBoxAndClient) {
    const QPoint close = w.CloseBoxRect().center();
    struct Case {
        QPoint p;
        int sizeable;
        int none;
    };
    const Case cases[] = {
        {{0, 0}, HTTOPLEFT, HTCLIENT},
        {{kFrame - 1, 11}, HTTOPLEFT, HTCLIENT}, // the corner reaches along the edge
        {{331, 0}, HTTOPRIGHT, HTCLIENT},
        {{0, 189}, HTBOTTOMLEFT, HTCLIENT},
        {{331, 189}, HTBOTTOMRIGHT, HTCLIENT},
        {{320, 189}, HTBOTTOMRIGHT, HTCLIENT},
        {{0, 100}, HTLEFT, HTCLIENT},
        {{331, 100}, HTRIGHT, HTCLIENT},
        {{100, 0}, HTTOP, HTCLIENT},
        {{100, 189}, HTBOTTOM, HTCLIENT},
        {{100, kFrame}, HTCAPTION, HTCLIENT},
        {{100, kFrame + kCaption - 1}, HTCAPTION, HTCLIENT},
        {close, HTCLOSE, HTCLIENT},
        {{100, kFrame + kCaption}, HTCLIENT, HTCLIENT},
        {{kFrame, 100}, HTCLIENT, HTCLIENT},
        {{-1, 100}, HTNOWHERE, HTNOWHERE},
        {{100, 190}, HTNOWHERE, HTNOWHERE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(w.HitTest(c.p), c.sizeable) << c.p.x() << "," << c.p.y();
    w.SetBorderStyle(TBorderStyle::bsNone);
    for (const Case& c : cases)
        EXPECT_EQ(w.HitTest(c.p), c.none) << c.p.x() << "," << c.p.y() << " without a title bar";
}

TEST_F(ToolWindowTest, BorderStyleKeepsTheOuterRectangleAndMovesTheClientArea) {
    const QRect outer = w.geometry();
    EXPECT_EQ(w.ClientArea()->geometry(),
              QRect(kFrame, kFrame + kCaption, 332 - 2 * kFrame, 190 - 2 * kFrame - kCaption));

    w.SetBorderStyle(TBorderStyle::bsNone);
    EXPECT_EQ(w.geometry(), outer);
    EXPECT_EQ(w.ClientArea()->geometry(), QRect(0, 0, 332, 190));
    EXPECT_TRUE(w.CloseBoxRect().isEmpty());
    EXPECT_EQ(w.control->parentWidget(), w.ClientArea()); // nothing rebuilt

    w.SetBorderStyle(TBorderStyle::bsSizeToolWin);
    EXPECT_EQ(w.geometry(), outer);
    EXPECT_EQ(w.ClientArea()->geometry(),
              QRect(kFrame, kFrame + kCaption, 332 - 2 * kFrame, 190 - 2 * kFrame - kCaption));
}

TEST(ToolWindowMinimum, SizeRuleAndWhatBoundsBelowItBecome) {
    // With the title bar: the frame, the caption and its close box with room
    // beside it; without: a few pixels to take hold of.
    const QSize sizeable{2 * kFrame + TToolWindow::kCloseBoxWidth + 8, 2 * kFrame + kCaption};
    const QSize bare{2 * kFrame, 2 * kFrame};
    EXPECT_EQ(TToolWindow::MinimumOuterSize(TBorderStyle::bsSizeToolWin), sizeable);
    EXPECT_EQ(TToolWindow::MinimumOuterSize(TBorderStyle::bsNone), bare);

    struct Case {
        TBorderStyle style;
        QSize asked;
        QSize given;
    };
    const Case cases[] = {
        {TBorderStyle::bsSizeToolWin, {0, 0}, sizeable},
        {TBorderStyle::bsSizeToolWin, {-5, -5}, sizeable},
        {TBorderStyle::bsSizeToolWin, {1, 1}, sizeable},
        {TBorderStyle::bsSizeToolWin, {0, 190}, {sizeable.width(), 190}},
        {TBorderStyle::bsSizeToolWin, {332, 190}, {332, 190}},
        {TBorderStyle::bsNone, {0, 0}, bare},
        {TBorderStyle::bsNone, {-5, 3}, bare},
        {TBorderStyle::bsNone, {9, 9}, {9, 9}},
    };
    for (const Case& c : cases) {
        TToolWindow w;
        w.SetBorderStyle(c.style);
        w.SetBounds(10, 20, c.asked.width(), c.asked.height());
        EXPECT_EQ(w.OuterRect(), QRect(QPoint(10, 20), c.given))
            << c.asked.width() << "x" << c.asked.height();
        EXPECT_EQ(w.minimumSize(), TToolWindow::MinimumOuterSize(c.style));
    }

    // A window without a title bar made small, then given one back, grows to
    // fit its caption.
    TToolWindow w;
    w.SetBorderStyle(TBorderStyle::bsNone);
    w.SetBounds(10, 20, 9, 9);
    w.SetBorderStyle(TBorderStyle::bsSizeToolWin);
    EXPECT_EQ(w.OuterRect(), QRect(QPoint(10, 20), sizeable));
}

TEST_F(ToolWindowTest, SqueezedBelowItsFrameTheClientAreaIsEmptyNotNegative) {
    // What a window manager that ignores the minimum size can do; Qt itself
    // would keep to it.
    w.setMinimumSize(1, 1);
    for (const QSize size : {QSize(200, 20), QSize(12, 12), QSize(1, 1)}) {
        w.resize(size);
        QCoreApplication::processEvents();
        const QSize client = w.ClientArea()->size();
        EXPECT_GE(client.width(), 0) << size.width() << "x" << size.height();
        EXPECT_GE(client.height(), 0) << size.width() << "x" << size.height();
        EXPECT_EQ(w.size(), size);
    }
}

TEST_F(ToolWindowTest, RightPressAnywhereReachesTheWindowAndNoContextMenuEventPasses) {
    for (QPoint p : {QPoint(150, 100), QPoint(100, kFrame + 2), QPoint(1, 100)}) {
        const int before = w.rightPresses;
        Press(p, Qt::RightButton);
        Release(p, Qt::RightButton);
        QCoreApplication::processEvents();
        EXPECT_EQ(w.rightPresses, before + 1) << p.x() << "," << p.y();
    }
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(150, 100), QPoint(250, 150));
    QApplication::sendEvent(&w, &menu);
    EXPECT_TRUE(menu.isAccepted());
}

TEST_F(ToolWindowTest, QuickSecondRightPressCountsOnceWhetherOrNotQtSendsItsPress) {
    const QPoint p(150, 100);
    // The usual pair: press, release, press, double click (same event).
    Mouse(QEvent::MouseButtonPress, p, Qt::RightButton, Qt::RightButton, 10);
    Mouse(QEvent::MouseButtonRelease, p, Qt::RightButton, Qt::NoButton, 20);
    Mouse(QEvent::MouseButtonPress, p, Qt::RightButton, Qt::RightButton, 30);
    Mouse(QEvent::MouseButtonDblClick, p, Qt::RightButton, Qt::RightButton, 30);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.rightPresses, 2);
    // After a pop-up menu closed, Qt sends the second press as a double click alone.
    Mouse(QEvent::MouseButtonRelease, p, Qt::RightButton, Qt::NoButton, 40);
    Mouse(QEvent::MouseButtonDblClick, p, Qt::RightButton, Qt::RightButton, 50);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.rightPresses, 3);
    EXPECT_EQ(w.doubleClicks, 0);
}

TEST_F(ToolWindowTest, DoubleClickOverAControlReachesTheWindowAndDoesNotMoveIt) {
    const QRect before = w.geometry();
    const QPoint p(100, 100);
    Press(p);
    Release(p);
    Press(p);
    Mouse(QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
    MoveHeld(p + QPoint(30, 30)); // the second press of a double click does not drag
    Release(p + QPoint(30, 30));
    EXPECT_EQ(w.doubleClicks, 1);
    EXPECT_EQ(w.geometry(), before);
}

TEST_F(ToolWindowTest, CaptionDragMovesByTheTravelAndClientDragDoesNot) {
    const QRect start = w.geometry();
    Drag(QPoint(100, kFrame + 5), QPoint(37, -21));
    EXPECT_EQ(w.geometry(), start.translated(37, -21));
    Drag(QPoint(100, kFrame + 5), QPoint(2, 1)); // short hops too
    EXPECT_EQ(w.geometry(), start.translated(39, -20));

    const QRect here = w.geometry();
    Drag(QPoint(150, 100), QPoint(40, 40)); // plain client area: the form decides
    EXPECT_EQ(w.geometry(), here);
}

TEST_F(ToolWindowTest, FrameDragResizesAndStopsAtTheMinimumSize) {
    struct Case {
        QPoint from;
        QPoint travel;
        QRect expected; // from the window at 100,50 332x190
    };
    const Case cases[] = {
        {{331, 189}, {20, 10}, {100, 50, 352, 200}},
        {{0, 100}, {-15, 40}, {85, 50, 347, 190}},
        {{100, 0}, {0, 25}, {100, 75, 332, 165}},
        {{331, 100}, {-1000, 0}, {100, 50, 2 * kFrame + TToolWindow::kCloseBoxWidth + 8, 190}},
        {{100, 189}, {0, -1000}, {100, 50, 332, 2 * kFrame + kCaption}},
    };
    for (const Case& c : cases) {
        w.SetBounds(100, 50, 332, 190);
        Drag(c.from, c.travel);
        EXPECT_EQ(w.geometry(), c.expected) << "from " << c.from.x() << "," << c.from.y();
    }
    w.SetBounds(100, 50, 332, 190);
    w.SetBorderStyle(TBorderStyle::bsNone);
    Drag(QPoint(331, 189), QPoint(20, 10)); // no frame: nothing to size by
    EXPECT_EQ(w.geometry().size(), QSize(332, 190));
}

TEST_F(ToolWindowTest, CloseBoxClosesOnReleaseInsideOnly) {
    const QPoint box = w.CloseBoxRect().center();
    Press(box);
    MoveHeld(QPoint(100, 100));
    Release(QPoint(100, 100));
    EXPECT_TRUE(w.isVisible()) << "released outside the box";
    Press(box);
    EXPECT_TRUE(w.isVisible()) << "closes on the release, not the press";
    Release(box);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.testAttribute(Qt::WA_QuitOnClose));
}

TEST_F(ToolWindowTest, ApplicationsKeyOrShiftF10WithoutOtherModifiersOnly) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int expected;
    };
    const Case cases[] = {{Qt::Key_Menu, Qt::NoModifier, 1},
                          {Qt::Key_Menu, Qt::ShiftModifier, 0},
                          {Qt::Key_Menu, Qt::ControlModifier, 0},
                          {Qt::Key_Menu, Qt::AltModifier, 0},
                          {Qt::Key_Menu, Qt::KeypadModifier, 1},
                          {Qt::Key_F10, Qt::ShiftModifier, 1},
                          {Qt::Key_F10, Qt::NoModifier, 0},
                          {Qt::Key_F10, Qt::ShiftModifier | Qt::ControlModifier, 0},
                          {Qt::Key_F10, Qt::ShiftModifier | Qt::AltModifier, 0},
                          {Qt::Key_F9, Qt::ShiftModifier, 0}};
    for (const Case& c : cases) {
        w.menuKeys = 0;
        QKeyEvent key(QEvent::KeyPress, c.key, c.mods);
        QApplication::sendEvent(&w, &key);
        EXPECT_EQ(w.menuKeys, c.expected) << c.key << " " << c.mods.toInt();
    }
    // Held down, the key opens the menu once.
    w.menuKeys = 0;
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_F10, Qt::ShiftModifier, QString(), true);
    QApplication::sendEvent(&w, &repeat);
    EXPECT_EQ(w.menuKeys, 0);
}

TEST_F(ToolWindowTest, FormStyleChangeKeepsTheShownWindow) {
    const WId id = w.winId();
    const QRect outer = w.geometry();
    w.SetFormStyle(TFormStyle::fsStayOnTop);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w.windowHandle()->flags() & Qt::WindowStaysOnTopHint);
    w.SetFormStyle(TFormStyle::fsNormal);
    EXPECT_FALSE(w.windowHandle()->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(w.winId(), id);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.geometry(), outer);
    EXPECT_TRUE(w.testAttribute(Qt::WA_QuitOnClose));
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
}

// The window is told when another window comes over it, from its first
// mapping on, and still after a change of its flags: Qt rewrites the events
// an X window asks for whenever it sets them.
TEST(ToolWindowScreenCopy, ToldWhenCoveredFromTheStartAndAfterItsFlagsChange) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "only an X server tells a window's visibility";
    ProbeWindow w;
    w.show();
    auto* screen = w.findChild<TScreenCopy*>();
    ASSERT_NE(screen, nullptr) << "made before the window was mapped";
    const auto waitUntil = [](const auto& done) {
        const QDeadlineTimer deadline(5000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    };
    ASSERT_TRUE(waitUntil([&] { return screen->WhollyVisible(); }));
    const qreal ratio = w.devicePixelRatioF();
    const QRect over(w.mapToGlobal(QPoint(w.width() / 2, w.height() / 2)) * ratio, QSize(40, 30));
    for (const TFormStyle style :
         {TFormStyle::fsNormal, TFormStyle::fsStayOnTop, TFormStyle::fsNormal}) {
        w.SetFormStyle(style);
        QCoreApplication::processEvents();
        {
            const TCoveringWindow cover(over);
            EXPECT_TRUE(waitUntil([&] { return !screen->WhollyVisible(); }))
                << "covered, style " << static_cast<int>(style);
        }
        EXPECT_TRUE(waitUntil([&] { return screen->WhollyVisible(); }))
            << "uncovered, style " << static_cast<int>(style);
    }
}

TEST_F(ToolWindowTest, FormPaintRunsOnShowAndHintIsNoTooltip) {
    EXPECT_GE(w.paints, 1);
    w.SetHint(QStringLiteral("Send 10"));
    EXPECT_EQ(w.Hint(), QStringLiteral("Send 10"));
    EXPECT_TRUE(w.toolTip().isEmpty());
    // The mouse resting on the caption or on a control asks for a tooltip; the
    // control passes the request on to the window, which shows none.
    const QPoint onCaption(40, kFrame + kCaption / 2);
    const QPoint onControl = w.ClientArea()->mapTo(&w, w.ClientArea()->rect().center());
    for (const auto& [widget, at] : {std::pair<QWidget*, QPoint>{&w, onCaption},
                                     {w.control, w.control->mapFrom(&w, onControl)}}) {
        QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &help);
        EXPECT_FALSE(QToolTip::isVisible()) << QToolTip::text().toStdString();
    }
}

} // namespace

// The sizing frame's bevel and the close box (its bevel and cross) are whole
// pixels on a screen scaled twice over: each of their pixels at a scale of
// one is a block of two by two device pixels there, with none left unpainted.
TEST_F(ToolWindowTest, FrameAndCloseBoxScaleToWholePixels) {
    w.control->hide(); // the client area's own pixels are not the frame's
    const auto rendered = [&](int scale) {
        QImage image(w.size() * scale, QImage::Format_RGB32);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::blue);
        w.render(&image);
        return image;
    };
    const QImage one = rendered(1);
    const QImage two = rendered(2);
    const QRect box = w.CloseBoxRect();
    const QRect bevelInside = w.rect().adjusted(2, 2, -2, -2);
    const QColor cross = w.palette().color(QPalette::ButtonText);
    int crossPixels = 0;
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x) {
            const bool inBox = box.contains(x, y);
            if (!inBox && bevelInside.contains(x, y))
                continue;
            ASSERT_NE(one.pixel(x, y), qRgb(0, 0, 255)) << x << "," << y;
            crossPixels += inBox && QColor(one.pixel(x, y)) == cross;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    ASSERT_EQ(two.pixel(2 * x + dx, 2 * y + dy), one.pixel(x, y))
                        << x << "," << y << " (" << dx << "," << dy << ")";
        }
    EXPECT_EQ(crossPixels, 22) << "six rows of two strokes two pixels long, crossing twice";
}
