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
    // Runs a command as the menu does, and reports whether it rewrote the file.
    bool Click(QAction* item) {
        QFile::remove(IniPath());
        item->trigger();
        return QFile::exists(IniPath());
    }
};

TEST_F(CommandTest, EachCommandChangesItsOptionAndRewritesTheFile) {
    TForm1& f = CreateForm();
    const struct {
        const char* name;
        std::function<QAction*()> item;
        std::function<std::unique_ptr<ModalAnswer>()> answer;
        std::function<bool()> changed;
    } rows[] = {
        {"NoTitle", [&] { return f.NoTitle; }, nullptr,
         [&] { return f.NoTitle->isChecked() && f.BorderStyle() == TBorderStyle::bsNone; }},
        {"NoTitle back", [&] { return f.NoTitle; }, nullptr,
         [&] { return !f.NoTitle->isChecked() && f.BorderStyle() == TBorderStyle::bsSizeToolWin; }},
        {"OnTop", [&] { return f.OnTop; }, nullptr,
         [&] { return !f.OnTop->isChecked() && f.FormStyle() == TFormStyle::fsNormal; }},
        {"OnTop back", [&] { return f.OnTop; }, nullptr,
         [&] { return f.OnTop->isChecked() && f.FormStyle() == TFormStyle::fsStayOnTop; }},
        {"Send1", [&] { return f.Send1; }, nullptr,
         [&] { return !f.Send1->isChecked() && !f.Series2->Active(); }},
        {"Receive1", [&] { return f.Receive1; }, nullptr,
         [&] { return !f.Receive1->isChecked() && !f.Series1->Active(); }},
        // Both byte series hidden: the left axis is fixed at 0 to 100.
        {"axis fixed", [&] { return f.CPUUsage1; }, nullptr,
         [&] {
             return !f.CPUUsage1->isChecked() && !f.Series3->Active() &&
                    !f.Chart2->LeftAxis().AutomaticMaximum && f.Chart2->LeftAxis().Maximum == 100;
         }},
        {"CPUUsage1 back", [&] { return f.CPUUsage1; }, nullptr,
         [&] { return f.CPUUsage1->isChecked() && f.Series3->Active(); }},
        {"Send1 back", [&] { return f.Send1; }, nullptr,
         [&] { return f.Series2->Active() && f.Chart2->LeftAxis().AutomaticMaximum; }},
        {"Receive1 back", [&] { return f.Receive1; }, nullptr, [&] { return f.Series1->Active(); }},
        {"DisplayAxis1", [&] { return f.DisplayAxis1; }, nullptr,
         [&] { return f.DisplayAxis1->isChecked() && f.Chart2->AxisVisible(); }},
        {"Legend1", [&] { return f.Legend1; }, nullptr,
         [&] { return !f.Legend1->isChecked() && !f.Chart2->LegendVisible(); }},
        {"N3DView1", [&] { return f.N3DView1; }, nullptr,
         [&] { return f.N3DView1->isChecked() && f.Chart2->View3D(); }},
        {"Stats", [&] { return f.Stats; }, nullptr,
         [&] { return !f.Stats->isChecked() && f.Panel2->isHidden(); }},
        {"ColorBackground1", [&] { return f.ColorBackground1; },
         [] { return AnswerColour(QColor(10, 20, 30)); },
         [&] { return f.Chart2->Color() == 0x1E140A; }},
        {"ColorSend1", [&] { return f.ColorSend1; }, [] { return AnswerColour(QColor(1, 2, 3)); },
         [&] {
             return f.Series2->SeriesColor() == 0x030201 && f.Series2->LinePenColor() == 0x030201;
         }},
        {"ColorRecieve1", [&] { return f.ColorRecieve1; },
         [] { return AnswerColour(QColor(4, 5, 6)); },
         [&] { return f.Series1->SeriesColor() == 0x060504; }},
        {"ColourCPUUsage1", [&] { return f.ColourCPUUsage1; },
         [] { return AnswerColour(QColor(7, 8, 9)); },
         [&] { return f.Series3->SeriesColor() == 0x090807; }},
        // Cancel leaves the colour, but the file is still rewritten.
        {"colour cancelled", [&] { return f.ColorSend1; },
         [] { return AnswerColour(QColor(200, 200, 200), false); },
         [&] { return f.Series2->SeriesColor() == 0x030201; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto answer = row.answer ? row.answer() : nullptr;
        EXPECT_TRUE(Click(row.item()));
        EXPECT_TRUE(row.changed());
    }
    // The file holds what the commands left.
    const QByteArray saved = ReadSettings();
    EXPECT_TRUE(saved.contains("Colors - Background=1971210\n")) << saved.data();
    EXPECT_TRUE(saved.contains("DisplayAxis=1\n3D View=1\n"));
    EXPECT_TRUE(saved.contains("Legend=0\nStats=0\n"));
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
