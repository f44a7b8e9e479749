#include "mainform/figurelabel.h"

#include "mainform/strippanel.h"
#include "paint/directpaint.h"
#include "platform/accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// What QLabel lays a plain text out with by default.
constexpr Qt::Alignment kAlignment = Qt::AlignLeft | Qt::AlignVCenter;
constexpr int kTextExpandTabs = Qt::TextExpandTabs;

// QLabel's direction for a plain text: the text's own, whatever the
// widget's layout direction.
Qt::LayoutDirection TextDirection(const QString& text) {
    return text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}

// To a screen reader the label is what QLabel is: static text named by its
// text. In a row of the strip it is the row's, and the row's first label
// names the others.
class FigureLabelAccessible : public TAccessibleWidget {
public:
    explicit FigureLabelAccessible(QWidget* widget)
        : TAccessibleWidget(widget, QAccessible::StaticText) {}
    QString text(QAccessible::Text t) const override {
        QString text = TAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty())
            text = static_cast<const TFigureLabel*>(widget())->text();
        return text;
    }
    QAccessibleInterface* parent() const override {
        if (TStripRow* row = Row())
            return QAccessible::queryAccessibleInterface(row);
        return TAccessibleWidget::parent();
    }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override {
        auto relations = TAccessibleWidget::relations(match);
        const TStripRow* row = Row();
        if (!row || row->Labels().isEmpty())
            return relations;
        // Each pair says what the other object is to this one.
        QWidget* const first = row->Labels().front();
        if (first == widget()) {
            if (match & QAccessible::Labelled)
                for (QWidget* other : row->Labels().mid(1))
                    relations.append(
                        {QAccessible::queryAccessibleInterface(other), QAccessible::Labelled});
        } else if (match & QAccessible::Label) {
            relations.append({QAccessible::queryAccessibleInterface(first), QAccessible::Label});
        }
        return relations;
    }

private:
    TStripRow* Row() const {
        const auto* panel = dynamic_cast<const TStripPanel*>(widget()->parentWidget());
        return panel ? panel->RowOf(widget()) : nullptr;
    }
};

QAccessibleInterface* FigureLabelAccessibleFactory(const QString& key, QObject* object) {
    if (key == QLatin1String("TFigureLabel") && object && object->isWidgetType())
        return new FigureLabelAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

TFigureLabel::TFigureLabel(std::shared_ptr<TGlyphCache> glyphs, const QString& text,
                           QWidget* parent)
    : QWidget(parent), glyphs_(std::move(glyphs)), text_(text) {
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(FigureLabelAccessibleFactory);
        return true;
    }();
    (void)accessibleInstalled;
    setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred, QSizePolicy::Label));
    LayOutText();
}

QSize TFigureLabel::QtTextBox(const QString& text) const {
    // QLabel leaves out the vertical centring here, which only rounds.
    const int flags = int(QStyle::visualAlignment(TextDirection(text), kAlignment) &
                          ~(Qt::AlignVCenter | Qt::AlignHCenter)) |
                      kTextExpandTabs;
    return fontMetrics().boundingRect(0, 0, 2000, 2000, flags, text).size();
}

void TFigureLabel::LayOutText() {
    if (font() != lineFont_ || lineHeight_ == 0) {
        lineFont_ = font();
        // One line is as high as the font's line, whatever its text.
        lineHeight_ = QtTextBox(QStringLiteral("0")).height();
        fontHeight_ = QFontMetricsF(lineFont_).height();
        baselineHeight_ = -1;
    }
    glyphs_->SetFont(lineFont_);
    laidOut_ = glyphs_->LayOut(text_, line_);
}

QSize TFigureLabel::sizeHint() const {
    if (laidOut_)
        return QSize(static_cast<int>(std::ceil(line_.width)), lineHeight_);
    return QtTextBox(text_);
}

QPointF TFigureLabel::Baseline(int height) const {
    if (height != baselineHeight_) {
        const QFontMetricsF metrics(lineFont_);
        const QRectF line =
            metrics.boundingRect(QRectF(0, 0, 200, height), kAlignment, QStringLiteral("0"));
        baselineOffset_ = QPointF(line.left(), line.top() + metrics.ascent());
        baselineHeight_ = height;
    }
    return baselineOffset_;
}

void TFigureLabel::setText(const QString& text) {
    if (text == text_)
        return;
    const bool wasFromGlyphs = laidOut_;
    const QSize wasHint = sizeHint();
    std::swap(line_, previous_);
    text_ = text;
    LayOutText();
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
        // A row of the strip reads its labels' texts: assistive tools keep
        // its name until told, as they keep the label's.
        const auto* panel = dynamic_cast<const TStripPanel*>(parentWidget());
        if (TStripRow* row = panel ? panel->RowOf(this) : nullptr) {
            QAccessibleEvent rowEvent(row, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&rowEvent);
        }
    }
    // Only a layout reads the size hint: without one, Qt would post the
    // parent an event that asks nothing of it, and the program would wake
    // for it.
    if (sizeHint() != wasHint && (!parentWidget() || parentWidget()->layout()))
        updateGeometry();
    // Left of where the glyphs first differ the label looks as it did.
    if (wasFromGlyphs && laidOut_ && isEnabled()) {
        const qreal same = std::min<qreal>(TGlyphCache::SameLeftOf(previous_, line_), width());
        const int left = static_cast<int>(std::floor(Baseline(height()).x() + same));
        if (left < width())
            RepaintPart(QRect(left, 0, width() - left, height()));
        return;
    }
    RepaintPart(rect());
}

void TFigureLabel::RepaintPart(const QRect& part) {
    // A panel that paints its labels paints this one's new text straight
    // into the window, with the rest of the tick's changes.
    QWidget* panel = parentWidget();
    if (panel && dynamic_cast<TDirectPaintable*>(panel))
        TDirectPaint::For(this).Ask(panel, QRegion(part.translated(pos())));
    else
        update(part);
}

void TFigureLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        LayOutText();
    QWidget::changeEvent(event);
}

void TFigureLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintContents(painter);
}

void TFigureLabel::PaintContents(QPainter& painter) {
    const QRect box = rect();
    // A disabled label's text takes the style's disabled look.
    if (laidOut_ && isEnabled()) {
        painter.setPen(palette().color(foregroundRole()));
        // Qt cuts a line off at its box only where it does not fit.
        if (line_.width > box.width() || fontHeight_ > box.height())
            painter.setClipRect(box, Qt::IntersectClip);
        TGlyphCache::Draw(painter, box.topLeft() + Baseline(box.height()), line_,
                          painter.hasClipping() ? painter.clipBoundingRect() : QRectF(box));
        return;
    }
    if (counters_)
        ++counters_->textsDrawnByQt;
    const Qt::LayoutDirection direction = TextDirection(text_);
    const int flags =
        int(QStyle::visualAlignment(direction, kAlignment)) | kTextExpandTabs |
        (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
    painter.setFont(font());
    QStyleOption option;
    option.initFrom(this);
    style()->drawItemText(&painter, box, flags, option.palette, isEnabled(), text_,
                          foregroundRole());
}
