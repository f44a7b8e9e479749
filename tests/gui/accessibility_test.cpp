// What the main window offers a screen reader, asked in-process the way
// Qt's bridge asks: the window a frame, the graph a chart reading the
// legend's values, the strip two rows in order.

#include "chart/chart.h"
#include "chart/fastlineseries.h"
#include "mainform/strippanel.h"
#include "support/form_fixture.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>

namespace {

QString Name(QAccessibleInterface* iface) {
    return iface ? iface->text(QAccessible::Name) : QStringLiteral("<none>");
}

using FormAccessibility = FormTest;

// Asks for the chart's interface once and keeps it while series are switched and another tick
// arrives, so its text has to be worked out afresh on each question, not stored when the interface
// was made.
TEST_F(FormAccessibility, TheGraphReadsTheActiveSeriesLastValuesAsTheLegendWritesThem) {
    TForm1& f = CreateForm();
    // The first two arguments are running totals and the graph shows their growth: 6000 - 1000
    // gives Send 5000 and 1700 - 500 gives Recv 1200. The fourth is shown as it stands, CPU 14.
    Tick(1000, 500, 115200, 10);
    Tick(6000, 1700, 115200, 14);
    QAccessibleInterface* chart = QAccessible::queryAccessibleInterface(f.Chart2);
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->role(), QAccessible::Chart);
    EXPECT_EQ(Name(chart).toStdString(), "Graph");
    QAccessibleTextInterface* text = chart->textInterface();
    ASSERT_NE(text, nullptr);

    struct Case {
        bool send, recv, cpu;
        const char* expected;
    };
    // An inactive series drops out together with its separator, and with none active the text is
    // empty.
    const Case cases[] = {{true, true, true, "Send 5000, Recv 1200, CPU 14"},
                          {false, true, true, "Recv 1200, CPU 14"},
                          {true, false, true, "Send 5000, CPU 14"},
                          {true, true, false, "Send 5000, Recv 1200"},
                          {false, false, true, "CPU 14"},
                          {false, false, false, ""}};
    for (const Case& c : cases) {
        // Series2 carries Send and Series1 Recv, so the text's order is not that of the series'
        // numbers.
        f.Series2->SetActive(c.send);
        f.Series1->SetActive(c.recv);
        f.Series3->SetActive(c.cpu);
        EXPECT_EQ(chart->text(QAccessible::Description).toStdString(), c.expected);
        EXPECT_EQ(text->text(0, -1).toStdString(), c.expected);
        // Bytes and characters agree here because the expected texts are plain ASCII.
        EXPECT_EQ(text->characterCount(), static_cast<int>(std::strlen(c.expected)));
    }
    // The last case left all three off; the offsets below count in the full "Send 5000, Recv 1200,
    // CPU 14".
    f.Series2->SetActive(true);
    f.Series1->SetActive(true);
    f.Series3->SetActive(true);
    // The end offset is exclusive: 5 to 8 hold "5000".
    EXPECT_EQ(text->text(5, 9).toStdString(), "5000");
    // "14" starts at 26 in a text of 28 characters, so an end of 100 must be cut to the length.
    EXPECT_EQ(text->text(26, 100).toStdString(), "14");
    // The next second's values, with nothing more than the tick.
    Tick(6300, 1700, 115200, 99);
    // 6300 - 6000 is 300, and an unchanged 1700 gives 0.
    EXPECT_EQ(chart->text(QAccessible::Description).toStdString(), "Send 300, Recv 0, CPU 99");
}

TEST_F(FormAccessibility, TheStripIsTwoRowsReadInOrderEachItsLabels) {
    TForm1& f = CreateForm();
    Tick(0, 0);
    Tick(80146, 1200);
    Tick(81046, 2400);
    QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(f.Panel2);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(Name(strip).toStdString(), "Figures");
    ASSERT_EQ(strip->childCount(), 2);
    QAccessibleInterface* sent = strip->child(0);
    QAccessibleInterface* received = strip->child(1);
    // The growths sent are 80146 and then 900, so the larger, earlier one stays as the maximum.
    EXPECT_EQ(Name(sent).toStdString(), "Send: 900, Max: 80146, Total: 81046");
    EXPECT_EQ(Name(received).toStdString(), "Recv: 1200, Max: 1200, Total: 2400");
    EXPECT_EQ(strip->indexOfChild(received), 1);

    // Each row lists its caption first, then its figures in the order they must be read.
    const TFigureLabel* rows[2][4] = {{f.NowSL, f.NowS, f.MaxS, f.TotS},
                                      {f.NowRL, f.NowR, f.MaxR, f.TotR}};
    for (int r = 0; r < 2; ++r) {
        QAccessibleInterface* row = strip->child(r);
        EXPECT_EQ(row->parent(), strip);
        ASSERT_EQ(row->childCount(), 4);
        for (int i = 0; i < 4; ++i) {
            QAccessibleInterface* label = row->child(i);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->object(), rows[r][i]);
            EXPECT_EQ(label->parent(), row);
            EXPECT_EQ(row->indexOfChild(label), i);
            // The caption names the figures; they are named by it.
            const auto labelled = label->relations(QAccessible::Labelled);
            const auto named = label->relations(QAccessible::Label);
            if (i == 0) {
                ASSERT_EQ(labelled.size(), 3);
                // The relations follow the row's order without the caption itself, so index 2 is
                // the total, at index 3 in the table.
                EXPECT_EQ(labelled[2].first->object(), rows[r][3]);
                EXPECT_TRUE(named.isEmpty());
            } else {
                ASSERT_EQ(named.size(), 1);
                EXPECT_EQ(named[0].first->object(), rows[r][0]);
                EXPECT_TRUE(labelled.isEmpty());
            }
        }
    }
}

TEST_F(FormAccessibility, TheWindowIsAFrameNamedByItsCaption) {
    TForm1& f = CreateForm();
    Tick(0, 0, 10'000'000);
    Tick(0, 0, 10'000'000);
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&f);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(Name(window), f.windowTitle());
    // The literal keeps the check above from passing on two empty strings, and shows the tick's
    // third argument in the caption.
    EXPECT_EQ(Name(window).toStdString(), "Kestrava 10000000");
}

} // namespace
