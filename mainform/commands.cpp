#include "about95/about95.h"
#include "chart/chart.h"
#include "chart/fastlineseries.h"
#include "mainform/mainform.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/sysutils.h"

#include <QAction>
#include <QFrame>
#include <QMenu>
#include <QSignalBlocker>

void TForm1::CreateMenu() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));

    auto command = [this](QMenu* menu, QAction*& item, const char* name, const char* caption) {
        item = menu->addAction(QString::fromLatin1(caption));
        item->setObjectName(QString::fromLatin1(name));
        // A check item's mark is the option's value and only UserClick changes
        // it, so the mark Qt flips on a trigger is put back before the
        // command sees it.
        connect(item, &QAction::triggered, this, [this, item](bool checked) {
            if (item->isCheckable()) {
                const QSignalBlocker blocker(item);
                item->setChecked(!checked);
            }
            Application::Run([this, item] { UserClick(item); });
        });
    };
    auto check = [&](QAction*& item, const char* name, const char* caption, bool checked) {
        command(PopupMenu1, item, name, caption);
        item->setCheckable(true);
        item->setChecked(checked);
    };
    auto separator = [this](QAction*& item, const char* name) {
        item = PopupMenu1->addSeparator();
        item->setObjectName(QString::fromLatin1(name));
    };

    command(PopupMenu1, About1, "About1", "&About");
    separator(N1, "N1");
    check(NoTitle, "NoTitle", "&No Title", false);
    check(OnTop, "OnTop", "Stay On &Top", true);
    separator(N5, "N5");
    check(Send1, "Send1", "&Sent Bytes", true);
    check(Receive1, "Receive1", "&Received Bytes", true);
    check(CPUUsage1, "CPUUsage1", "&CPU Usage", true);
    separator(N4, "N4");
    command(PopupMenu1, Secondstodisplay1, "Secondstodisplay1", "Seconds to &Plot");
    check(DisplayAxis1, "DisplayAxis1", "&Display Axis", false);
    check(Legend1, "Legend1", "&Legend", true);
    check(N3DView1, "N3DView1", "&3D View", false);
    Colour1 = PopupMenu1->addMenu(QStringLiteral("Colo&ur"));
    Colour1->setObjectName(QStringLiteral("Colour1"));
    command(Colour1, ColorBackground1, "ColorBackground1", "&Background");
    command(Colour1, ColorSend1, "ColorSend1", "&Sent Bytes");
    command(Colour1, ColorRecieve1, "ColorRecieve1", "&Recieved Bytes");
    command(Colour1, ColourCPUUsage1, "ColourCPUUsage1", "&CPU Usage");
    check(Stats, "Stats", "Stat&istics", true);
    separator(N3, "N3");
    command(PopupMenu1, Exit1, "Exit1", "E&xit");
}

namespace {

// Opens the colour dialog on `current`; true and the chosen colour on confirm.
bool ChooseColor(TColorDialog& dialog, TColor current, TColor& chosen) {
    dialog.SetColor(current);
    if (!dialog.Execute())
        return false;
    chosen = dialog.Color();
    return true;
}

// Switches a check item and the series it feeds.
void ToggleSeries(QAction* item, TFastLineSeries* series) {
    const bool on = !item->isChecked();
    item->setChecked(on);
    series->SetActive(on);
}

} // namespace

void TForm1::UserClick(QAction* Sender) {
    TColor chosen = 0;
    if (Sender == Exit1) {
        SaveSettings();
        close();
    }
    if (Sender == NoTitle)
        ToggleTitleBar();
    if (Sender == OnTop) {
        // The window's style decides, not the check mark.
        if (FormStyle() == TFormStyle::fsStayOnTop) {
            SetFormStyle(TFormStyle::fsNormal);
            OnTop->setChecked(false);
        } else {
            SetFormStyle(TFormStyle::fsStayOnTop);
            OnTop->setChecked(true);
        }
    }
    if (Sender == About1) {
        TAboutBox AboutBox;
        AboutBox.exec();
    }
    if (Sender == ColorBackground1 && ChooseColor(*ColorDialog1, Chart2->Color(), chosen))
        Chart2->SetColor(chosen);
    if (Sender == ColorSend1 && ChooseColor(*ColorDialog1, Series2->SeriesColor(), chosen))
        Series2->SetSeriesColor(chosen);
    if (Sender == ColorRecieve1 && ChooseColor(*ColorDialog1, Series1->SeriesColor(), chosen))
        Series1->SetSeriesColor(chosen);
    if (Sender == ColourCPUUsage1 && ChooseColor(*ColorDialog1, Series3->SeriesColor(), chosen))
        Series3->SetSeriesColor(chosen);
    if (Sender == Secondstodisplay1) {
        QString text = QString::number(PlotSeconds);
        if (InputQuery(QStringLiteral("Kestrava"),
                       QStringLiteral("Seconds to Plot on Graph (5..>)"), text)) {
            PlotSeconds = StrToInt(text);
            ResetPlot();
        }
    }
    if (Sender == DisplayAxis1) {
        const bool on = !DisplayAxis1->isChecked();
        Chart2->SetAxisVisible(on);
        DisplayAxis1->setChecked(on);
    }
    if (Sender == N3DView1) {
        const bool on = !N3DView1->isChecked();
        Chart2->SetView3D(on);
        N3DView1->setChecked(on);
    }
    if (Sender == CPUUsage1)
        ToggleSeries(CPUUsage1, Series3);
    if (Sender == Send1)
        ToggleSeries(Send1, Series2);
    if (Sender == Receive1)
        ToggleSeries(Receive1, Series1);
    if (Sender == Legend1) {
        const bool on = !Legend1->isChecked();
        Legend1->setChecked(on);
        Chart2->SetLegendVisible(on);
    }
    ApplyAxisScale();
    if (Sender == Stats) {
        const bool on = !Stats->isChecked();
        Stats->setChecked(on);
        Panel2->setVisible(on);
    }
    SaveSettings();
}
