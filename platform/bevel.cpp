#include "platform/bevel.h"

#include <QBrush>
#include <QColor>
#include <QPainter>
#include <QPalette>

void DrawBevelShades(QPainter& p, const QRect& r, const QColor& outerTopLeft,
                     const QColor& outerBottomRight, const QColor& innerTopLeft,
                     const QColor& innerBottomRight, const QBrush* fill) {
    const int x = r.x(), y = r.y(), w = r.width(), h = r.height();
    if (w < 2 || h < 2)
        return;
    // Each shade is a row and a column; later ones are drawn over earlier
    // ones where they meet, in the order Qt draws its outlines.
    const auto shade = [&](const QColor& c, const QRect& row, const QRect& column) {
        p.fillRect(row, c);
        p.fillRect(column, c);
    };
    shade(outerTopLeft, QRect(x, y, w - 1, 1), QRect(x, y, 1, h - 1));
    shade(outerBottomRight, QRect(x, y + h - 1, w, 1), QRect(x + w - 1, y, 1, h));
    if (w > 4 && h > 4) {
        shade(innerTopLeft, QRect(x + 1, y + 1, w - 3, 1), QRect(x + 1, y + 1, 1, h - 3));
        shade(innerBottomRight, QRect(x + 1, y + h - 2, w - 2, 1),
              QRect(x + w - 2, y + 1, 1, h - 2));
        if (fill)
            p.fillRect(QRect(x + 2, y + 2, w - 4, h - 4), *fill);
    }
}

void DrawWinPanel(QPainter& p, const QRect& r, const QPalette& palette, bool sunken,
                  const QBrush* fill) {
    if (sunken)
        DrawBevelShades(p, r, palette.dark().color(), palette.light().color(),
                        palette.shadow().color(), palette.midlight().color(), fill);
    else
        DrawBevelShades(p, r, palette.light().color(), palette.shadow().color(),
                        palette.midlight().color(), palette.dark().color(), fill);
}

void DrawWinButton(QPainter& p, const QRect& r, const QPalette& palette, bool sunken,
                   const QBrush* fill) {
    if (sunken)
        DrawBevelShades(p, r, palette.shadow().color(), palette.light().color(),
                        palette.dark().color(), palette.button().color(), fill);
    else
        DrawBevelShades(p, r, palette.light().color(), palette.shadow().color(),
                        palette.button().color(), palette.dark().color(), fill);
}
