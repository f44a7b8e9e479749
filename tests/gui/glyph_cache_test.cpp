// Text measured and drawn from glyphs shaped once must be what Qt's own text
// layout gives, to the fraction of a pixel and to the pixel, and anything the
// glyphs cannot give must be refused rather than drawn differently.
#include "mainform/figurelabel.h"
#include "mainform/strippanel.h"
#include "paint/glyphcache.h"
#include "platform/formfont.h"
#include "support/paint_counters.h"
#include "support/window_pixels.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QRandomGenerator>
#include <QScreen>
#include <QStaticText>
#include <QTextLayout>
#include <gtest/gtest.h>
#include <memory>
#include <numeric>

namespace {

qreal QtWidth(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    return line.naturalTextWidth();
}

const QRectF kImageRect(0, 0, 160, 24);

template <typename Paint> QImage Painted(Paint paint) {
    QImage image(kImageRect.size().toSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QColor(0x80, 0, 0x80));
    paint(painter);
    return image;
}

// The figures and legend texts the monitor shows, the widest first, and
// printable ASCII at random around them.
QStringList SampleTexts() {
    QStringList texts = {QStringLiteral("-2147483648"),
                         QStringLiteral("Max: 2147483647"),
                         QStringLiteral("Total: 4294967295"),
                         QStringLiteral("Send 80146"),
                         QStringLiteral("Recv 0"),
                         QStringLiteral("CPU 100"),
                         QStringLiteral("11"),
                         QStringLiteral(" leading space"),
                         QStringLiteral("trailing space "),
                         QStringLiteral("AVAWAY Tj f.")};
    QRandomGenerator random(17);
    for (int i = 0; i < 300; ++i) {
        QString text;
        const int length = 1 + random.bounded(14);
        for (int c = 0; c < length; ++c)
            text += QChar(char16_t(0x20 + random.bounded(0x7F - 0x20)));
        texts += text;
    }
    return texts;
}

struct FontCase {
    const char* name;
    QFont font;
};

std::vector<FontCase> Fonts() {
    QFont serif(QStringLiteral("DejaVu Serif"));
    serif.setPixelSize(17);
    QFont serifPoints = serif;
    serifPoints.setPointSize(13);
    return {{"form font", FormFont(11)},
            {"form font bold", FormFont(16, true)},
            {"serif", serif},
            {"serif in points", serifPoints}};
}

} // namespace

TEST(GlyphCache, GivesQtsWidthsAndPixelsForEveryPrintableText) {
    for (const FontCase& f : Fonts()) {
        SCOPED_TRACE(f.name);
        TGlyphCache glyphs;
        glyphs.SetFont(f.font);
        const qreal ascent = QFontMetricsF(f.font).ascent();
        for (const QString& text : SampleTexts()) {
            SCOPED_TRACE("\"" + text.toStdString() + "\"");
            const std::optional<qreal> width = glyphs.Width(text);
            ASSERT_TRUE(width.has_value());
            EXPECT_EQ(*width, QtWidth(text, f.font));

            // As a line of text is drawn from its baseline.
            const QPointF baseline(3.5, 2 + ascent);
            const QImage line = Painted([&](QPainter& p) {
                p.setFont(f.font);
                p.drawText(baseline, text);
            });
            TGlyphCache::Line laidOutLine;
            ASSERT_TRUE(glyphs.LayOut(text, laidOutLine));
            EXPECT_EQ(laidOutLine.width, *width);
            EXPECT_EQ(Painted([&](QPainter& p) {
                          TGlyphCache::Draw(p, baseline, laidOutLine, kImageRect);
                      }),
                      line);

            // As the legend drew it: laid out whole, at a text's top left.
            QStaticText laidOut(text);
            laidOut.setTextFormat(Qt::PlainText);
            const QImage legend = Painted([&](QPainter& p) {
                p.setFont(f.font);
                p.drawStaticText(QPoint(5, 3), laidOut);
            });
            EXPECT_EQ(Painted([&](QPainter& p) {
                          TGlyphCache::Draw(p, QPointF(5, 3 + ascent), laidOutLine, kImageRect);
                      }),
                      legend);
        }
    }
}

// Drawn for a part only, a line leaves out the glyphs that colour nothing
// there: what the part shows is what the whole line draws in it, wherever
// the part starts and ends, and glyphs reaching past their advance (italic,
// a wide "W") are kept where they reach in.
TEST(GlyphCache, DrawnForAPartItColoursThatPartAsTheWholeLineDoes) {
    QFont italic(QStringLiteral("DejaVu Serif"));
    italic.setPixelSize(17);
    italic.setItalic(true);
    std::vector<FontCase> fonts = Fonts();
    fonts.push_back({"italic serif", italic});
    for (const FontCase& f : fonts) {
        SCOPED_TRACE(f.name);
        TGlyphCache glyphs;
        glyphs.SetFont(f.font);
        const QPointF baseline(3.5, 2 + QFontMetricsF(f.font).ascent());
        for (const QString& text : {QStringLiteral("Total: 4294967295"),
                                   QStringLiteral("AVAWAY Tj f."), QStringLiteral("W///WW j")}) {
            SCOPED_TRACE("\"" + text.toStdString() + "\"");
            TGlyphCache::Line line;
            ASSERT_TRUE(glyphs.LayOut(text, line));
            const int right = static_cast<int>(baseline.x() + line.width) + 4;
            for (int left = 0; left < right; left += 3) {
                for (const int width : {1, 4, 9, right}) {
                    const QRect part(left, 0, width, 24);
                    const auto drawn = [&](const QRectF& within) {
                        return Painted([&](QPainter& p) {
                            p.setClipRect(part);
                            TGlyphCache::Draw(p, baseline, line, within);
                        });
                    };
                    ASSERT_EQ(drawn(part), drawn(kImageRect))
                        << "from " << left << ", " << width << " wide";
                }
            }
        }
    }
}

TEST(GlyphCache, RefusesWhatItCannotGiveAsQtWould) {
    QFont underlined = FormFont(11);
    underlined.setUnderline(true);
    QFont spaced = FormFont(11);
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    const struct {
        const char* name;
        QFont font;
        QString text;
    } cases[] = {
        {"nothing", FormFont(11), QString()},
        {"beyond ASCII", FormFont(11), QStringLiteral("Max: 12\u00e9")},
        {"a tab", FormFont(11), QStringLiteral("Max:\t12")},
        {"a line break", FormFont(11), QStringLiteral("12\n34")},
        {"an underlined font", underlined, QStringLiteral("12")},
        {"added letter spacing", spaced, QStringLiteral("12")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TGlyphCache glyphs;
        glyphs.SetFont(c.font);
        EXPECT_FALSE(glyphs.Width(c.text).has_value());
        TGlyphCache::Line line;
        EXPECT_FALSE(glyphs.LayOut(c.text, line));
        const QImage image = Painted([&](QPainter& p) {
            TGlyphCache::Draw(p, {5, 15}, line, kImageRect);
        });
        EXPECT_EQ(image, Painted([](QPainter&) {})) << "nothing may be drawn";
    }
}

TEST(GlyphCache, ANewFontForgetsTheOldOnesGlyphs) {
    TGlyphCache glyphs;
    glyphs.SetFont(FormFont(11));
    const QString text = QStringLiteral("Total: 4294967295");
    ASSERT_TRUE(glyphs.Width(text));
    for (const QFont& font : {FormFont(20), FormFont(20, true), FormFont(11)}) {
        glyphs.SetFont(font);
        EXPECT_EQ(glyphs.Width(text), QtWidth(text, font));
    }
}

QImage RenderedAtTwice(QWidget& widget) {
    QImage image(widget.size() * 2, QImage::Format_RGB32);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    widget.render(&image);
    return image;
}

// The strip's labels draw their own text; whatever their text, font and
// state, the size and the pixels must be a QLabel's.
TEST(FigureLabel, LooksExactlyLikeAQLabel) {
    const auto glyphs = std::make_shared<TGlyphCache>();
    const struct {
        const char* name;
        bool enabled;
        Qt::LayoutDirection direction;
        QSize beyondText;
    } states[] = {
        {"as in the strip", true, Qt::LeftToRight, QSize(0, 0)},
        {"in a larger box", true, Qt::LeftToRight, QSize(9, 3)},
        {"cut off", true, Qt::LeftToRight, QSize(-9, -3)},
        {"right to left", true, Qt::RightToLeft, QSize(9, 3)},
        {"disabled", false, Qt::LeftToRight, QSize(9, 3)},
    };
    const QStringList texts = SampleTexts() + QStringList{QString(), QStringLiteral("M\u00e1x: 1")};
    const std::vector<FontCase> fonts = Fonts();
    for (const FontCase& f : fonts) {
        SCOPED_TRACE(f.name);
        for (const auto& state : states) {
            SCOPED_TRACE(state.name);
            TFigureLabel figure(glyphs, QString(), nullptr);
            TPaintCounters counts;
            figure.SetTestCounters(&counts);
            QLabel label;
            label.setTextFormat(Qt::PlainText);
            for (QWidget* w : {static_cast<QWidget*>(&figure), static_cast<QWidget*>(&label)}) {
                w->setFont(f.font);
                w->setEnabled(state.enabled);
                w->setLayoutDirection(state.direction);
            }
            for (const QString& text : texts) {
                SCOPED_TRACE("\"" + text.toStdString() + "\"");
                figure.setText(text);
                label.setText(text);
                ASSERT_EQ(figure.sizeHint(), label.sizeHint());
                const int drawnByQt = counts.textsDrawnByQt;
                for (QWidget* w : {static_cast<QWidget*>(&figure), static_cast<QWidget*>(&label)}) {
                    w->adjustSize();
                    w->resize(w->size() + state.beyondText);
                }
                ASSERT_EQ(figure.grab().toImage(), label.grab().toImage());
                // And on a screen scaled twice over, where the painter scales.
                ASSERT_EQ(RenderedAtTwice(figure), RenderedAtTwice(label));
                // The form's own labels are the ones that tick.
                if (&f == &fonts[0] && state.enabled && !text.isEmpty() &&
                    text.toLatin1() == text.toUtf8()) {
                    EXPECT_EQ(counts.textsDrawnByQt, drawnByQt) << "drawn by Qt";
                }
            }
        }
    }
}

// A label whose font changes after its text was set, on the label itself or
// on the widget it stands in, measures and draws the text in the new font,
// as a QLabel does.
TEST(FigureLabel, TakesANewFontAsAQLabelDoes) {
    const auto glyphs = std::make_shared<TGlyphCache>();
    const QString text = QStringLiteral("Total: 81046");
    for (const bool onParent : {false, true}) {
        SCOPED_TRACE(onParent ? "set on the parent" : "set on the label");
        QWidget figureParent;
        QWidget labelParent;
        TFigureLabel figure(glyphs, text, &figureParent);
        QLabel label(text, &labelParent);
        label.setTextFormat(Qt::PlainText);
        for (const FontCase& f : Fonts()) {
            SCOPED_TRACE(f.name);
            for (QWidget* w : {static_cast<QWidget*>(&figure), static_cast<QWidget*>(&label)})
                (onParent ? w->parentWidget() : w)->setFont(f.font);
            ASSERT_EQ(figure.sizeHint(), label.sizeHint());
            figure.adjustSize();
            label.adjustSize();
            ASSERT_EQ(figure.grab().toImage(), label.grab().toImage());
        }
    }
}

TEST(FigureLabel, IsStaticTextNamedByItsTextToAScreenReader) {
    const auto glyphs = std::make_shared<TGlyphCache>();
    TFigureLabel figure(glyphs, QStringLiteral("Send:"), nullptr);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&figure);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::StaticText);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Send:"));
    figure.setText(QStringLiteral("Total: 17"));
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Total: 17"));
}

namespace {

// A figure label in a shown window, for what partial repaints leave on
// screen: straight in the window, repainted by Qt, or in a strip panel,
// which paints its labels' new texts straight into the window.
struct ShownLabel {
    QWidget window;
    TStripPanel* panel = nullptr;
    TFigureLabel* label;
    QList<QRegion> painted;

    ShownLabel(const QFont& font, bool inPanel)
        : panel(inPanel ? new TStripPanel(&window) : nullptr),
          label(new TFigureLabel(std::make_shared<TGlyphCache>(), QString(),
                                 inPanel ? static_cast<QWidget*>(panel) : &window)) {
        window.setFont(font);
        window.setAutoFillBackground(true);
        window.resize(260, 40);
        if (panel) {
            QPalette white = panel->palette();
            white.setColor(QPalette::Window, Qt::white);
            panel->setPalette(white);
            panel->setAutoFillBackground(true);
            panel->setGeometry(3, 4, 250, 32);
            label->move(0, 9); // over the border, as the strip's first labels
        } else {
            label->move(7, 9);
        }
        ShowUntilExposed(window);
    }
    // Sets the text and sizes the label as the strip does, and lets the
    // repaint happen; the regions Qt painted are kept.
    void Show(const QString& text) {
        painted.clear();
        label->setText(text);
        label->resize(label->sizeHint());
        RecordPaints recorder(this);
        label->installEventFilter(&recorder);
        QCoreApplication::processEvents();
        label->removeEventFilter(&recorder);
    }
    QWidget& Shown() const { return panel ? *static_cast<QWidget*>(panel) : *label; }
    QImage OnScreen() const { return WindowPixels(Shown()); }
    QImage FullRender() const {
        return Shown().grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    struct RecordPaints : QObject {
        explicit RecordPaints(ShownLabel* shown) : shown(shown) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                shown->painted += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
        ShownLabel* shown;
    };
};

} // namespace

// A new text repaints only right of where its glyphs first differ from the
// old ones, and what is on screen is then what a full repaint gives.
TEST(FigureLabel, RepaintsOnlyWhereTheNewTextDiffers) {
    for (const bool inPanel : {false, true})
        for (const FontCase& f : Fonts()) {
            SCOPED_TRACE(std::string(f.name) + (inPanel ? " in a strip panel" : ""));
            ShownLabel shown(f.font, inPanel);
            const TCountedPaints direct(shown.label);
            const QFontMetricsF metrics(f.font);
            const struct {
                const char* text;
                // The text the old and new ones share, or nullptr for a whole
                // repaint.
                const char* same;
            } steps[] = {
                {"Total: 123456", nullptr},
                {"Total: 123457", "Total: 12345"},
                {"Total: 124000", "Total: 12"},
                {"Total: 124000 and more", nullptr}, // wider: resized
                {"Total: 124000 and", "Total: 124000 an"},
                {"Total: 9", "Total: "},
                {"AVAWAY", nullptr},
                {"AVAWAT", "AVAWA"},      // a kerned pair: the last glyph moves
                {"M\u00e1x: 1", nullptr}, // not from the glyphs
                {"Max: 1", nullptr},
                {"", nullptr},
                {"0", nullptr},
            };
            for (const auto& step : steps) {
                const QString text = QString::fromUtf8(step.text);
                SCOPED_TRACE("\"" + text.toStdString() + "\"");
                const QSize was = shown.label->size();
                const int directBefore = direct.DirectParts();
                shown.Show(text);
                ASSERT_EQ(shown.OnScreen(), shown.FullRender());
                const bool resized = shown.label->size() != was;
                // The panel's paint of the new text goes straight into the window
                // (a label resized is repainted by Qt as well).
                if (!inPanel || !resized) {
                    EXPECT_EQ(direct.DirectParts() - directBefore, inPanel ? 1 : 0);
                }
                EXPECT_EQ(direct.RepaintedParts(), 0);
                if (step.same && !resized && !inPanel) {
                    // Nothing left of the shared glyphs' ink but what antialiasing
                    // and the ink slack add.
                    const QRect region = QRegion(std::accumulate(shown.painted.begin(),
                                                                 shown.painted.end(), QRegion()))
                                             .boundingRect();
                    const qreal shared = metrics.horizontalAdvance(QString::fromUtf8(step.same));
                    EXPECT_GT(region.left(), shared - 6) << "repainted from " << region.left();
                }
            }
        }
}
