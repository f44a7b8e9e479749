#include "mainform/strippanel.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>
#include <string>

// The strip's border is one pixel of its text colour right round the edge,
// with its background inside, also on a screen scaled twice over.
TEST(StripPanel, BorderIsOnePixelRoundTheEdge) {
    for (const int scale : {1, 2})
        for (const QSize size : {QSize(332, 33), QSize(5, 3), QSize(1, 1)}) {
            SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                         " at " + std::to_string(scale));
            TStripPanel panel(nullptr);
            QPalette palette = panel.palette();
            palette.setColor(QPalette::Window, Qt::white);
            palette.setColor(QPalette::WindowText, Qt::black);
            panel.setPalette(palette);
            panel.setAutoFillBackground(true);
            panel.resize(size);
            QImage shown(size * scale, QImage::Format_RGB32);
            shown.setDevicePixelRatio(scale);
            shown.fill(Qt::blue);
            panel.render(&shown);
            const auto inside = [&](int x, int y) {
                return x >= scale && y >= scale && x < shown.width() - scale &&
                       y < shown.height() - scale;
            };
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x) {
                    const QRgb expected = inside(x, y) ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
                    ASSERT_EQ(shown.pixel(x, y), expected) << x << "," << y;
                }
        }
}
