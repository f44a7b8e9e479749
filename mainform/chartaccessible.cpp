#include "mainform/chartaccessible.h"

#include "chart/chart.h"
#include "platform/accessible.h"

#include <QAccessible>
#include <algorithm>

namespace {

// To a screen reader the chart is a chart whose description and text are the
// last values, as the legend writes them. They are worked out when asked for
// and never announced: a value that changes every second would interrupt the
// reader every second. Assistive tools keep a description they have read
// until told of a change, but ask for the text each time.
class ChartAccessible : public TAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ChartAccessible(QWidget* widget) : TAccessibleWidget(widget, QAccessible::Chart) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Description && widget()->accessibleDescription().isEmpty())
            return Values();
        return TAccessibleWidget::text(t);
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return TAccessibleWidget::interface_cast(t);
    }

    // Read-only text without a caret or selections.
    QString text(int startOffset, int endOffset) const override {
        const QString all = Values();
        const int from = std::clamp(startOffset, 0, static_cast<int>(all.size()));
        const int to = endOffset < 0 ? static_cast<int>(all.size())
                                     : std::clamp(endOffset, from, static_cast<int>(all.size()));
        return all.mid(from, to - from);
    }
    int characterCount() const override { return static_cast<int>(Values().size()); }
    void selection(int, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = offset;
        return {};
    }

private:
    QString Values() const { return static_cast<const TChart*>(widget())->LastValuesText(); }
};

QAccessibleInterface* ChartAccessibleFactory(const QString& key, QObject* object) {
    if (key == QLatin1String("TChart") && object && object->isWidgetType())
        return new ChartAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

void InstallChartAccessible() {
    static const bool installed = [] {
        QAccessible::installFactory(ChartAccessibleFactory);
        return true;
    }();
    (void)installed;
}
