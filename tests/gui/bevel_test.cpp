#include "platform/bevel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <functional>
#include <qdrawutil.h>
#include <string>

namespace {

using Draw = std::function<void(QPainter&, const QRect&, const QPalette&, bool, const QBrush*)>;

QImage Drawn(const Draw& draw, QSize canvas, const QRect& r, bool sunken, int scale) {
    QImage image(canvas * scale, QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::blue);
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Light, QColor(250, 250, 250));
    palette.setColor(QPalette::Midlight, QColor(200, 200, 200));
    palette.setColor(QPalette::Button, QColor(180, 180, 180));
    palette.setColor(QPalette::Dark, QColor(120, 120, 120));
    palette.setColor(QPalette::Shadow, QColor(10, 10, 10));
    const QBrush fill(QColor(220, 30, 30));
    QPainter p(&image);
    draw(p, r, palette, sunken, &fill);
    return image;
}

} // namespace

// Qt's bevels pixel for pixel at a scale of one (from three pixels across,
// and none below two), and each of their pixels as a whole block of device
// pixels on a screen scaled twice over.
TEST(Bevel, PanelsAndButtonsAreQtsAtOneAndScaleWhole) {
    const struct {
        const char* name;
        Draw ours;
        Draw qts;
    } kinds[] = {
        {"panel",
         [](QPainter& p, const QRect& r, const QPalette& pal, bool s, const QBrush* f) {
             DrawWinPanel(p, r, pal, s, f);
         },
         [](QPainter& p, const QRect& r, const QPalette& pal, bool s, const QBrush* f) {
             qDrawWinPanel(&p, r, pal, s, f);
         }},
        {"button",
         [](QPainter& p, const QRect& r, const QPalette& pal, bool s, const QBrush* f) {
             DrawWinButton(p, r, pal, s, f);
         },
         [](QPainter& p, const QRect& r, const QPalette& pal, bool s, const QBrush* f) {
             qDrawWinButton(&p, r, pal, s, f);
         }},
    };
    const QSize canvas(48, 24);
    for (const auto& kind : kinds)
        for (const bool sunken : {false, true})
            for (const QRect r : {QRect(3, 2, 40, 17), QRect(0, 0, 48, 24), QRect(5, 5, 5, 5),
                                  QRect(1, 1, 4, 7), QRect(2, 2, 3, 3), QRect(7, 3, 1, 9)}) {
                SCOPED_TRACE(std::string(kind.name) + (sunken ? " sunken " : " raised ") +
                             std::to_string(r.width()) + "x" + std::to_string(r.height()));
                const QImage ours = Drawn(kind.ours, canvas, r, sunken, 1);
                EXPECT_EQ(ours, Drawn(kind.qts, canvas, r, sunken, 1));
                const QImage scaled = Drawn(kind.ours, canvas, r, sunken, 2);
                for (int y = 0; y < scaled.height(); ++y)
                    for (int x = 0; x < scaled.width(); ++x)
                        ASSERT_EQ(scaled.pixel(x, y), ours.pixel(x / 2, y / 2)) << x << "," << y;
            }
}
