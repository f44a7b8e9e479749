#include "about95/about95.h"
#include "platform/dialogs.h"
#include "support/form_fixture.h"
#include "support/modal.h"

#include <QAction>
#include <QColorDialog>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFrame>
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
