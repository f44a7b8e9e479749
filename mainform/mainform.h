#pragma once

#include "mainform/strippanel.h"
#include "platform/filenames.h"
#include "platform/registry.h"
#include "platform/toolwindow.h"

#include <QFont>
#include <QSize>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <memory>

class QAction;
class QFrame;
class QMenu;
class QTimer;
class TChart;
class TColorDialog;
class TFastLineSeries;
class TFigureLabel;

// Program-wide values, zero when the program starts.
extern QString ExeDir;             // directory of the running executable, separator kept
extern std::int32_t SampleCount;   // completed counter reads since the window was created
extern std::int32_t MaxSent;       // largest sent-bytes value shown so far
extern std::int32_t MaxRecv;       // largest received-bytes value shown so far
extern std::int32_t LastSentTotal; // sent-bytes counter at the previous tick
extern std::int32_t LastRecvTotal; // received-bytes counter at the previous tick
extern std::int32_t PlotSeconds;   // points each series holds

// One day at a point a second: a larger plot window would only cost memory
// and a long stall while it fills.
inline constexpr std::int32_t kMaxPlotSeconds = 86400;

// What the window reads its counters from and where it keeps its settings.
// The program takes the defaults; tests hand in a fake source or a folder.
struct TForm1Environment {
    std::unique_ptr<TDynDataSource> DynData; // null: the Linux statistics under "/"
    QString ExeDir;                          // empty: the running executable's folder
    SettingsPlace Settings = SettingsPlace::BesideExecutable; // the program's: as built
};

class TForm1 : public TToolWindow {
    Q_OBJECT
public:
    explicit TForm1(TForm1Environment environment = {});
    ~TForm1() override;

    // Controls, as the form defines them.
    QFrame* Panel1 = nullptr;
    TChart* Chart2 = nullptr;
    TFastLineSeries* Series2 = nullptr; // bytes sent
    TFastLineSeries* Series1 = nullptr; // bytes received
    TFastLineSeries* Series3 = nullptr; // processor usage
    TStripPanel* Panel2 = nullptr;      // the figures strip
    TFigureLabel* NowSL = nullptr;
    TFigureLabel* NowRL = nullptr;
    TFigureLabel* NowS = nullptr;
    TFigureLabel* NowR = nullptr;
    TFigureLabel* MaxS = nullptr;
    TFigureLabel* MaxR = nullptr;
    TFigureLabel* TotS = nullptr;
    TFigureLabel* TotR = nullptr;
    QTimer* Timer1 = nullptr;
    std::unique_ptr<TColorDialog> ColorDialog1;

    QMenu* PopupMenu1 = nullptr;
    QAction* About1 = nullptr;
    QAction* N1 = nullptr;
    QAction* NoTitle = nullptr;
    QAction* OnTop = nullptr;
    QAction* N5 = nullptr;
    QAction* Send1 = nullptr;
    QAction* Receive1 = nullptr;
    QAction* CPUUsage1 = nullptr;
    QAction* N4 = nullptr;
    QAction* Secondstodisplay1 = nullptr;
    QAction* DisplayAxis1 = nullptr;
    QAction* Legend1 = nullptr;
    QAction* N3DView1 = nullptr;
    QMenu* Colour1 = nullptr;
    QAction* ColorBackground1 = nullptr;
    QAction* ColorSend1 = nullptr;
    QAction* ColorRecieve1 = nullptr;
    QAction* ColourCPUUsage1 = nullptr;
    QAction* Stats = nullptr;
    QAction* N3 = nullptr;
    QAction* Exit1 = nullptr;

    // Handlers.
    void FormCreate();
    void Timer1Timer();
    void UserClick(QAction* Sender);
    void ToggleTitleBar();

    // The plot window the three series share.
    void ResetPlot();
    void PushValue(TFastLineSeries* Series, std::int32_t Value);
    void ApplyAxisScale();
    void SetLineWidth(int Width);

    // The settings file.
    QString SettingsFileName() const;
    void LoadSettings();
    void SaveSettings();

protected:
    int WMNCHitTest(QPoint localPos) override;
    void WMNCRButtonDown() override;
    void WMNCLButtonDblClk() override;
    void WMContextMenuKey() override;
    void FormPaint() override;
    void FormStyleChanged() override;

private:
    void CreateControls();
    void CreateFiguresStrip();
    // Labels at the form's columns while their texts fit; where one is wider,
    // those after it on its row move right just enough to keep a gap.
    void LayOutFiguresStrip();
    // Gives a strip label a new text and the size adjustSize() would give it.
    // True when its width changed, the only change that moves the labels
    // after it on its row.
    bool SetStripLabel(TFigureLabel* label, const QString& text);
    void CreateMenu();
    void LayOutClientArea();
    bool eventFilter(QObject* watched, QEvent* event) override;

    // X11 positions and sizes are 16-bit: anything beyond is a damaged value.
    static int Coordinate(int value) { return std::clamp(value, -32768, 32767); }
    void SetTop(int value) { SetBounds(Left(), Coordinate(value), Width(), Height()); }
    void SetLeft(int value) { SetBounds(Coordinate(value), Top(), Width(), Height()); }
    void SetWidth(int value) { SetBounds(Left(), Top(), Coordinate(value), Height()); }
    void SetHeight(int value) { SetBounds(Left(), Top(), Width(), Coordinate(value)); }
    void BringWithinReach();

    std::unique_ptr<TDynDataSource> DynData;
    QString ExeDirOverride;
    SettingsPlace Settings;
};
