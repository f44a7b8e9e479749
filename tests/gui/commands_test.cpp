#include "about95/about95.h"
#include "platform/dialogs.h"
#include "support/form_fixture.h"
#include "support/modal.h"
#include "support/readonly_mount.h"

#include <QAction>
#include <QColorDialog>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <functional>

namespace {

// Types `text` into the input box that is about to open and confirms it.
std::unique_ptr<ModalAnswer> AnswerInput(const QString& text, bool confirm = true) {
    return std::make_unique<ModalAnswer>(
        [text, confirm](QWidget* modal) {
            auto* dialog = qobject_cast<QDialog*>(modal);
            modal->findChild<QLineEdit*>()->setText(text);
            confirm ? dialog->accept() : dialog->reject();
        },
        [](QWidget* modal) {
            return qobject_cast<QDialog*>(modal) && modal->findChild<QLineEdit*>() &&
                   !qobject_cast<QColorDialog*>(modal);
        });
}

std::unique_ptr<ModalAnswer> AnswerColour(const QColor& colour, bool confirm = true) {
    return std::make_unique<ModalAnswer>(
        [colour, confirm](QWidget* modal) {
            auto* dialog = qobject_cast<QColorDialog*>(modal);
            dialog->setCurrentColor(colour);
            confirm ? dialog->accept() : dialog->reject();
        },
        [](QWidget* modal) { return qobject_cast<QColorDialog*>(modal) != nullptr; });
}

} // namespace

class CommandTest : public FormTest {
protected:
    // A new start of the program with this settings file.
    void FreshStart(const QByteArray& settings) {
        form.reset();
        SetUp();
        WriteSettings(settings);
        CreateForm();
    }

    // Runs a command as the menu does, and reports whether it rewrote the file.
    bool Click(QAction* item) {
        QFile::remove(IniPath());
        item->trigger();
        return QFile::exists(IniPath());
    }
};

TEST_F(CommandTest, EachCommandChangesItsOptionAndRewritesTheFile) {
    // Each row starts a fresh form from its own settings, so that one row's
    // failure cannot carry into the next.
    const struct {
        const char* name;
        const char* settings; // the file's lines under [KESTRAVA] before the form starts
        std::function<QAction*(TForm1&)> item;
        std::function<std::unique_ptr<ModalAnswer>()> answer;
        std::function<bool(TForm1&)> changed;
        const char* saved; // a line of the file afterwards
    } rows[] = {
        {"NoTitle", "", [](TForm1& f) { return f.NoTitle; }, nullptr,
         [](TForm1& f) {
             return f.NoTitle->isChecked() && f.BorderStyle() == TBorderStyle::bsNone;
         },
         "HideTitle=1"},
        {"NoTitle back", "HideTitle=1", [](TForm1& f) { return f.NoTitle; }, nullptr,
         [](TForm1& f) {
             return !f.NoTitle->isChecked() && f.BorderStyle() == TBorderStyle::bsSizeToolWin;
         },
         "HideTitle=0"},
        {"OnTop", "", [](TForm1& f) { return f.OnTop; }, nullptr,
         [](TForm1& f) { return !f.OnTop->isChecked() && f.FormStyle() == TFormStyle::fsNormal; },
         "StayOnTop=0"},
        {"OnTop back", "StayOnTop=0", [](TForm1& f) { return f.OnTop; }, nullptr,
         [](TForm1& f) { return f.OnTop->isChecked() && f.FormStyle() == TFormStyle::fsStayOnTop; },
         "StayOnTop=1"},
        {"Send1", "", [](TForm1& f) { return f.Send1; }, nullptr,
         [](TForm1& f) { return !f.Send1->isChecked() && !f.Series2->Active(); }, "Sent Bytes=0"},
        {"Receive1", "", [](TForm1& f) { return f.Receive1; }, nullptr,
         [](TForm1& f) { return !f.Receive1->isChecked() && !f.Series1->Active(); },
         "Received Bytes=0"},
        // The second byte series hidden: the left axis is fixed at 0 to 100.
        {"axis fixed", "Sent Bytes=0", [](TForm1& f) { return f.Receive1; }, nullptr,
         [](TForm1& f) {
             return !f.Series1->Active() && !f.Chart2->LeftAxis().AutomaticMaximum &&
                    f.Chart2->LeftAxis().Maximum == 100;
         },
         "Received Bytes=0"},
        {"CPUUsage1", "", [](TForm1& f) { return f.CPUUsage1; }, nullptr,
         [](TForm1& f) { return !f.CPUUsage1->isChecked() && !f.Series3->Active(); },
         "CPU Usage=0"},
        {"CPUUsage1 back", "CPU Usage=0", [](TForm1& f) { return f.CPUUsage1; }, nullptr,
         [](TForm1& f) { return f.CPUUsage1->isChecked() && f.Series3->Active(); }, "CPU Usage=1"},
        {"Send1 back", "Sent Bytes=0\nReceived Bytes=0", [](TForm1& f) { return f.Send1; }, nullptr,
         [](TForm1& f) { return f.Series2->Active() && f.Chart2->LeftAxis().AutomaticMaximum; },
         "Sent Bytes=1"},
        {"Receive1 back", "Received Bytes=0", [](TForm1& f) { return f.Receive1; }, nullptr,
         [](TForm1& f) { return f.Series1->Active(); }, "Received Bytes=1"},
        {"DisplayAxis1", "", [](TForm1& f) { return f.DisplayAxis1; }, nullptr,
         [](TForm1& f) { return f.DisplayAxis1->isChecked() && f.Chart2->AxisVisible(); },
         "DisplayAxis=1"},
        {"Legend1", "", [](TForm1& f) { return f.Legend1; }, nullptr,
         [](TForm1& f) { return !f.Legend1->isChecked() && !f.Chart2->LegendVisible(); },
         "Legend=0"},
        {"N3DView1", "", [](TForm1& f) { return f.N3DView1; }, nullptr,
         [](TForm1& f) { return f.N3DView1->isChecked() && f.Chart2->View3D(); }, "3D View=1"},
        {"Stats", "", [](TForm1& f) { return f.Stats; }, nullptr,
         [](TForm1& f) { return !f.Stats->isChecked() && f.Panel2->isHidden(); }, "Stats=0"},
        {"ColorBackground1", "", [](TForm1& f) { return f.ColorBackground1; },
         [] { return AnswerColour(QColor(10, 20, 30)); },
         [](TForm1& f) { return f.Chart2->Color() == 0x1E140A; }, "Colors - Background=1971210"},
        {"ColorSend1", "", [](TForm1& f) { return f.ColorSend1; },
         [] { return AnswerColour(QColor(1, 2, 3)); },
         [](TForm1& f) {
             return f.Series2->SeriesColor() == 0x030201 && f.Series2->LinePenColor() == 0x030201;
         },
         "Colors - Send=197121"},
        {"ColorRecieve1", "", [](TForm1& f) { return f.ColorRecieve1; },
         [] { return AnswerColour(QColor(4, 5, 6)); },
         [](TForm1& f) { return f.Series1->SeriesColor() == 0x060504; }, "Colors - Recv=394500"},
        {"ColourCPUUsage1", "", [](TForm1& f) { return f.ColourCPUUsage1; },
         [] { return AnswerColour(QColor(7, 8, 9)); },
         [](TForm1& f) { return f.Series3->SeriesColor() == 0x090807; }, nullptr},
        // Cancel leaves the colour, but the file is still rewritten.
        {"colour cancelled", "Colors - Send=197121", [](TForm1& f) { return f.ColorSend1; },
         [] { return AnswerColour(QColor(200, 200, 200), false); },
         [](TForm1& f) { return f.Series2->SeriesColor() == 0x030201; }, "Colors - Send=197121"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(FreshStart(QByteArray("[KESTRAVA]\n") + row.settings + "\n"));
        const auto answer = row.answer ? row.answer() : nullptr;
        EXPECT_TRUE(Click(row.item(*form)));
        EXPECT_TRUE(row.changed(*form));
        if (row.saved) {
            const QByteArray saved = ReadSettings();
            EXPECT_TRUE(saved.contains(QByteArray(row.saved) + "\n")) << saved.data();
        }
    }
}

TEST_F(CommandTest, SecondsToPlotConvertsByTheIntegerSyntax) {
    TForm1& f = CreateForm();
    const struct {
        const char* typed;
        bool accepted;
        std::int32_t points;
    } cases[] = {
        {"2", true, 5},
        {"600", true, 600},
        {"$1E", true, 30},
        {"0x1E", false, 30},
        {"1E", false, 30},
        {"30 ", false, 30},
        {" 45", true, 45},
        {"", false, 45},
        {"99999999", true, 86400},
        {"99999999999", false, 86400},
        // Shown as typed, not as a bold 7.
        {"<b>7</b>", false, 86400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        f.PushValue(f.Series2, 77);
        QFile::remove(IniPath());
        const auto input = AnswerInput(QString::fromLatin1(c.typed));
        // A refusal comes as an error report once the input box has closed.
        ReportSeen report;
        const auto closer = c.accepted ? nullptr : CloseNextReport(report);
        f.Secondstodisplay1->trigger();
        EXPECT_EQ(PlotSeconds, c.points);
        EXPECT_EQ(f.Series2->Count(), c.points);
        if (c.accepted) {
            EXPECT_EQ(f.Series2->MaxYValue(), 0); // a confirmed number clears the graph
            EXPECT_TRUE(QFile::exists(IniPath()));
        } else {
            EXPECT_TRUE(report.shown);
            EXPECT_EQ(report.text, QStringLiteral("'%1' is not a valid integer value.")
                                       .arg(QString::fromLatin1(c.typed)));
            EXPECT_EQ(report.format, Qt::PlainText);
            EXPECT_EQ(f.Series2->YValue(c.points - 1), 77); // the plot is untouched
            EXPECT_FALSE(QFile::exists(IniPath()));         // and nothing was saved
        }
    }
}

TEST_F(CommandTest, CancelledNumberChangesNothing) {
    TForm1& f = CreateForm();
    f.PushValue(f.Series1, 5);
    const auto input = AnswerInput(QStringLiteral("600"), false);
    EXPECT_TRUE(Click(f.Secondstodisplay1));
    EXPECT_EQ(PlotSeconds, 60);
    EXPECT_EQ(f.Series1->YValue(59), 5);
}

TEST_F(CommandTest, ExitSavesAndCloses) {
    TForm1& f = CreateForm();
    f.show();
    EXPECT_TRUE(Click(f.Exit1));
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(ReadSettings().startsWith("[KESTRAVA]\nTop="));
}

TEST_F(CommandTest, AboutShowsAFreshBoxEachTimeWhileTheGraphMovesOn) {
    TForm1& f = CreateForm();
    f.Timer1->start(5); // quick ticks, so the test need not wait seconds
    for (int i = 0; i < 2; ++i) {
        QPointer<QWidget> seen;
        bool shown = false;
        ModalAnswer answer(
            [&](QWidget* modal) {
                seen = modal;
                shown = true;
                // The box is modal, yet the ticks go on behind it.
                const std::int32_t before = SampleCount;
                QDeadlineTimer deadline(5000);
                while (SampleCount < before + 3 && !deadline.hasExpired())
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
                EXPECT_GE(SampleCount, before + 3);
                modal->close();
            },
            [](QWidget* modal) { return qobject_cast<TAboutBox*>(modal) != nullptr; });
        EXPECT_TRUE(Click(f.About1));
        EXPECT_TRUE(shown);
        EXPECT_TRUE(seen.isNull()) << "the box is freed once it closes";
    }
}

namespace {

// The file a first start leaves when a command saves it, one line at a time.
const char* const kDefaultLines[] = {"Top=7",
                                     "Left=396",
                                     "Width=332",
                                     "Height=190",
                                     "StayOnTop=1",
                                     "HideTitle=0",
                                     "Colors - Background=-2147483633",
                                     "Colors - Send=255",
                                     "Colors - Recv=32768",
                                     "PlotSeconds=60",
                                     "DisplayAxis=0",
                                     "3D View=0",
                                     "Sent Bytes=1",
                                     "Received Bytes=1",
                                     "CPU Usage=1",
                                     "Legend=1",
                                     "Stats=1"};

// The defaults' file with `line` in place of the default line of its key.
QByteArray DefaultsWith(const char* line) {
    const QByteArray key = QByteArray(line).left(QByteArray(line).indexOf('=') + 1);
    QByteArray text = "[KESTRAVA]\n";
    for (const char* defaultLine : kDefaultLines) {
        const bool replaced = QByteArray(defaultLine).startsWith(key);
        text += QByteArray(replaced ? line : defaultLine) + '\n';
    }
    return text;
}

// What the window shows of the options a check item switches.
struct Shown {
    bool sent, received, cpu; // series drawn
    bool axes, view3D, legend;
    bool strip;        // the figures strip is on screen
    int clientTop;     // where the client area starts: below the caption, or at the top
    bool above;        // stays on top
    bool leftAxisAuto; // the left axis follows the values (else 0 to 100)
    friend bool operator==(const Shown&, const Shown&) = default;
};

void PrintTo(const Shown& s, std::ostream* os) {
    *os << "{sent " << s.sent << ", received " << s.received << ", cpu " << s.cpu << ", axes "
        << s.axes << ", 3D " << s.view3D << ", legend " << s.legend << ", strip " << s.strip
        << ", client top " << s.clientTop << ", above " << s.above << ", axis auto "
        << s.leftAxisAuto << "}";
}

Shown WhatTheWindowShows(const TForm1& f) {
    return {f.Series2->Active(),
            f.Series1->Active(),
            f.Series3->Active(),
            f.Chart2->AxisVisible(),
            f.Chart2->View3D(),
            f.Chart2->LegendVisible(),
            f.Panel2->isVisible(),
            f.ClientArea()->geometry().top(),
            f.FormStyle() == TFormStyle::fsStayOnTop,
            f.Chart2->LeftAxis().AutomaticMaximum};
}

// A first start's window: a 4-pixel frame and a 16-pixel caption above the
// client area.
constexpr Shown kDefaultShown{true, true, true, false, false, true, true, 20, true, true};

} // namespace

// Each check item from a first start, switched and switched back: its mark,
// the whole file it saves and what the window shows after each click, and
// nothing else changed with it.
TEST_F(CommandTest, EveryCheckItemSwitchesBothWays) {
    const struct {
        const char* item;
        const char* switched; // the saved line after the first click
        const char* back;     // and after the second
        Shown shown;          // what the window shows after the first click
    } rows[] = {
        {"NoTitle",
         "HideTitle=1",
         "HideTitle=0",
         {true, true, true, false, false, true, true, 0, true, true}},
        {"OnTop",
         "StayOnTop=0",
         "StayOnTop=1",
         {true, true, true, false, false, true, true, 20, false, true}},
        {"Send1",
         "Sent Bytes=0",
         "Sent Bytes=1",
         {false, true, true, false, false, true, true, 20, true, true}},
        {"Receive1",
         "Received Bytes=0",
         "Received Bytes=1",
         {true, false, true, false, false, true, true, 20, true, true}},
        {"CPUUsage1",
         "CPU Usage=0",
         "CPU Usage=1",
         {true, true, false, false, false, true, true, 20, true, true}},
        {"DisplayAxis1",
         "DisplayAxis=1",
         "DisplayAxis=0",
         {true, true, true, true, false, true, true, 20, true, true}},
        {"Legend1",
         "Legend=0",
         "Legend=1",
         {true, true, true, false, false, false, true, 20, true, true}},
        {"N3DView1",
         "3D View=1",
         "3D View=0",
         {true, true, true, false, true, true, true, 20, true, true}},
        {"Stats",
         "Stats=0",
         "Stats=1",
         {true, true, true, false, false, true, false, 20, true, true}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.item);
        form.reset();
        SetUp();
        QFile::remove(IniPath());
        TForm1& f = CreateForm();
        f.show();
        auto* const item = f.findChild<QAction*>(QString::fromLatin1(row.item));
        ASSERT_NE(item, nullptr);
        const bool first = item->isChecked();
        ASSERT_EQ(WhatTheWindowShows(f), kDefaultShown);

        ASSERT_TRUE(Click(item));
        EXPECT_EQ(item->isChecked(), !first);
        EXPECT_EQ(ReadSettings(), DefaultsWith(row.switched));
        EXPECT_EQ(WhatTheWindowShows(f), row.shown);

        ASSERT_TRUE(Click(item));
        EXPECT_EQ(item->isChecked(), first);
        EXPECT_EQ(ReadSettings(), DefaultsWith(row.back));
        EXPECT_EQ(WhatTheWindowShows(f), kDefaultShown);
    }
}

// The two byte series both off leave the processor's percent scale; either
// one back brings the scale that follows the values.
TEST_F(CommandTest, LeftAxisFollowsTheByteSeriesBothWays) {
    TForm1& f = CreateForm();
    const struct {
        QAction* TForm1::*item;
        bool automatic;
        std::int32_t maximum; // while fixed
    } clicks[] = {
        {&TForm1::Send1, true, 0},    {&TForm1::Receive1, false, 100},
        {&TForm1::Receive1, true, 0}, {&TForm1::Receive1, false, 100},
        {&TForm1::Send1, true, 0},
    };
    for (const auto& c : clicks) {
        Click(f.*c.item);
        EXPECT_EQ(f.Chart2->LeftAxis().AutomaticMaximum, c.automatic);
        if (!c.automatic) {
            EXPECT_EQ(f.Chart2->LeftAxis().Maximum, c.maximum);
        }
    }
}

// What the form hands its dialogs, against the texts and colours the user
// must see, whatever the dialogs do with them.
TEST_F(CommandTest, NumberInputOpensOnTheFormsCaptionPromptAndCurrentSeconds) {
    const struct {
        const char* settings;
        const char* prefilled;
    } cases[] = {
        {"", "60"},
        {"PlotSeconds=0x1E", "30"},
        {"PlotSeconds=$FFFFFFFF", "5"}, // raised to the least at the start
        {"PlotSeconds=600", "600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        ASSERT_NO_FATAL_FAILURE(FreshStart(QByteArray("[KESTRAVA]\n") + c.settings + "\n"));
        QString title, prompt, text, selected;
        {
            ModalAnswer answer(
                [&](QWidget* modal) {
                    title = modal->windowTitle();
                    if (auto* label = modal->findChild<QLabel*>())
                        prompt = label->text();
                    auto* const edit = modal->findChild<QLineEdit*>();
                    text = edit->text();
                    selected = edit->selectedText();
                    qobject_cast<QDialog*>(modal)->reject();
                },
                [](QWidget* modal) { return modal->findChild<QLineEdit*>() != nullptr; });
            Click(form->Secondstodisplay1);
        }
        EXPECT_EQ(title, QStringLiteral("Kestrava"));
        EXPECT_EQ(prompt, QStringLiteral("Seconds to Plot on Graph (5..>)"));
        EXPECT_EQ(text, QString::fromLatin1(c.prefilled));
        EXPECT_EQ(selected, QString::fromLatin1(c.prefilled));
    }
}

TEST_F(CommandTest, ColourDialogOpensOnTheColourAsItLooksNow) {
    // A scheme no style would choose, so a system colour resolved anywhere
    // but in the window's own palette shows.
    const auto scheme = [](TForm1& f) {
        QPalette palette = f.palette();
        palette.setColor(QPalette::Button, QColor(0x12, 0x34, 0x56));
        palette.setColor(QPalette::Highlight, QColor(0xAB, 0xCD, 0xEF));
        f.setPalette(palette);
    };
    const struct {
        const char* settings;
        QAction* TForm1::*item;
        QRgb shown;
    } cases[] = {
        {"", &TForm1::ColorBackground1, 0x123456},
        {"", &TForm1::ColorSend1, 0xFF0000},
        {"", &TForm1::ColorRecieve1, 0x008000},
        {"", &TForm1::ColourCPUUsage1, 0x800080},
        {"Colors - Background=1971210", &TForm1::ColorBackground1, 0x0A141E},
        // The highlight colour, 0x8000000D.
        {"Colors - Send=-2147483635", &TForm1::ColorSend1, 0xABCDEF},
        {"Colors - Recv=$8000000F", &TForm1::ColorRecieve1, 0x123456},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        ASSERT_NO_FATAL_FAILURE(FreshStart(QByteArray("[KESTRAVA]\n") + c.settings + "\n"));
        scheme(*form);
        QColor opened;
        {
            ModalAnswer answer(
                [&](QWidget* modal) {
                    auto* const dialog = qobject_cast<QColorDialog*>(modal);
                    opened = dialog->currentColor();
                    dialog->reject();
                },
                [](QWidget* modal) { return qobject_cast<QColorDialog*>(modal) != nullptr; });
            Click((*form).*c.item);
        }
        EXPECT_EQ(opened.rgb() & 0xFFFFFFu, c.shown) << std::hex << opened.rgb();
    }
}

// A confirmed colour comes back plain, also when it was confirmed unchanged
// on a system colour: the file then holds the RGB it had on screen.
TEST_F(CommandTest, ConfirmedBackgroundIsSavedAsTheRgbItShowed) {
    TForm1& f = CreateForm();
    QPalette palette = f.palette();
    palette.setColor(QPalette::Button, QColor(0x12, 0x34, 0x56));
    f.setPalette(palette);
    ModalAnswer answer(
        [](QWidget* modal) { qobject_cast<QColorDialog*>(modal)->accept(); },
        [](QWidget* modal) { return qobject_cast<QColorDialog*>(modal) != nullptr; });
    ASSERT_TRUE(Click(f.ColorBackground1));
    EXPECT_EQ(f.Chart2->Color(), 0x563412);
    EXPECT_TRUE(ReadSettings().contains("\nColors - Background=5649426\n"))
        << ReadSettings().constData();
}

// A save the system refuses: the report names the file, with the full stop
// the report adds, under the application's title; the command's change stays
// and Exit leaves the window open.
TEST_F(CommandTest, RefusedSaveIsReportedAndExitLeavesTheWindowOpen) {
    const QByteArray before = "[KESTRAVA]\nLegend=1\n";
    WriteSettings(before);
    const auto run = testsupport::RunWithReadOnly(dir.path().toStdString(), [&]() -> std::string {
        TForm1& f = CreateForm();
        f.show();
        std::string seen;
        for (QAction* item : {f.Legend1, f.Exit1}) {
            ReportSeen report;
            {
                const auto closer = CloseNextReport(report);
                item->trigger();
            }
            seen += (report.title + QLatin1Char('|') + report.text).toStdString() + "\n";
        }
        seen += f.isVisible() ? "open" : "closed";
        seen += f.Chart2->LegendVisible() ? " legend" : " no legend";
        return seen;
    });
    if (!run.ran)
        GTEST_SKIP() << "cannot make a read-only mount here: " << run.skipReason;
    const std::string report = "Tolvarin|Unable to write to " + IniPath().toStdString() + ".\n";
    EXPECT_EQ(run.output, report + report + "open no legend");
    EXPECT_EQ(ReadSettings(), before);
}

// A series switched off keeps its points and gets no new ones; switched back
// on it shows them again, not a cleared plot.
TEST_F(CommandTest, SeriesSwitchedBackOnShowsThePointsItHeld) {
    const struct {
        const char* item;
        TFastLineSeries* TForm1::*series;
        double before, last; // its two newest points when it was switched off
    } rows[] = {{"Send1", &TForm1::Series2, 100, 200},
                {"Receive1", &TForm1::Series1, 1000, 2000},
                {"CPUUsage1", &TForm1::Series3, 7, 9}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.item);
        form.reset();
        SetUp();
        TForm1& f = CreateForm();
        auto* const item = f.findChild<QAction*>(QString::fromLatin1(row.item));
        ASSERT_NE(item, nullptr);
        Tick(0, 0, 115200, 0);
        Tick(100, 1000, 115200, 7);
        Tick(300, 3000, 115200, 9);
        Click(item);
        Tick(600, 6000, 115200, 50);
        Click(item);
        const TFastLineSeries* const series = f.*row.series;
        ASSERT_EQ(series->Count(), 60);
        EXPECT_EQ(series->YValue(57), 0);
        EXPECT_EQ(series->YValue(58), row.before);
        EXPECT_EQ(series->YValue(59), row.last);
        Tick(700, 6100, 115200, 11); // and it moves on from there
        EXPECT_EQ(series->YValue(58), row.last);
    }
}

// The ticks go on while a command waits for its dialog (the about box has
// its own test).
TEST_F(CommandTest, TheGraphMovesOnBehindEveryDialog) {
    TForm1& f = CreateForm();
    f.Timer1->start(5); // quick ticks, so the test need not wait seconds
    for (QAction* item : {f.Secondstodisplay1, f.ColorBackground1, f.ColorSend1}) {
        SCOPED_TRACE(item->objectName().toStdString());
        bool moved = false;
        {
            ModalAnswer answer([&](QWidget* modal) {
                const std::int32_t before = SampleCount;
                QDeadlineTimer deadline(5000);
                while (SampleCount < before + 3 && !deadline.hasExpired())
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
                moved = SampleCount >= before + 3;
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                else
                    modal->close();
            });
            Click(item);
        }
        EXPECT_TRUE(moved) << "no ticks while the dialog was open";
    }
}
