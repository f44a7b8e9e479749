#pragma once

#include "chart/directpaint.h"

#include <QFrame>

// The figures strip's panel: a single border in the panel's text colour
// round its background. QFrame draws that border through the style as a
// stroked outline, which on a screen scaled twice over lands half a device
// pixel off (one device pixel at the left and top, two set in by one at the
// right and bottom); drawn as filled edges it is whole pixels at any scale,
// and the style's path is left out of every repaint of the strip.
//
// Its figure labels' new texts are painted by the panel, background, border
// and the labels over them, straight into the window with the chart's
// changes of the same tick.
class TStripPanel : public QFrame, public TDirectPaintable {
public:
    explicit TStripPanel(QWidget* parent);

    // Moves and sizes one of its labels, its old and new places repainted
    // with the tick's other changes.
    void PlaceLabel(QWidget* label, const QRect& geometry);

    void PaintDirect(QPainter& painter, const QRegion& region) override;
    // Only a plain filled background is painted here as Qt paints it.
    bool CanPaintDirect() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void PaintBorder(QPainter& painter) const;
};
