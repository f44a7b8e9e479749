/*
 * Works out widget rectangles in the X screen's pixels and finds the child under a point.
 * TAccessibleWidget takes its rect() from AccessibleScreenRect and its childAt() from
 * AccessibleChildAt, which compares the point with the rect() of the children, so both must be in
 * the same pixels.
 */
#include "platform/accessible.h"

#include "platform/toolwindow.h"

#include <QScreen>
#include <QWidget>

#include <cmath>

namespace {

// Qt's conversion, undone: each screen keeps its top-left corner where X has
// it and is scaled from there by its own factor.
QPoint ToDevicePixels(QPointF p, const QScreen* screen, qreal factor) {
    const QPointF origin = screen ? QPointF(screen->geometry().topLeft()) : QPointF();
    // With a screen whose corner is at x = 1920 and a factor of 2, x = 2020 becomes 1920 + 100 * 2
    // = 2120.
    const QPointF device = origin + (p - origin) * factor;
    return {static_cast<int>(std::lround(device.x())), static_cast<int>(std::lround(device.y()))};
}

} // namespace

QRect AccessibleScreenRect(const QWidget* widget) {
    if (!widget || !widget->isVisible())
        return {};
    const QWidget* window = widget->window();
    const qreal factor = window->devicePixelRatioF();
    QPoint origin;
    if (const auto* tool = qobject_cast<const TToolWindow*>(window))
        origin = tool->ScreenOrigin();
    else
        origin = ToDevicePixels(window->mapToGlobal(QPointF(0, 0)), window->screen(), factor);
    // Both edges rounded, as Qt rounds a widget's rectangle onto the screen.
    const QPointF from = QPointF(widget->mapTo(window, QPoint(0, 0))) * factor;
    const QPointF to = from + QPointF(widget->width(), widget->height()) * factor;
    const QPoint topLeft(static_cast<int>(std::lround(from.x())),
                         static_cast<int>(std::lround(from.y())));
    // At a factor of 1.5, a widget 5 wide at x = 3 runs from 4.5 to 12, rounded to 5 and 12, so 7
    // wide. Rounding its width of 7.5 alone would give 8 and overlap a neighbour that starts at
    // 12.
    const QPoint beyond(static_cast<int>(std::lround(to.x())),
                        static_cast<int>(std::lround(to.y())));
    return {origin + topLeft, QSize(beyond.x() - topLeft.x(), beyond.y() - topLeft.y())};
}

QAccessibleInterface* AccessibleChildAt(const QAccessibleInterface* parent, int x, int y) {
    for (int i = parent->childCount() - 1; i >= 0; --i) {
        QAccessibleInterface* child = parent->child(i);
        if (child && child->rect().contains(x, y))
            return child;
    }
    return nullptr;
}

TAccessibleWidget::TAccessibleWidget(QWidget* widget, QAccessible::Role role)
    : QAccessibleWidget(widget, role) {}

QRect TAccessibleWidget::rect() const {
    return AccessibleScreenRect(widget());
}

QAccessibleInterface* TAccessibleWidget::childAt(int x, int y) const {
    return AccessibleChildAt(this, x, y);
}
