#include "platform/errors.h"
#include "support/form_fixture.h"
#include "support/modal.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Strip {
    QString now, max, total;
};
Strip SentStrip(const TForm1& f) {
    return {f.NowS->text(), f.MaxS->text(), f.TotS->text()};
}
Strip RecvStrip(const TForm1& f) {
    return {f.NowR->text(), f.MaxR->text(), f.TotR->text()};
}

} // namespace

TEST_F(FormTest, FirstTickOnlyRemembersTheTotals) {
    TForm1& f = CreateForm();
    Tick(1000, 5000);
    EXPECT_EQ(SampleCount, 1);
    EXPECT_EQ(LastSentTotal, 1000);
    EXPECT_EQ(LastRecvTotal, 5000);
    EXPECT_EQ(f.NowS->text(), QString());
    EXPECT_EQ(f.MaxS->text(), QStringLiteral("Max:"));
    EXPECT_EQ(f.Caption(), QStringLiteral("Kestrava"));
    EXPECT_EQ(f.Series2->MaxYValue(), 0);
}

TEST_F(FormTest, LaterTicksShowTheDifferenceOfTheTotals) {
    TForm1& f = CreateForm();
    // Each row is one tick's cumulative totals and what the strip then shows.
    const struct {
        std::uint32_t sent, received;
        const char *nowS, *maxS, *totS;
        const char *nowR, *maxR, *totR;
    } ticks[] = {
        {1000, 5000, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        {1600, 9000, "600", "Max: 600", "Total: 1600", "4000", "Max: 4000", "Total: 9000"},
        {1700, 9000, "100", "Max: 600", "Total: 1700", "0", "Max: 4000", "Total: 9000"},
        // The adapter restarted: a negative interval, shown as such; peaks stay.
        {200, 300, "-1500", "Max: 600", "Total: 200", "-8700", "Max: 4000", "Total: 300"},
        // Across the 32-bit wrap the interval is still the bytes that moved.
        {0xFFFFFFF0u, 0x7FFFFFFFu, "-216", "Max: 600", "Total: 4294967280", "2147483347",
         "Max: 2147483347", "Total: 2147483647"},
        {0x00000010u, 0x80000009u, "32", "Max: 600", "Total: 16", "10", "Max: 2147483347",
         "Total: 2147483657"},
    };
    for (const auto& t : ticks) {
        Tick(t.sent, t.received);
        if (!t.nowS)
            continue;
        SCOPED_TRACE(t.totS);
        EXPECT_EQ(SentStrip(f).now, QString::fromLatin1(t.nowS));
        EXPECT_EQ(SentStrip(f).max, QString::fromLatin1(t.maxS));
        EXPECT_EQ(SentStrip(f).total, QString::fromLatin1(t.totS));
        EXPECT_EQ(RecvStrip(f).now, QString::fromLatin1(t.nowR));
        EXPECT_EQ(RecvStrip(f).max, QString::fromLatin1(t.maxR));
        EXPECT_EQ(RecvStrip(f).total, QString::fromLatin1(t.totR));
    }
    // The series received the same intervals, newest at the right.
    EXPECT_EQ(f.Series2->YValue(59), 32);
    EXPECT_EQ(f.Series2->YValue(58), -216);
    EXPECT_EQ(f.Series2->YValue(57), -1500);
    EXPECT_EQ(f.Series1->YValue(59), 10);
    EXPECT_EQ(f.Series3->YValue(59), 10);
}

TEST_F(FormTest, CaptionAndHintShowTheLinkSpeedOrCpuUsage) {
    TForm1& f = CreateForm();
    Tick(0, 0, 56000);
    Tick(10, 10, 56000);
    EXPECT_EQ(f.Caption(), QStringLiteral("Kestrava 56000"));
    EXPECT_EQ(f.Hint(), QStringLiteral("Speed: 56000"));
    // Speeds past 32 bits are shown whole, and never as negative numbers.
    Tick(20, 20, 0xFFFFFFFFu);
    EXPECT_EQ(f.Caption(), QStringLiteral("Kestrava 4294967295"));
    Tick(25, 25, 10'000'000'000u);
    EXPECT_EQ(f.Caption(), QStringLiteral("Kestrava 10000000000"));
    EXPECT_EQ(f.Hint(), QStringLiteral("Speed: 10000000000"));
    // A source that publishes the speed in 4 bytes still reads whole.
    stats->SetStat("Dial-Up Adapter\\ConnectSpeed", 0x80000000u);
    f.Timer1Timer();
    EXPECT_EQ(f.Caption(), QStringLiteral("Kestrava 2147483648"));

    f.Series2->SetActive(false);
    Tick(30, 30, 56000);
    EXPECT_EQ(f.Caption(), QStringLiteral("Kestrava 56000"));
    f.Series1->SetActive(false);
    Tick(40, 40, 56000);
    EXPECT_EQ(f.Caption(), QStringLiteral("CPU Usage"));
    EXPECT_EQ(f.Hint(), QStringLiteral("CPU Usage"));
}

// How often a tick asked for the processor's value of the statistics.
long CpuReads(const FakeDynData& stats) {
    const std::pair<std::string, std::string> cpu{"PerfStats\\StatData", "KERNEL\\CPUUsage"};
    return std::count(stats.asked.begin(), stats.asked.end(), cpu);
}

TEST_F(FormTest, UncheckedSeriesFreezesButTheStripGoesOn) {
    TForm1& f = CreateForm();
    Tick(0, 0);
    stats->asked.clear();
    Tick(100, 100);
    EXPECT_EQ(CpuReads(*stats), 1);
    f.Send1->setChecked(false);
    f.CPUUsage1->setChecked(false);
    stats->asked.clear();
    Tick(350, 200, 115200, 77);
    // Unchecked, the processor's value is not even read.
    EXPECT_EQ(CpuReads(*stats), 0);
    EXPECT_EQ(f.Series2->YValue(59), 100);
    EXPECT_EQ(f.NowS->text(), QStringLiteral("250"));
    EXPECT_EQ(f.TotS->text(), QStringLiteral("Total: 350"));
    EXPECT_EQ(f.Series1->YValue(59), 100);
    EXPECT_EQ(f.Series3->YValue(59), 10);
}

TEST_F(FormTest, MissingValuesReadNothingAndNoStatisticsMeansZero) {
    TForm1& f = CreateForm();
    stats->values.clear(); // a system without the statistics at all
    f.Timer1Timer();
    f.Timer1Timer();
    EXPECT_EQ(SampleCount, 2);
    EXPECT_EQ(f.NowS->text(), QStringLiteral("0"));
    EXPECT_EQ(f.TotS->text(), QStringLiteral("Total: 0"));
    EXPECT_EQ(f.Caption(), QStringLiteral("Kestrava 0"));
}

TEST_F(FormTest, ReadErrorSkipsTheRestOfTheTickAndIsReported) {
    TForm1& f = CreateForm();
    Tick(100, 100);
    Tick(200, 300);
    // Received bytes come back as a string: the sent total is already taken.
    stats->SetStat("Dial-Up Adapter\\BytesXmit", 900);
    FakeDynData::Value wrong;
    wrong.type = TRegDataType::rdString;
    wrong.bytes = {'4', '2', 0};
    stats->Set("PerfStats\\StatData", "Dial-Up Adapter\\BytesRecvd", wrong);

    ReportSeen report;
    {
        const auto closer = CloseNextReport(report);
        Application::Run([&] { f.Timer1Timer(); });
    }
    EXPECT_TRUE(report.shown);
    EXPECT_EQ(report.text, QStringLiteral("Invalid data type for 'Dial-Up Adapter\\BytesRecvd'"));
    EXPECT_EQ(report.title, QStringLiteral("Tolvarin"));
    EXPECT_EQ(report.icon, QMessageBox::Critical);
    EXPECT_EQ(LastSentTotal, 900);
    EXPECT_EQ(LastRecvTotal, 300);
    EXPECT_EQ(SampleCount, 2);
    EXPECT_EQ(f.NowS->text(), QStringLiteral("100")); // the strip kept the last good tick
    EXPECT_FALSE(Application::ReportOpen());
}

// The error reports on screen.
std::vector<QMessageBox*> VisibleReports() {
    std::vector<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            boxes.push_back(box);
    return boxes;
}

// Runs the event loop until `done` holds; false at the deadline.
bool ProcessEventsUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Through the real timer and its error boundary: a tick's report opens from
// the event loop, further ticks go on behind it and move the graph, and a
// fault that repeats at every tick shows one report, not one per tick.
TEST_F(FormTest, TickReportFromTheTimerLeavesTheGraphMoving) {
    TForm1& f = CreateForm();
    // Many ticks in a short test.
    f.Timer1->setInterval(20);
    std::uint32_t sent = 0;
    const auto sendMore = [&] { stats->SetStat("Dial-Up Adapter\\BytesXmit", sent += 100); };
    const auto receivedIsWrong = [&](bool wrong) {
        FakeDynData::Value value;
        value.type = wrong ? TRegDataType::rdString : TRegDataType::rdBinary;
        value.bytes = {'4', '2', 0, 0};
        stats->Set("PerfStats\\StatData", "Dial-Up Adapter\\BytesRecvd", value);
    };
    receivedIsWrong(true);

    // Every few milliseconds, also inside nested event loops: how many
    // reports are open at once. Extra ones are closed, so that a failure
    // here cannot hang the test.
    std::size_t mostReportsAtOnce = 0;
    QPointer<QWidget> first; // the report being answered
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const auto boxes = VisibleReports();
        mostReportsAtOnce = std::max(mostReportsAtOnce, boxes.size());
        for (std::size_t i = 0; i < boxes.size(); ++i)
            if (first ? boxes[i] != first : i > 0)
                boxes[i]->close();
    });
    watch.start(2);

    ReportSeen report;
    bool graphMoved = false, failedBehind = false;
    {
        ModalAnswer answer(
            [&](QWidget* modal) {
                first = modal;
                report.shown = true;
                report.text = static_cast<QMessageBox*>(modal)->text();
                // The fault goes away: ticks behind the open report plot.
                receivedIsWrong(false);
                const std::int32_t counted = SampleCount;
                graphMoved = ProcessEventsUntil([&] {
                    sendMore();
                    return SampleCount >= counted + 3 &&
                           f.Series2->YValue(f.Series2->Count() - 1) > 0;
                });
                // It comes back: the ticks behind the report fail again and
                // open no report of their own.
                receivedIsWrong(true);
                const std::int32_t countedBefore = SampleCount;
                const std::int32_t sentBefore = LastSentTotal;
                failedBehind = ProcessEventsUntil([&] {
                                   sendMore();
                                   return LastSentTotal >= sentBefore + 1000;
                               }) &&
                               SampleCount == countedBefore;
                // The reports the last ticks posted meet this one and go;
                // none is left to open after the test.
                f.Timer1->stop();
                QCoreApplication::processEvents();
                modal->close();
            },
            [](QWidget* modal) { return qobject_cast<QMessageBox*>(modal) != nullptr; });
        f.Timer1->start();
        EXPECT_TRUE(ProcessEventsUntil([&] { return report.shown && VisibleReports().empty(); }));
    }
    EXPECT_EQ(report.text, QStringLiteral("Invalid data type for 'Dial-Up Adapter\\BytesRecvd'"));
    EXPECT_TRUE(graphMoved) << "no tick plotted while the report was open";
    EXPECT_TRUE(failedBehind) << "the failing ticks did not go on behind the report";
    EXPECT_EQ(mostReportsAtOnce, 1u);
}

TEST_F(FormTest, LineWidthFollowsTheWindowSize) {
    TForm1& f = CreateForm();
    Tick(0, 0);
    const struct {
        int width, height, line;
    } sizes[] = {{250, 100, 1}, {400, 100, 2}, {332, 190, 2}, {299, 200, 2},
                 {250, 140, 1}, {300, 150, 1}, {400, 160, 2}, {300, 150, 2}};
    for (const auto& s : sizes) {
        f.SetBounds(f.Left(), f.Top(), s.width, s.height);
        Tick(0, 0);
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
        for (const TFastLineSeries* series : {f.Series2, f.Series1, f.Series3})
            EXPECT_EQ(series->LinePenWidth(), s.line);
    }
}

// With both byte series unchecked and the strip hidden, every figure goes on
// changing each tick; only the caption says the window shows no traffic.
TEST_F(FormTest, EveryFigureGoesOnWithItsSeriesOffAndTheStripHidden) {
    TForm1& f = CreateForm();
    f.show();
    Tick(1000, 5000, 56000);
    Tick(1300, 5200, 56000);
    for (QAction* item : {f.Send1, f.Receive1, f.Stats})
        item->trigger();
    ASSERT_FALSE(f.Series2->Active());
    ASSERT_FALSE(f.Series1->Active());
    ASSERT_FALSE(f.Panel2->isVisible());
    const struct {
        std::uint32_t sent, received;
        std::uint64_t speed;
        const char *nowS, *maxS, *totS, *nowR, *maxR, *totR, *caption;
    } ticks[] = {
        {1500, 5900, 56000, "200", "Max: 300", "Total: 1500", "700", "Max: 700", "Total: 5900",
         "CPU Usage"},
        {2400, 6000, 56000, "900", "Max: 900", "Total: 2400", "100", "Max: 700", "Total: 6000",
         "CPU Usage"},
        {2400, 6000, 33600, "0", "Max: 900", "Total: 2400", "0", "Max: 700", "Total: 6000",
         "CPU Usage"},
        {2000, 9000, 33600, "-400", "Max: 900", "Total: 2000", "3000", "Max: 3000", "Total: 9000",
         "CPU Usage"},
    };
    for (const auto& t : ticks) {
        SCOPED_TRACE(t.totS);
        Tick(t.sent, t.received, t.speed);
        EXPECT_EQ(f.NowS->text(), QString::fromLatin1(t.nowS));
        EXPECT_EQ(f.MaxS->text(), QString::fromLatin1(t.maxS));
        EXPECT_EQ(f.TotS->text(), QString::fromLatin1(t.totS));
        EXPECT_EQ(f.NowR->text(), QString::fromLatin1(t.nowR));
        EXPECT_EQ(f.MaxR->text(), QString::fromLatin1(t.maxR));
        EXPECT_EQ(f.TotR->text(), QString::fromLatin1(t.totR));
        EXPECT_EQ(f.Caption(), QString::fromLatin1(t.caption));
        EXPECT_EQ(f.Hint(), QString::fromLatin1(t.caption));
    }
    // The series kept what they had when they were switched off.
    EXPECT_EQ(f.Series2->YValue(59), 300);
    EXPECT_EQ(f.Series1->YValue(59), 200);

    // One byte series back: the caption shows the speed again, and the strip
    // shows the figures it went on keeping.
    f.Receive1->trigger();
    f.Stats->trigger();
    Tick(2100, 9050, 28800);
    EXPECT_EQ(f.Caption(), QStringLiteral("Kestrava 28800"));
    EXPECT_EQ(f.Hint(), QStringLiteral("Speed: 28800"));
    EXPECT_TRUE(f.Panel2->isVisible());
    EXPECT_EQ(f.NowS->text(), QStringLiteral("100"));
    EXPECT_EQ(f.MaxS->text(), QStringLiteral("Max: 900"));
    EXPECT_EQ(f.TotS->text(), QStringLiteral("Total: 2100"));
    EXPECT_EQ(f.NowR->text(), QStringLiteral("50"));
    EXPECT_EQ(f.MaxR->text(), QStringLiteral("Max: 3000"));
    EXPECT_EQ(f.TotR->text(), QStringLiteral("Total: 9050"));
    EXPECT_EQ(f.Series1->YValue(59), 50);
    EXPECT_EQ(f.Series2->YValue(59), 300);
}

// The caption is also the window's title that window lists and pagers show:
// it follows the link while the title bar is hidden too.
TEST_F(FormTest, CaptionFollowsTheLinkWithTheTitleBarHidden) {
    TForm1& f = CreateForm();
    f.show();
    f.NoTitle->trigger();
    ASSERT_EQ(f.BorderStyle(), TBorderStyle::bsNone);
    Tick(0, 0, 56000);
    Tick(10, 10, 33600);
    EXPECT_EQ(f.Caption(), QStringLiteral("Kestrava 33600"));
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Kestrava 33600"));
    f.Send1->trigger();
    f.Receive1->trigger();
    Tick(20, 20, 33600);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("CPU Usage"));
    f.NoTitle->trigger();
    EXPECT_EQ(f.Caption(), QStringLiteral("CPU Usage"));
}
