#pragma once

#include <QFont>
#include <QLabel>
#include <QPointF>
#include <QRect>
#include <memory>

class QPainter;
class TGlyphCache;

// A label of the figures strip. Its figures change every second, and
// shaping their text anew each time, to size the label and again to paint
// it, cost more than the rest of a tick: the text is measured and drawn from
// glyphs shaped once (shared by the strip's labels), to the same size and
// pixels as QLabel's, and left to QLabel wherever that cannot be done.
class TFigureLabel : public QLabel {
public:
    TFigureLabel(std::shared_ptr<TGlyphCache> glyphs, const QString& text, QWidget* parent);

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
    // Draws the text, `width` wide, from the glyphs where QLabel puts it.
    void DrawGlyphs(qreal width);
    QPointF BaselineOffset(int height) const;
    QSize QtTextBox(const QString& text) const;

    std::shared_ptr<TGlyphCache> glyphs_;
    // Where QLabel puts the baseline of a line, from the top left of a box
    // `baselineHeight_` high, in the font `baselineFont_`.
    int baselineHeight_ = -1;
    QFont baselineFont_;
    QPointF baselineOffset_;
    bool paintedFromGlyphs_ = false;
    QFont boxFont_;
    int boxHeight_ = -1;
};
