#pragma once

#include "paint/directpaint.h"

#include <QPointer>
#include <QWidget>

// Counts what the paint layer does for `widget`'s window while it lives,
// from zero. One made while another counts takes over, and hands what it
// counted on to the other when it goes.
class TCountedPaints {
public:
    explicit TCountedPaints(QWidget* widget)
        : paint_(&TDirectPaint::For(widget)), previous_(paint_->TestCounters()) {
        paint_->SetTestCounters(&counts_);
    }
    ~TCountedPaints() {
        if (!paint_ || paint_->TestCounters() != &counts_)
            return;
        paint_->SetTestCounters(previous_);
        if (previous_) {
            previous_->directParts += counts_.directParts;
            previous_->repaintedParts += counts_.repaintedParts;
            previous_->screenMoves += counts_.screenMoves;
            previous_->imageMoves += counts_.imageMoves;
        }
    }
    TCountedPaints(const TCountedPaints&) = delete;
    TCountedPaints& operator=(const TCountedPaints&) = delete;

    // Parts painted straight into the window's image, and parts left to
    // Qt's repaint.
    int DirectParts() const { return counts_.directParts; }
    int RepaintedParts() const { return counts_.repaintedParts; }
    // Moves made on screen, and in the window's image.
    int ScreenMoves() const { return counts_.screenMoves; }
    int ImageMoves() const { return counts_.imageMoves; }

private:
    QPointer<TDirectPaint> paint_;
    TPaintCounters* previous_;
    TPaintCounters counts_;
};
