#pragma once

#include <QFrame>

// The figures strip's panel: a single border in the panel's text colour
// round its background. QFrame draws that border through the style as a
// stroked outline, which on a screen scaled twice over lands half a device
// pixel off (one device pixel at the left and top, two set in by one at the
// right and bottom); drawn as filled edges it is whole pixels at any scale,
// and the style's path is left out of every repaint of the strip.
class TStripPanel : public QFrame {
public:
    explicit TStripPanel(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
