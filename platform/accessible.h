#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QRect>
#include <QString>

class QWidget;

// Where a widget is on the X screen, in the screen's own pixels: what an
// assistive tool (a screen reader's mouse review, a magnifier) takes a
// position in. Qt's own interfaces give Qt's device-independent pixels from
// where Qt believes the window is; a frameless tool window's place is known
// only from X (see TToolWindow::ScreenOrigin()). Empty while hidden.
QRect AccessibleScreenRect(const QWidget* widget);

// The accessible interface of a widget that stands where it is on screen:
// its rectangle, and which of its children a point of the screen is on, in
// the screen's pixels.
class TAccessibleWidget : public QAccessibleWidget {
public:
    explicit TAccessibleWidget(QWidget* widget, QAccessible::Role role = QAccessible::Client);
    QRect rect() const override;
    QAccessibleInterface* childAt(int x, int y) const override;
};

// Which child of `parent` a point of the screen is on, the last painted
// first; null where none.
QAccessibleInterface* AccessibleChildAt(const QAccessibleInterface* parent, int x, int y);
