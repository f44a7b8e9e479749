#include "mainform/figurelabel.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>

namespace {
constexpr Qt::Alignment kLeftLine = Qt::AlignLeft | Qt::AlignVCenter;
}

TFigureLabel::TFigureLabel(std::shared_ptr<TFigureGlyphs> shared, const QString& text,
                           QWidget* parent)
    : QLabel(text, parent), shared_(std::move(shared)), glyphs_(&shared_->glyphs) {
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

// Whether glyphs land where QLabel's own drawing puts them in a box this
// high, for a line starting with `first`. For the form's font they do; for
// some fonts Qt moves a line that starts with certain glyphs by a pixel, so
// each first character is tried once against QLabel's drawing.
bool TFigureLabel::PlacedAsQLabel(int height, QChar first) const {
    const QRect box(1, 1, 64, height);
    const QPointF baseline = BaselineOffset(height);
    const QString text(first);
    const auto painted = [&](bool glyphs) {
        QImage image(box.right() + 2, box.bottom() + 2, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(font());
        painter.setPen(Qt::black);
        if (glyphs)
            DrawGlyphsIn(painter, box, baseline, text);
        else
            painter.drawText(box, kLeftLine, text);
        return image;
    };
    return painted(true) == painted(false);
}

QPointF TFigureLabel::BaselineOffset(int height) const {
    const QFontMetricsF metrics(font());
    const QRectF line =
        metrics.boundingRect(QRectF(0, 0, 200, height), kLeftLine, QStringLiteral("0"));
    return QPointF(line.left(), line.top() + metrics.ascent());
}

bool TFigureLabel::DrawGlyphs() {
    const QRect lines = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    if (lines.height() != baselineHeight_ || font() != baselineFont_) {
        baselineHeight_ = lines.height();
        baselineFont_ = font();
        baselineOffset_ = BaselineOffset(lines.height());
    }
    if (font() != shared_->placedFont) {
        shared_->placedFont = font();
        shared_->placed.clear();
    }
    const QChar first = text().front();
    const quint32 key = quint32(std::clamp(lines.height(), 0, 0xFFFF)) << 16 | first.unicode();
    auto placed = shared_->placed.constFind(key);
    if (placed == shared_->placed.cend())
        placed = shared_->placed.insert(key, PlacedAsQLabel(lines.height(), first));
    if (!*placed)
        return false;
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    return DrawGlyphsIn(painter, lines, baselineOffset_, text());
}

bool TFigureLabel::DrawGlyphsIn(QPainter& painter, const QRect& lines, QPointF baseline,
                                const QString& text) const {
    // Qt cuts a line off at its box only where it does not fit.
    const std::optional<qreal> width = glyphs_->Width(text);
    if (!width)
        return false;
    if (*width > lines.width() || QFontMetricsF(font()).height() > lines.height())
        painter.setClipRect(lines);
    return glyphs_->Draw(painter, lines.topLeft() + baseline, text);
}

void TFigureLabel::paintEvent(QPaintEvent* event) {
    // An empty text, or one the glyphs cannot give, is left to QLabel.
    paintedFromGlyphs_ = false;
    if (PlainLine() && !text().isEmpty()) {
        glyphs_->SetFont(font());
        paintedFromGlyphs_ = glyphs_->Width(text()) && DrawGlyphs();
    }
    if (!paintedFromGlyphs_)
        QLabel::paintEvent(event);
}
