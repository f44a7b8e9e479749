#include "mainform/strippanel.h"

#include <QPainter>
#include <algorithm>

TStripPanel::TStripPanel(QWidget* parent) : QFrame(parent) {
    // The frame's width still sets the contents rectangle, as for any QFrame.
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
}

void TStripPanel::paintEvent(QPaintEvent*) {
    const QRect r = rect();
    const int line = std::min({lineWidth(), r.width(), r.height()});
    if (line <= 0)
        return;
    const QColor color = palette().color(foregroundRole());
    QPainter p(this);
    p.fillRect(QRect(r.left(), r.top(), r.width(), line), color);
    p.fillRect(QRect(r.left(), r.bottom() + 1 - line, r.width(), line), color);
    p.fillRect(QRect(r.left(), r.top(), line, r.height()), color);
    p.fillRect(QRect(r.right() + 1 - line, r.top(), line, r.height()), color);
}
