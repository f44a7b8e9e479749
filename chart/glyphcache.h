#pragma once

#include <QFont>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QStringView>
#include <array>
#include <optional>

class QPainter;

// One line of plain text, measured and drawn from glyphs shaped once per
// character and spacing found once per pair of characters, instead of
// shaping the whole text each time: a monitor's figures change every second
// and shaping them anew cost more than the rest of a tick.
//
// The result is exactly what QTextLayout gives (the same glyphs at the same
// positions, so the same width and the same pixels) wherever the font's
// shaping is a matter of single glyphs and pair kerning, which this checks
// for every character and pair it meets. Any other text (outside printable
// ASCII, a ligature, a character from a fallback font, a tab) gets nullopt
// or false, and the caller shapes it as usual.
class TGlyphCache {
public:
    // The font as the painter draws with it; a different one clears the cache.
    void SetFont(const QFont& font);
    const QFont& Font() const { return font_; }

    // The natural width of the text on one line, as QTextLine gives it.
    std::optional<qreal> Width(QStringView text);
    // Draws the text with the left end of its baseline at `baseline`, in the
    // painter's pen; false, with nothing drawn, where it cannot.
    bool Draw(QPainter& painter, QPointF baseline, QStringView text);

private:
    static constexpr char16_t kFirst = 0x20; // space
    static constexpr char16_t kLast = 0x7E;  // tilde
    struct Glyph {
        bool known = false;
        bool usable = false;
        quint32 index = 0;
        qreal advance = 0;
    };
    const Glyph& GlyphOf(char16_t c);
    std::optional<qreal> Kerning(char16_t left, char16_t right);
    // Lays the text out into indexes_ and positions_; false where it cannot.
    bool Compose(QStringView text);

    QFont font_;
    bool fontSet_ = false;
    QRawFont rawFont_;
    std::array<Glyph, kLast - kFirst + 1> glyphs_{};
    // Per pair (left << 16 | right): the spacing between them, or nullopt
    // where the pair shapes into something else than its two glyphs.
    QHash<quint32, std::optional<qreal>> kerning_;
    QList<quint32> indexes_;
    QList<QPointF> positions_;
    qreal width_ = 0;
};
