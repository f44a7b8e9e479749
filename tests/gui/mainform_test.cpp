#include "support/form_fixture.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QTimer>

namespace {

struct MenuRow {
    const char* name;
    const char* caption;
    bool checkable;
    bool checked;
};

// Top to bottom, separators included; the colour submenu stands where it opens.
const MenuRow kMenu[] = {
    {"About1", "&About", false, false},
    {"N1", "", false, false},
    {"NoTitle", "&No Title", true, false},
    {"OnTop", "Stay On &Top", true, true},
    {"N5", "", false, false},
    {"Send1", "&Sent Bytes", true, true},
    {"Receive1", "&Received Bytes", true, true},
    {"CPUUsage1", "&CPU Usage", true, true},
    {"N4", "", false, false},
    {"Secondstodisplay1", "Seconds to &Plot", false, false},
    {"DisplayAxis1", "&Display Axis", true, false},
    {"Legend1", "&Legend", true, true},
    {"N3DView1", "&3D View", true, false},
    {"", "Colo&ur", false, false},
    {"Stats", "Stat&istics", true, true},
    {"N3", "", false, false},
    {"Exit1", "E&xit", false, false},
};

} // namespace

TEST_F(FormTest, FirstStartTakesEveryDefault) {
    TForm1& f = CreateForm();
    EXPECT_EQ(QRect(f.Left(), f.Top(), f.Width(), f.Height()), QRect(396, 7, 332, 190));
    EXPECT_EQ(f.FormStyle(), TFormStyle::fsStayOnTop);
    EXPECT_EQ(f.BorderStyle(), TBorderStyle::bsSizeToolWin);
    EXPECT_FALSE(f.NoTitle->isChecked());
    EXPECT_EQ(f.Chart2->Color(), clBtnFace);
    EXPECT_EQ(f.Series2->SeriesColor(), clRed);
    EXPECT_EQ(f.Series1->SeriesColor(), clGreen);
    EXPECT_EQ(f.Series3->SeriesColor(), clPurple);
    EXPECT_FALSE(f.Chart2->AxisVisible());
    EXPECT_FALSE(f.Chart2->View3D());
    EXPECT_TRUE(f.Chart2->LegendVisible());
    EXPECT_FALSE(f.Panel2->isHidden());
    for (const TFastLineSeries* series : {f.Series2, f.Series1, f.Series3}) {
        EXPECT_TRUE(series->Active());
        EXPECT_EQ(Values(series), std::vector<double>(60, 0.0));
        EXPECT_EQ(series->XValue(59), 59);
    }
    EXPECT_EQ(PlotSeconds, 60);
    EXPECT_EQ(f.Caption(), QStringLiteral("Kestrava"));
    EXPECT_EQ(f.NowSL->text(), QStringLiteral("Send:"));
    EXPECT_EQ(f.MaxS->text(), QStringLiteral("Max:"));
    EXPECT_EQ(f.TotR->text(), QStringLiteral("Total:"));
    EXPECT_EQ(f.NowS->text(), QString());
    EXPECT_EQ(ExeDir, dir.path() + QLatin1Char('/'));
    // The graph moves once a second from the start.
    EXPECT_TRUE(timerStarted);
    EXPECT_EQ(f.Timer1->interval(), 1000);
}

TEST_F(FormTest, MenuHoldsEveryItemInOrderWithItsMark) {
    TForm1& f = CreateForm();
    const QList<QAction*> items = f.PopupMenu1->actions();
    ASSERT_EQ(items.size(), int(std::size(kMenu)));
    for (int i = 0; i < items.size(); ++i) {
        const MenuRow& row = kMenu[i];
        SCOPED_TRACE(row.caption);
        if (*row.name) {
            EXPECT_EQ(items[i]->objectName(), QString::fromLatin1(row.name));
        }
        if (*row.caption) {
            EXPECT_EQ(items[i]->text(), QString::fromLatin1(row.caption));
        } else {
            EXPECT_TRUE(items[i]->isSeparator());
        }
        EXPECT_EQ(items[i]->isCheckable(), row.checkable);
        EXPECT_EQ(items[i]->isChecked(), row.checked);
    }
    QStringList colours;
    for (const QAction* item : f.Colour1->actions())
        colours << item->text();
    EXPECT_EQ(colours,
              QStringList({"&Background", "&Sent Bytes", "&Recieved Bytes", "&CPU Usage"}));
}

TEST_F(FormTest, ResetPlotKeepsPointsWithinBounds) {
    TForm1& f = CreateForm();
    const struct {
        std::int32_t asked;
        std::int32_t points;
    } cases[] = {{3, 5}, {0, 5}, {-7, 5}, {5, 5}, {600, 600}, {86400, 86400}, {2000000000, 86400}};
    for (const auto& c : cases) {
        f.PushValue(f.Series2, 9);
        PlotSeconds = c.asked;
        f.ResetPlot();
        EXPECT_EQ(PlotSeconds, c.points) << c.asked;
        for (const TFastLineSeries* series : {f.Series2, f.Series1, f.Series3}) {
            ASSERT_EQ(series->Count(), c.points) << c.asked;
            EXPECT_EQ(series->MaxYValue(), 0) << c.asked;
        }
    }
}

TEST_F(FormTest, PushValueScrollsOnePointInAtTheRight) {
    TForm1& f = CreateForm();
    for (int v = 1; v <= 3; ++v)
        f.PushValue(f.Series1, v * 100);
    const std::vector<double> values = Values(f.Series1);
    ASSERT_EQ(values.size(), 60u);
    EXPECT_EQ(values[56], 0);
    EXPECT_EQ(values[57], 100);
    EXPECT_EQ(values[58], 200);
    EXPECT_EQ(values[59], 300);
    EXPECT_EQ(f.Series1->XValue(59), 59);
    EXPECT_EQ(Values(f.Series2), std::vector<double>(60, 0.0));
}

TEST_F(FormTest, LeftAxisIsPercentOnlyWhenNoByteSeriesIsActive) {
    TForm1& f = CreateForm();
    f.PushValue(f.Series3, 40);
    f.PushValue(f.Series2, 5000);
    const struct {
        bool sent, received;
        bool automatic;
    } cases[] = {
        {true, true, true}, {true, false, true}, {false, true, true}, {false, false, false}};
    for (const auto& c : cases) {
        f.Series2->SetActive(c.sent);
        f.Series1->SetActive(c.received);
        f.ApplyAxisScale();
        EXPECT_EQ(f.Chart2->LeftAxis().AutomaticMaximum, c.automatic);
        if (!c.automatic) {
            EXPECT_EQ(f.Chart2->LeftAxis().Maximum, 100);
            EXPECT_EQ(f.Chart2->LeftAxisMaximumShown(), 100);
        } else if (c.sent) {
            EXPECT_EQ(f.Chart2->LeftAxisMaximumShown(), 5000);
        }
    }
}

TEST_F(FormTest, TitleBarToggleKeepsMarkAndOuterRectangle) {
    TForm1& f = CreateForm();
    f.show();
    const QRect outer(f.Left(), f.Top(), f.Width(), f.Height());
    const QSize client = f.ClientArea()->size();
    f.ToggleTitleBar();
    EXPECT_TRUE(f.NoTitle->isChecked());
    EXPECT_EQ(f.BorderStyle(), TBorderStyle::bsNone);
    EXPECT_EQ(QRect(f.Left(), f.Top(), f.Width(), f.Height()), outer);
    EXPECT_GT(f.ClientArea()->height(), client.height());
    f.ToggleTitleBar();
    EXPECT_FALSE(f.NoTitle->isChecked());
    EXPECT_EQ(f.BorderStyle(), TBorderStyle::bsSizeToolWin);
    EXPECT_EQ(f.ClientArea()->size(), client);
}

TEST_F(FormTest, ChartTakesTheWholeClientAreaWithoutTheStrip) {
    TForm1& f = CreateForm();
    f.show();
    EXPECT_EQ(f.Chart2->height() + 33, f.ClientArea()->height());
    const int withStrip = f.Chart2->height();
    f.Panel2->setVisible(false);
    EXPECT_EQ(f.Chart2->height(), withStrip + 33);
    EXPECT_EQ(f.Chart2->height(), f.ClientArea()->height());
}

// The series' flags come from the file after the plot's reset: the axis rule
// runs again once they are set, so a start with only the processor's series
// has its percent scale from the first.
TEST_F(FormTest, StartWithOnlyTheCpuSeriesHasThePercentScale) {
    WriteSettings("[KESTRAVA]\nSent Bytes=0\nReceived Bytes=0\n");
    TForm1& f = CreateForm();
    EXPECT_FALSE(f.Chart2->LeftAxis().AutomaticMaximum);
    EXPECT_EQ(f.Chart2->LeftAxis().Maximum, 100);
    f.PushValue(f.Series3, 40);
    EXPECT_EQ(f.Chart2->LeftAxisMaximumShown(), 100);
}
