#include "mainform/strippanel.h"

#include "mainform/figurelabel.h"

#include <QPainter>
#include <algorithm>

TStripPanel::TStripPanel(QWidget* parent) : QFrame(parent) {
    // The frame's width still sets the contents rectangle, as for any QFrame.
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
}

void TStripPanel::PlaceLabel(QWidget* label, const QRect& geometry) {
    const QRect was = label->geometry();
    if (geometry == was)
        return;
    if (!label->isVisible()) {
        label->setGeometry(geometry);
        return;
    }
    // Left to itself, Qt marks the old and new places dirty and repaints them
    // in a pass of its own after the tick, with a flush and an event of its
    // own: on a busy link a figure changes width nearly every second. With
    // updates held (as Qt holds them while it sends a widget's first move
    // and resize) nothing is marked, and the two places are asked for here.
    const bool panelHeld = testAttribute(Qt::WA_UpdatesDisabled);
    const bool labelHeld = label->testAttribute(Qt::WA_UpdatesDisabled);
    setAttribute(Qt::WA_UpdatesDisabled);
    label->setAttribute(Qt::WA_UpdatesDisabled);
    label->setGeometry(geometry);
    label->setAttribute(Qt::WA_UpdatesDisabled, labelHeld);
    setAttribute(Qt::WA_UpdatesDisabled, panelHeld);
    TDirectPaint::For(this).Ask(this, QRegion(was).united(label->geometry()));
}

void TStripPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    PaintBorder(p);
}

void TStripPanel::PaintBorder(QPainter& p) const {
    const QRect r = rect();
    const int line = std::min({lineWidth(), r.width(), r.height()});
    if (line <= 0)
        return;
    const QColor color = palette().color(foregroundRole());
    p.fillRect(QRect(r.left(), r.top(), r.width(), line), color);
    p.fillRect(QRect(r.left(), r.bottom() + 1 - line, r.width(), line), color);
    p.fillRect(QRect(r.left(), r.top(), line, r.height()), color);
    p.fillRect(QRect(r.right() + 1 - line, r.top(), line, r.height()), color);
}

bool TStripPanel::CanPaintDirect() const {
    if (!autoFillBackground() || palette().brush(backgroundRole()).style() != Qt::SolidPattern)
        return false;
    // Only figure labels, which fill no background of their own, are
    // painted over the panel here.
    for (const QObject* child : children()) {
        if (!child->isWidgetType() || !static_cast<const QWidget*>(child)->isVisible())
            continue;
        const auto* label = qobject_cast<const TFigureLabel*>(child);
        if (!label || label->autoFillBackground())
            return false;
    }
    return true;
}

void TStripPanel::PaintDirect(QPainter& p, const QRegion& region) {
    // As Qt paints a widget and its children: the background, the panel's
    // own paint, then each child in its order, clipped to its rectangle.
    p.fillRect(rect(), palette().brush(backgroundRole()));
    PaintBorder(p);
    const QRect bounds = region.boundingRect();
    for (QObject* child : children()) {
        auto* label = qobject_cast<TFigureLabel*>(child);
        if (!label || !label->isVisible() || !label->geometry().intersects(bounds))
            continue;
        p.save();
        p.setClipRect(label->geometry(), Qt::IntersectClip);
        p.translate(label->pos());
        label->PaintContents(p);
        p.restore();
    }
}
