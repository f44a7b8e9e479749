#pragma once

#include "paint/glyphcache.h"

#include <QFont>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QWidget>
#include <memory>

struct TPaintCounters;

// A label of the figures strip: one line of plain text, at the left and
// centred in its height, measured and painted exactly as QLabel measures and
// paints one. Its figures change every second, and QLabel's own way of
// taking a new text (a layout request, an accessibility event, the text
// measured again and the whole label repainted) cost a good part of a tick.
// Here the text is laid out once from glyphs shaped once (shared by the
// strip's labels), and only the part of the label right of where the new
// text's glyphs first differ from the old is repainted (by its panel, where
// that paints its labels). A text the glyphs cannot give is measured and
// drawn by Qt, as QLabel does.
class TFigureLabel : public QWidget {
    // For its class name, which gives it its accessible interface.
    Q_OBJECT

public:
    TFigureLabel(std::shared_ptr<TGlyphCache> glyphs, const QString& text, QWidget* parent);

    const QString& text() const { return text_; }
    // Repaints what the new text changes; the size is left to the caller.
    void setText(const QString& text);

    // The size QLabel gives a label of this text.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Counts the texts it leaves to Qt's text drawing into `counters` from
    // now on; null stops it.
    void SetTestCounters(TPaintCounters* counters) { counters_ = counters; }

    // Paints the text onto `painter`, set to the label's coordinates: what
    // the label's paint event paints.
    void PaintContents(QPainter& painter);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Lays text_ out in the present font, measuring the font first where
    // that has changed: whenever the text or the font does.
    void LayOutText();
    // Where the text's baseline starts, from the top left, in a label
    // `height` high.
    QPointF Baseline(int height) const;
    QSize QtTextBox(const QString& text) const;
    void RepaintPart(const QRect& part);

    std::shared_ptr<TGlyphCache> glyphs_;
    QString text_;
    // The text laid out from the glyphs, in `lineFont_`; `laidOut_` false
    // where the glyphs cannot give it.
    TGlyphCache::Line line_;
    // The text before, kept for the comparison and for its lists' room.
    TGlyphCache::Line previous_;
    bool laidOut_ = false;
    QFont lineFont_;
    // The height of one line of text in `lineFont_`, whatever the text.
    int lineHeight_ = 0;
    // The font's own height, past which Qt cuts the text off at the box.
    qreal fontHeight_ = 0;
    mutable int baselineHeight_ = -1;
    mutable QPointF baselineOffset_;
    TPaintCounters* counters_ = nullptr;
};
