#include "mainform/figurelabel.h"

#include "chart/glyphcache.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPixmap>
#include <cmath>

namespace {
constexpr Qt::Alignment kLeftLine = Qt::AlignLeft | Qt::AlignVCenter;
}

TFigureLabel::TFigureLabel(std::shared_ptr<TGlyphCache> glyphs, const QString& text,
                           QWidget* parent)
    : QLabel(text, parent), glyphs_(std::move(glyphs)) {
    setTextFormat(Qt::PlainText);
}

QSize TFigureLabel::QtTextBox(const QString& text) const {
    return fontMetrics()
        .boundingRect(0, 0, 2000, 2000, Qt::AlignLeft | Qt::TextExpandTabs, text)
        .size();
}

QSize TFigureLabel::TextBox(const QString& text) {
    glyphs_->SetFont(font());
    if (const std::optional<qreal> width = glyphs_->Width(text)) {
        // One line is as high as the font's line, whatever its text.
        if (boxHeight_ < 0 || font() != boxFont_) {
            boxFont_ = font();
            boxHeight_ = QtTextBox(QStringLiteral("0")).height();
        }
        return QSize(static_cast<int>(std::ceil(*width)), boxHeight_);
    }
    return QtTextBox(text);
}

bool TFigureLabel::PlainLine() const {
    constexpr Qt::TextInteractionFlags kNeedsTextControl =
        Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;
    return textFormat() == Qt::PlainText && !wordWrap() && frameWidth() == 0 && indent() <= 0 &&
           alignment() == kLeftLine && layoutDirection() == Qt::LeftToRight && isEnabled() &&
           !(textInteractionFlags() & kNeedsTextControl) && pixmap().isNull() && !movie();
}

QPointF TFigureLabel::BaselineOffset(int height) const {
    const QFontMetricsF metrics(font());
    const QRectF line =
        metrics.boundingRect(QRectF(0, 0, 200, height), kLeftLine, QStringLiteral("0"));
    return QPointF(line.left(), line.top() + metrics.ascent());
}

void TFigureLabel::DrawGlyphs(qreal width) {
    const QRect lines = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    if (lines.height() != baselineHeight_ || font() != baselineFont_) {
        baselineHeight_ = lines.height();
        baselineFont_ = font();
        baselineOffset_ = BaselineOffset(lines.height());
    }
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    // Qt cuts a line off at its box only where it does not fit.
    if (width > lines.width() || QFontMetricsF(font()).height() > lines.height())
        painter.setClipRect(lines);
    glyphs_->Draw(painter, lines.topLeft() + baselineOffset_, text());
}

void TFigureLabel::paintEvent(QPaintEvent* event) {
    // An empty text, or one the glyphs cannot give, is left to QLabel.
    paintedFromGlyphs_ = false;
    if (PlainLine() && !text().isEmpty()) {
        glyphs_->SetFont(font());
        if (const std::optional<qreal> width = glyphs_->Width(text())) {
            DrawGlyphs(*width);
            paintedFromGlyphs_ = true;
        }
    }
    if (!paintedFromGlyphs_)
        QLabel::paintEvent(event);
}
