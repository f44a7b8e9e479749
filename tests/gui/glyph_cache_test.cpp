// Text measured and drawn from glyphs shaped once must be what Qt's own text
// layout gives, to the fraction of a pixel and to the pixel, and anything the
// glyphs cannot give must be refused rather than drawn differently.
#include "chart/glyphcache.h"
#include "mainform/figurelabel.h"
#include "platform/formfont.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QStaticText>
#include <QTextLayout>
#include <gtest/gtest.h>
#include <memory>

namespace {

qreal QtWidth(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    return line.naturalTextWidth();
}

template <typename Paint> QImage Painted(Paint paint) {
    QImage image(160, 24, QImage::Format_RGB32);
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
            EXPECT_EQ(Painted([&](QPainter& p) { ASSERT_TRUE(glyphs.Draw(p, baseline, text)); }),
                      line);

            // As the legend drew it: laid out whole, at a text's top left.
            QStaticText laidOut(text);
            laidOut.setTextFormat(Qt::PlainText);
            const QImage legend = Painted([&](QPainter& p) {
                p.setFont(f.font);
                p.drawStaticText(QPoint(5, 3), laidOut);
            });
            EXPECT_EQ(Painted([&](QPainter& p) {
                          ASSERT_TRUE(glyphs.Draw(p, QPointF(5, 3 + ascent), text));
                      }),
                      legend);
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
        bool drawn = true;
        const QImage image = Painted([&](QPainter& p) { drawn = glyphs.Draw(p, {5, 15}, c.text); });
        EXPECT_FALSE(drawn);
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
// state, the pixels must be a QLabel's.
TEST(FigureLabel, LooksExactlyLikeAQLabel) {
    const auto glyphs = std::make_shared<TGlyphCache>();
    const struct {
        const char* name;
        bool enabled;
        Qt::Alignment alignment;
        int margin;
        QSize beyondText;
    } states[] = {
        {"as in the strip", true, Qt::AlignLeft | Qt::AlignVCenter, 0, QSize(0, 0)},
        {"in a larger box", true, Qt::AlignLeft | Qt::AlignVCenter, 0, QSize(9, 3)},
        {"cut off", true, Qt::AlignLeft | Qt::AlignVCenter, 0, QSize(-9, -3)},
        {"with a margin", true, Qt::AlignLeft | Qt::AlignVCenter, 2, QSize(9, 3)},
        {"disabled", false, Qt::AlignLeft | Qt::AlignVCenter, 0, QSize(9, 3)},
        {"right-aligned", true, Qt::AlignRight | Qt::AlignVCenter, 0, QSize(9, 3)},
    };
    const QStringList texts = SampleTexts() + QStringList{QString(), QStringLiteral("M\u00e1x: 1")};
    const std::vector<FontCase> fonts = Fonts();
    for (const FontCase& f : fonts) {
        SCOPED_TRACE(f.name);
        for (const auto& state : states) {
            SCOPED_TRACE(state.name);
            TFigureLabel figure(glyphs, QString(), nullptr);
            QLabel label;
            label.setTextFormat(Qt::PlainText);
            for (QLabel* l : {static_cast<QLabel*>(&figure), &label}) {
                l->setFont(f.font);
                l->setEnabled(state.enabled);
                l->setAlignment(state.alignment);
                l->setMargin(state.margin);
            }
            for (const QString& text : texts) {
                SCOPED_TRACE("\"" + text.toStdString() + "\"");
                for (QLabel* l : {static_cast<QLabel*>(&figure), &label}) {
                    l->setText(text);
                    l->adjustSize();
                    l->resize(l->size() + state.beyondText);
                }
                ASSERT_EQ(figure.size(), label.size());
                ASSERT_EQ(figure.grab().toImage(), label.grab().toImage());
                // And on a screen scaled twice over, where the painter scales.
                ASSERT_EQ(RenderedAtTwice(figure), RenderedAtTwice(label));
                // The form's own labels are the ones that tick.
                if (&f == &fonts[0] && &state < &states[3] && !text.isEmpty() &&
                    text.toLatin1() == text.toUtf8())
                    EXPECT_TRUE(figure.PaintedFromGlyphs());
            }
        }
    }
}

TEST(FigureLabel, MeasuresItsTextAsQLabelDoes) {
    const auto glyphs = std::make_shared<TGlyphCache>();
    TFigureLabel figure(glyphs, QString(), nullptr);
    figure.setFont(FormFont(11));
    for (const QString& text : SampleTexts() + QStringList{QStringLiteral("M\u00e1x: 1")}) {
        SCOPED_TRACE("\"" + text.toStdString() + "\"");
        EXPECT_EQ(figure.TextBox(text),
                  figure.fontMetrics()
                      .boundingRect(0, 0, 2000, 2000, Qt::AlignLeft | Qt::TextExpandTabs, text)
                      .size());
    }
}
