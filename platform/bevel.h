#pragma once

#include <QRect>

class QBrush;
class QColor;
class QPainter;
class QPalette;

// The two-pixel bevels of the classic desktop look (a raised frame, a button
// up or pressed), in the colours and layout of Qt's qDrawWinPanel and
// qDrawWinButton, but drawn as filled rows and columns: Qt strokes them as
// outlines, which on a screen scaled twice over land half a device pixel
// off and leave device pixels between the shades unpainted. At a scale of
// one the pixels are Qt's, for any bevel three or more pixels across and
// down (Qt's outlines of a 2 x 2 one come out as a single pixel).
void DrawBevelShades(QPainter& p, const QRect& r, const QColor& outerTopLeft,
                     const QColor& outerBottomRight, const QColor& innerTopLeft,
                     const QColor& innerBottomRight, const QBrush* fill);
void DrawWinPanel(QPainter& p, const QRect& r, const QPalette& palette, bool sunken,
                  const QBrush* fill);
void DrawWinButton(QPainter& p, const QRect& r, const QPalette& palette, bool sunken,
                   const QBrush* fill);
