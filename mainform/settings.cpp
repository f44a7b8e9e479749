#include "chart/chart.h"
#include "chart/fastlineseries.h"
#include "mainform/mainform.h"
#include "platform/inifile.h"
#include "platform/perfstats_linux.h"

#include <QAction>
#include <QGuiApplication>
#include <QScreen>

namespace {
const QString kSection = QStringLiteral("KESTRAVA");
}

QString TForm1::SettingsFileName() const {
    return SettingsFilePath(Settings, ExeDir);
}

void TForm1::LoadSettings() {
    const TIniFile Ini(SettingsFileName());
    SetTop(Ini.ReadInteger(kSection, QStringLiteral("Top"), 7));
    SetLeft(Ini.ReadInteger(kSection, QStringLiteral("Left"), 396));
    SetWidth(Ini.ReadInteger(kSection, QStringLiteral("Width"), 332));
    SetHeight(Ini.ReadInteger(kSection, QStringLiteral("Height"), 190));
    OnTop->setChecked(Ini.ReadBool(kSection, QStringLiteral("StayOnTop"), true));
    NoTitle->setChecked(Ini.ReadBool(kSection, QStringLiteral("HideTitle"), false));
    Chart2->SetColor(Ini.ReadInteger(kSection, QStringLiteral("Colors - Background"), clBtnFace));
    Series2->SetSeriesColor(Ini.ReadInteger(kSection, QStringLiteral("Colors - Send"), clRed));
    Series1->SetSeriesColor(Ini.ReadInteger(kSection, QStringLiteral("Colors - Recv"), clGreen));
    PlotSeconds = Ini.ReadInteger(kSection, QStringLiteral("PlotSeconds"), 60);
    DisplayAxis1->setChecked(Ini.ReadBool(kSection, QStringLiteral("DisplayAxis"), false));
    N3DView1->setChecked(Ini.ReadBool(kSection, QStringLiteral("3D View"), false));
    Send1->setChecked(Ini.ReadBool(kSection, QStringLiteral("Sent Bytes"), true));
    Receive1->setChecked(Ini.ReadBool(kSection, QStringLiteral("Received Bytes"), true));
    CPUUsage1->setChecked(Ini.ReadBool(kSection, QStringLiteral("CPU Usage"), true));
    Legend1->setChecked(Ini.ReadBool(kSection, QStringLiteral("Legend"), true));
    Stats->setChecked(Ini.ReadBool(kSection, QStringLiteral("Stats"), true));
    BringWithinReach();
    Ini.RemoveLeftovers();
    // Not an option of the window: added to the file by hand, read here only
    // and never written, so it stays as the user wrote it.
    const QString Interface = Ini.ReadString(kSection, QStringLiteral("Interface"), QString());
    if (auto* Linux = dynamic_cast<TPerfStatsLinux*>(DynData.get()))
        Linux->PinInterface(Interface.toLatin1().toStdString());
}

void TForm1::SaveSettings() {
    // Each user's file is made on the first save, in a folder that may not
    // be there yet; a portable copy's folder is the executable's own.
    if (Settings == SettingsPlace::UserConfig)
        MakeFoldersFor(SettingsFileName());
    TIniFile Ini(SettingsFileName());
    Ini.BeginUpdate();
    Ini.WriteInteger(kSection, QStringLiteral("Top"), Top());
    Ini.WriteInteger(kSection, QStringLiteral("Left"), Left());
    Ini.WriteInteger(kSection, QStringLiteral("Width"), Width());
    Ini.WriteInteger(kSection, QStringLiteral("Height"), Height());
    Ini.WriteBool(kSection, QStringLiteral("StayOnTop"), OnTop->isChecked());
    Ini.WriteBool(kSection, QStringLiteral("HideTitle"), NoTitle->isChecked());
    Ini.WriteInteger(kSection, QStringLiteral("Colors - Background"), Chart2->Color());
    Ini.WriteInteger(kSection, QStringLiteral("Colors - Send"), Series2->LinePenColor());
    Ini.WriteInteger(kSection, QStringLiteral("Colors - Recv"), Series1->LinePenColor());
    Ini.WriteInteger(kSection, QStringLiteral("PlotSeconds"), PlotSeconds);
    Ini.WriteBool(kSection, QStringLiteral("DisplayAxis"), DisplayAxis1->isChecked());
    Ini.WriteBool(kSection, QStringLiteral("3D View"), N3DView1->isChecked());
    Ini.WriteBool(kSection, QStringLiteral("Sent Bytes"), Send1->isChecked());
    Ini.WriteBool(kSection, QStringLiteral("Received Bytes"), Receive1->isChecked());
    Ini.WriteBool(kSection, QStringLiteral("CPU Usage"), CPUUsage1->isChecked());
    Ini.WriteBool(kSection, QStringLiteral("Legend"), Legend1->isChecked());
    Ini.WriteBool(kSection, QStringLiteral("Stats"), Stats->isChecked());
    Ini.UpdateFile();
}

void TForm1::BringWithinReach() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return;
    // A window larger than the whole desktop cannot be handled by the user,
    // and its backing store alone would take gigabytes for a damaged size.
    const QRect desktop = primary->virtualGeometry();
    if (Width() > desktop.width() || Height() > desktop.height())
        SetBounds(Left(), Top(), std::min(Width(), desktop.width()),
                  std::min(Height(), desktop.height()));

    // A rectangle saved on a monitor that has since been unplugged would leave
    // the window out of reach: it has no task-bar button to bring it back.
    const QRect saved(Left(), Top(), Width(), Height());
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const QScreen* screen : screens)
        if (screen->geometry().intersects(saved))
            return;
    // Where a first start would put it, pulled inside the screen if need be.
    const QRect area = primary->availableGeometry();
    const int left =
        std::max(area.left(), std::min(area.left() + 396, area.right() + 1 - saved.width()));
    const int top =
        std::max(area.top(), std::min(area.top() + 7, area.bottom() + 1 - saved.height()));
    SetBounds(left, top, saved.width(), saved.height());
}
