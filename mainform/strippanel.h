#pragma once

#include "paint/directpaint.h"

#include <QFrame>
#include <QList>
#include <QObject>
#include <QString>

// The figures strip's panel: a single border in the panel's text colour
// round its background. QFrame draws that border through the style as a
// stroked outline, which on a screen scaled twice over lands half a device
// pixel off (one device pixel at the left and top, two set in by one at the
// right and bottom); drawn as filled edges it is whole pixels at any scale,
// and the style's path is left out of every repaint of the strip.
//
// Its figure labels' new texts are painted by the panel, background, border
// and the labels over them, straight into the window with the chart's
// changes of the same tick.
//
// A screen reader reads it by rows: each row a group of its labels, named
// by their texts read in order ("Send: 5000, Max: 80146, Total: 81046"),
// whose first label names the others.
class TStripRow;
class TStripPanel : public QFrame, public TDirectPaintable {
    // For its class name, which gives it its accessible interface.
    Q_OBJECT
public:
    explicit TStripPanel(QWidget* parent);

    // A row of labels, read left to right; rows are read in the order added.
    void AddRow(const QList<QWidget*>& labels);
    const QList<TStripRow*>& Rows() const { return rows_; }
    // The row a label is in, null if none.
    TStripRow* RowOf(const QWidget* label) const;

    // Moves and sizes one of its labels, its old and new places repainted
    // with the tick's other changes.
    void PlaceLabel(QWidget* label, const QRect& geometry);

    void PaintDirect(QPainter& painter, const QRegion& region) override;
    // Only a plain filled background is painted here as Qt paints it.
    bool CanPaintDirect() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void PaintBorder(QPainter& painter) const;

    QList<TStripRow*> rows_;
};

// One row of the strip as a screen reader has it; owned by its panel.
class TStripRow : public QObject {
    // For its class name, which gives it its accessible interface.
    Q_OBJECT
public:
    TStripRow(const QList<QWidget*>& labels, TStripPanel* panel);
    TStripPanel* Panel() const { return panel_; }
    const QList<QWidget*>& Labels() const { return labels_; }
    // The labels' texts in order, a caption ending in ':' joined to what
    // follows by a space, the rest by commas.
    QString Text() const;

private:
    TStripPanel* panel_;
    QList<QWidget*> labels_;
};
