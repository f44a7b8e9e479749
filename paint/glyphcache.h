#pragma once

#include <QFont>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QRectF>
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

    // A text laid out from the glyphs, kept by a caller that draws the same
    // text more than once or wants to know what a new one changes.
    struct Line {
        QRawFont font;
        QList<quint32> indexes;
        QList<QPointF> positions;
        // Per glyph, how far right of its position its leftmost pixel can
        // lie (negative where it reaches left), and its rightmost.
        QList<qreal> inkLefts;
        QList<qreal> inkRights;
        qreal width = 0;
    };

    // The natural width of the text on one line, as QTextLine gives it.
    std::optional<qreal> Width(QStringView text);

    // Lays the text out into `line`; false where it cannot be drawn from the
    // glyphs (the line is then left empty).
    bool LayOut(QStringView text, Line& line);
    // Draws the line, in its own font and the painter's pen, with the left
    // end of its baseline at `baseline`; an empty line draws nothing. Glyphs
    // wholly left or right of `within` (the painter's coordinates) are left
    // out: a new figure repaints its last few digits.
    static void Draw(QPainter& painter, QPointF baseline, const Line& line, const QRectF& within);
    // How far right of the baseline's left end two lines in one font colour
    // the same pixels: left of the returned x, every pixel either draws is
    // drawn alike by the other. Infinity for the same line.
    static qreal SameLeftOf(const Line& was, const Line& is);

private:
    // How far antialiasing and hinting can take a glyph's pixels beyond
    // the font's bounding box of it.
    static constexpr qreal kInkSlack = 2;
    static constexpr char16_t kFirst = 0x20; // space
    static constexpr char16_t kLast = 0x7E;  // tilde
    struct Glyph {
        bool known = false;
        bool usable = false;
        quint32 index = 0;
        qreal advance = 0;
        qreal inkLeft = 0;
        qreal inkRight = 0;
    };
    const Glyph& GlyphOf(char16_t c);
    std::optional<qreal> Kerning(char16_t left, char16_t right);

    QFont font_;
    bool fontSet_ = false;
    QRawFont rawFont_;
    std::array<Glyph, kLast - kFirst + 1> glyphs_{};
    // Per pair (left << 16 | right): the spacing between them, or nullopt
    // where the pair shapes into something else than its two glyphs.
    QHash<quint32, std::optional<qreal>> kerning_;
    bool digitPairsShaped_ = false;
    Line line_; // for the callers that keep none
};
