#pragma once

#include "chart/glyphcache.h"

#include <QFont>
#include <QHash>
#include <QLabel>
#include <QPointF>
#include <QRect>
#include <memory>

class QPainter;

// What the strip's labels share: the glyphs, and for each box height and
// first character, whether glyphs drawn there stand where QLabel puts them.
struct TFigureGlyphs {
    TGlyphCache glyphs;
    QFont placedFont;
    QHash<quint32, bool> placed; // box height << 16 | first character
};

// A label of the figures strip. Its figures change every second, and
// shaping their text anew each time, to size the label and again to paint
// it, cost more than the rest of a tick: the text is measured and drawn from
// glyphs shaped once (shared by the strip's labels), to the same size and
// pixels as QLabel's, and left to QLabel wherever that cannot be done.
class TFigureLabel : public QLabel {
public:
    TFigureLabel(std::shared_ptr<TFigureGlyphs> shared, const QString& text, QWidget* parent);

    // The box QLabel measures a line of `text` in for its size hint.
    QSize TextBox(const QString& text);
    // Whether the last paint drew the glyphs, not QLabel.
    bool PaintedFromGlyphs() const { return paintedFromGlyphs_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Whether QLabel would draw the text as one plain, left-aligned line in
    // the label's own font and text colour, which is what is drawn here.
    bool PlainLine() const;
    // Draws the text from the glyphs; false, with nothing drawn, where they
    // would not stand where QLabel puts them.
    bool DrawGlyphs();
    bool PlacedAsQLabel(int height, QChar first) const;
    QPointF BaselineOffset(int height) const;
    // Draws a line of text as QLabel would in the box `lines`, with the
    // baseline at `baseline` from the box's top left.
    bool DrawGlyphsIn(QPainter& painter, const QRect& lines, QPointF baseline,
                      const QString& text) const;
    QSize QtTextBox(const QString& text) const;

    std::shared_ptr<TFigureGlyphs> shared_;
    TGlyphCache* glyphs_;
    // Where QLabel puts the baseline of a line, from the top left of a box
    // `baselineHeight_` high, in the font `baselineFont_`.
    int baselineHeight_ = -1;
    QFont baselineFont_;
    QPointF baselineOffset_;
    bool paintedFromGlyphs_ = false;
    QFont boxFont_;
    int boxHeight_ = -1;
};
