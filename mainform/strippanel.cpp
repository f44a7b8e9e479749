#include "mainform/strippanel.h"

#include "mainform/figurelabel.h"
#include "platform/accessible.h"

#include <QAccessibleObject>

#include <QPainter>
#include <algorithm>

namespace {

// The strip: a panel whose children are its rows.
class StripPanelAccessible : public TAccessibleWidget {
public:
    explicit StripPanelAccessible(QWidget* widget) : TAccessibleWidget(widget, QAccessible::Pane) {}
    const TStripPanel* Panel() const { return static_cast<const TStripPanel*>(widget()); }
    int childCount() const override { return static_cast<int>(Panel()->Rows().size()); }
    QAccessibleInterface* child(int index) const override {
        const auto& rows = Panel()->Rows();
        if (index < 0 || index >= rows.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(rows[index]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child)
            return -1;
        return static_cast<int>(Panel()->Rows().indexOf(child->object()));
    }
};

// A row: a group of labels, named by what they read together.
class StripRowAccessible : public QAccessibleObject {
public:
    explicit StripRowAccessible(TStripRow* row) : QAccessibleObject(row) {}
    const TStripRow* Row() const { return static_cast<const TStripRow*>(object()); }
    QAccessible::Role role() const override { return QAccessible::Grouping; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!Row()->Panel()->isVisible())
            state.invisible = true;
        return state;
    }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? Row()->Text() : QString();
    }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(Row()->Panel());
    }
    int childCount() const override { return static_cast<int>(Row()->Labels().size()); }
    QAccessibleInterface* child(int index) const override {
        const auto& labels = Row()->Labels();
        if (index < 0 || index >= labels.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(labels[index]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child || !child->object() || !child->object()->isWidgetType())
            return -1;
        return static_cast<int>(Row()->Labels().indexOf(static_cast<QWidget*>(child->object())));
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        return AccessibleChildAt(this, x, y);
    }
    QRect rect() const override {
        QRect united;
        for (const QWidget* label : Row()->Labels())
            united |= AccessibleScreenRect(label);
        return united;
    }
};

QAccessibleInterface* StripAccessibleFactory(const QString& key, QObject* object) {
    if (!object)
        return nullptr;
    if (key == QLatin1String("TStripRow"))
        return new StripRowAccessible(static_cast<TStripRow*>(object));
    if (key == QLatin1String("TStripPanel") && object->isWidgetType())
        return new StripPanelAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

TStripRow::TStripRow(const QList<QWidget*>& labels, TStripPanel* panel)
    : QObject(panel), panel_(panel), labels_(labels) {}

QString TStripRow::Text() const {
    QString text;
    for (const QWidget* widget : labels_) {
        const auto* label = qobject_cast<const TFigureLabel*>(widget);
        const QString part = label ? label->text() : QString();
        if (part.isEmpty())
            continue;
        if (!text.isEmpty())
            text += text.endsWith(QLatin1Char(':')) ? QLatin1String(" ") : QLatin1String(", ");
        text += part;
    }
    return text;
}

void TStripPanel::AddRow(const QList<QWidget*>& labels) {
    rows_.append(new TStripRow(labels, this));
}

TStripRow* TStripPanel::RowOf(const QWidget* label) const {
    for (TStripRow* row : rows_)
        if (row->Labels().contains(label))
            return row;
    return nullptr;
}

TStripPanel::TStripPanel(QWidget* parent) : QFrame(parent) {
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(StripAccessibleFactory);
        return true;
    }();
    (void)accessibleInstalled;
    // The frame's width still sets the contents rectangle, as for any QFrame.
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
}

void TStripPanel::PlaceLabel(QWidget* label, const QRect& geometry) {
    const QRect was = label->geometry();
    if (geometry == was)
        return;
    if (!label->isVisible()) {
        label->setGeometry(geometry);
        return;
    }
    // Left to itself, Qt marks the old and new places dirty and repaints them
    // in a pass of its own after the tick, with a flush and an event of its
    // own: on a busy link a figure changes width nearly every second. With
    // updates held (as Qt holds them while it sends a widget's first move
    // and resize) nothing is marked, and the two places are asked for here.
    const bool panelHeld = testAttribute(Qt::WA_UpdatesDisabled);
    const bool labelHeld = label->testAttribute(Qt::WA_UpdatesDisabled);
    setAttribute(Qt::WA_UpdatesDisabled);
    label->setAttribute(Qt::WA_UpdatesDisabled);
    label->setGeometry(geometry);
    label->setAttribute(Qt::WA_UpdatesDisabled, labelHeld);
    setAttribute(Qt::WA_UpdatesDisabled, panelHeld);
    TDirectPaint::For(this).Ask(this, QRegion(was).united(label->geometry()));
}

void TStripPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    PaintBorder(p);
}

void TStripPanel::PaintBorder(QPainter& p) const {
    const QRect r = rect();
    const int line = std::min({lineWidth(), r.width(), r.height()});
    if (line <= 0)
        return;
    const QColor color = palette().color(foregroundRole());
    p.fillRect(QRect(r.left(), r.top(), r.width(), line), color);
    p.fillRect(QRect(r.left(), r.bottom() + 1 - line, r.width(), line), color);
    p.fillRect(QRect(r.left(), r.top(), line, r.height()), color);
    p.fillRect(QRect(r.right() + 1 - line, r.top(), line, r.height()), color);
}

bool TStripPanel::CanPaintDirect() const {
    if (!autoFillBackground() || palette().brush(backgroundRole()).style() != Qt::SolidPattern)
        return false;
    // Only figure labels, which fill no background of their own, are
    // painted over the panel here.
    for (const QObject* child : children()) {
        if (!child->isWidgetType() || !static_cast<const QWidget*>(child)->isVisible())
            continue;
        const auto* label = qobject_cast<const TFigureLabel*>(child);
        if (!label || label->autoFillBackground())
            return false;
    }
    return true;
}

void TStripPanel::PaintDirect(QPainter& p, const QRegion& region) {
    // As Qt paints a widget and its children: the background, the panel's
    // own paint, then each child in its order, clipped to its rectangle.
    p.fillRect(rect(), palette().brush(backgroundRole()));
    PaintBorder(p);
    const QRect bounds = region.boundingRect();
    for (QObject* child : children()) {
        auto* label = qobject_cast<TFigureLabel*>(child);
        if (!label || !label->isVisible() || !label->geometry().intersects(bounds))
            continue;
        p.save();
        p.setClipRect(label->geometry(), Qt::IntersectClip);
        p.translate(label->pos());
        label->PaintContents(p);
        p.restore();
    }
}
