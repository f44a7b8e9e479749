#include "platform/perfstats_linux.h"
#include "support/form_fixture.h"

#include <QAction>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <filesystem>

namespace {

const char kDefaults[] = "[KESTRAVA]\n"
                         "Top=7\n"
                         "Left=396\n"
                         "Width=332\n"
                         "Height=190\n"
                         "StayOnTop=1\n"
                         "HideTitle=0\n"
                         "Colors - Background=-2147483633\n"
                         "Colors - Send=255\n"
                         "Colors - Recv=32768\n"
                         "PlotSeconds=60\n"
                         "DisplayAxis=0\n"
                         "3D View=0\n"
                         "Sent Bytes=1\n"
                         "Received Bytes=1\n"
                         "CPU Usage=1\n"
                         "Legend=1\n"
                         "Stats=1\n";

} // namespace

TEST_F(FormTest, SaveWritesEveryKeyInOrderWithItsEncoding) {
    CreateForm().SaveSettings();
    EXPECT_EQ(ReadSettings(), QByteArray(kDefaults));
}

TEST_F(FormTest, StartPlacesAndStylesTheWindowAsTheFileSays) {
    WriteSettings("; written by hand\r\n"
                  "[kestrava]\r\n"
                  "  top = 40 \r\n"
                  "LEFT=\"120\"\r\n"
                  "Width='400'\r\n"
                  "Height=0x00000C8\r\n"
                  "StayOnTop=0\r\n"
                  "HideTitle=2\r\n"
                  "Colors - Background=$00FFFFFF\r\n"
                  "Colors - Send=16711680\r\n"
                  "Colors - Recv=-2147483633\r\n"
                  "PlotSeconds=0x1E\r\n"
                  "DisplayAxis=1\r\n"
                  "3D View=-1\r\n"
                  "Sent Bytes=0\r\n"
                  "Received Bytes=yes\r\n"
                  "CPU Usage=0\r\n"
                  "Legend=0\r\n"
                  "Stats=0\r\n");
    TForm1& f = CreateForm();
    EXPECT_EQ(QRect(f.Left(), f.Top(), f.Width(), f.Height()), QRect(120, 40, 400, 200));
    EXPECT_EQ(f.FormStyle(), TFormStyle::fsNormal);
    EXPECT_FALSE(f.OnTop->isChecked());
    EXPECT_TRUE(f.NoTitle->isChecked());
    EXPECT_EQ(f.BorderStyle(), TBorderStyle::bsNone);
    EXPECT_EQ(f.Chart2->Color(), clWhite);
    EXPECT_EQ(f.Series2->SeriesColor(), 0xFF0000);
    EXPECT_EQ(f.Series1->SeriesColor(), clBtnFace);
    EXPECT_EQ(PlotSeconds, 30);
    EXPECT_EQ(f.Series3->Count(), 30);
    EXPECT_TRUE(f.Chart2->AxisVisible());
    EXPECT_TRUE(f.Chart2->View3D());
    EXPECT_FALSE(f.Series2->Active());
    EXPECT_TRUE(f.Series1->Active()); // a word is no number: the default holds
    EXPECT_FALSE(f.Series3->Active());
    EXPECT_FALSE(f.Chart2->LegendVisible());
    EXPECT_TRUE(f.Panel2->isHidden());
    EXPECT_EQ(f.Chart2->height(), f.ClientArea()->height());
}

TEST_F(FormTest, UnreadableValuesTakeTheirDefaults) {
    const struct {
        const char* line;
        std::int32_t plotSeconds;
    } cases[] = {
        {"PlotSeconds=$1E", 30}, {"PlotSeconds=1E", 60},    {"PlotSeconds=30 junk", 60},
        {"PlotSeconds=", 60},    {"PlotSeconds=-0x1E", 60}, {"PlotSeconds=99999999999", 60},
        {"PlotSeconds=2", 5},    {"PlotSeconds=0x", 60},
    };
    for (const auto& c : cases) {
        WriteSettings(QByteArray("[KESTRAVA]\n") + c.line + "\n");
        CreateForm();
        EXPECT_EQ(PlotSeconds, c.plotSeconds) << c.line;
    }
}

TEST_F(FormTest, ValuesAreWrittenBackInTheirOwnEncoding) {
    WriteSettings("[Other]\nkeep=me\n[KESTRAVA]\nStayOnTop=2\nColors - Background=0x8000000F\n"
                  "Unknown=kept\n");
    TForm1& f = CreateForm();
    EXPECT_TRUE(f.OnTop->isChecked());
    f.Series3->SetSeriesColor(clBlack); // the CPU colour has no key
    f.SaveSettings();
    const QByteArray saved = ReadSettings();
    EXPECT_TRUE(saved.startsWith("[Other]\nkeep=me\n[KESTRAVA]\nStayOnTop=1\n")) << saved.data();
    EXPECT_TRUE(saved.contains("Colors - Background=-2147483633\n"));
    EXPECT_TRUE(saved.contains("Unknown=kept\n"));
    EXPECT_FALSE(saved.contains("CPU"
                                " Colour"));

    CreateForm(); // a restart
    EXPECT_EQ(form->Chart2->Color(), clBtnFace);
    EXPECT_EQ(form->Series3->SeriesColor(), clPurple);
}

TEST_F(FormTest, SavedRectangleIsBroughtWithinReach) {
    WriteSettings("[KESTRAVA]\nLeft=-5000\nTop=-3000\nWidth=350\nHeight=200\n");
    TForm1& f = CreateForm();
    const QRect outer(f.Left(), f.Top(), f.Width(), f.Height());
    EXPECT_EQ(outer.size(), QSize(350, 200));
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(outer));

    // A damaged size is limited to the desktop rather than taking gigabytes.
    WriteSettings("[KESTRAVA]\nWidth=2000000000\nHeight=$7FFFFFFF\n");
    CreateForm();
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    EXPECT_EQ(QSize(form->Width(), form->Height()), desktop.size());

    WriteSettings("[KESTRAVA]\nLeft=2147483647\nTop=-2147483648\n");
    CreateForm();
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(
        QRect(form->Left(), form->Top(), form->Width(), form->Height())));

    // Partly visible is reachable: left where it is.
    WriteSettings("[KESTRAVA]\nLeft=-100\nTop=-50\n");
    CreateForm();
    EXPECT_EQ(QPoint(form->Left(), form->Top()), QPoint(-100, -50));
}

TEST_F(FormTest, AnInstalledBuildKeepsEachUsersFileInTheirConfigFolder) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    const QString userFile = config.path() + QStringLiteral("/kestrava/KESTRAVA.INI");
    const auto create = [this] {
        TForm1Environment environment;
        environment.DynData = std::make_unique<FakeDynData>(FakeDynData::WithPerfStats());
        environment.ExeDir = dir.path();
        environment.Settings = SettingsPlace::UserConfig;
        form = std::make_unique<TForm1>(std::move(environment));
        form->Timer1->stop();
    };

    // A file beside the program is not this build's: it is neither read nor written.
    WriteSettings("[KESTRAVA]\nTop=300\n");
    create();
    EXPECT_EQ(form->Top(), 7);
    EXPECT_FALSE(QFile::exists(userFile)) << "made before the first save";
    form->SaveSettings();
    QFile saved(userFile);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray(kDefaults));
    EXPECT_EQ(QFileInfo(config.path() + QStringLiteral("/kestrava")).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                  QFile::WriteUser | QFile::ExeUser);
    EXPECT_EQ(ReadSettings(), QByteArray("[KESTRAVA]\nTop=300\n"));

    // The next start reads it back.
    QFile edit(userFile);
    ASSERT_TRUE(edit.open(QIODevice::WriteOnly));
    edit.write("[KESTRAVA]\nTop=120\n");
    edit.close();
    create();
    EXPECT_EQ(form->Top(), 120);
    qputenv("XDG_CONFIG_HOME", oldConfig);
    if (oldConfig.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
}

TEST_F(FormTest, InterfaceKeyPinsTheLinkAndSurvivesEverySave) {
    // The captured laptop's routes lead through tun0 at 10 Mbit/s; its Wi-Fi
    // interface publishes no speed of its own.
    const auto caption = [this](const QByteArray& settings) {
        WriteSettings(settings);
        TForm1Environment environment;
        environment.DynData = std::make_unique<TPerfStatsLinux>(
            std::filesystem::path(KESTRAVA_FIXTURES) / "proc/laptop");
        environment.ExeDir = dir.path();
        form = std::make_unique<TForm1>(std::move(environment));
        form->Timer1->stop();
        form->Timer1Timer();
        form->Timer1Timer();
        return form->Caption();
    };
    EXPECT_EQ(caption("[KESTRAVA]\n"), QStringLiteral("Kestrava 10000000"));
    EXPECT_EQ(caption("[KESTRAVA]\nInterface=wlp2s0\n"), QStringLiteral("Kestrava 0"));
    EXPECT_EQ(caption("[KESTRAVA]\nInterface = \"tun0\"\n"), QStringLiteral("Kestrava 10000000"));
    EXPECT_EQ(caption("[KESTRAVA]\nInterface=\n"), QStringLiteral("Kestrava 10000000"));

    caption("[KESTRAVA]\nInterface=wlp2s0\nTop=40\n");
    form->SaveSettings();
    form->SaveSettings();
    const QByteArray saved = ReadSettings();
    EXPECT_TRUE(saved.startsWith("[KESTRAVA]\nInterface=wlp2s0\nTop=40\nLeft=396\n"))
        << saved.toStdString();
    EXPECT_EQ(saved.count("Interface"), 1);
}
