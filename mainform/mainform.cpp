#include "mainform/mainform.h"

#include "chart/chart.h"
#include "chart/fastlineseries.h"
#include "mainform/chartaccessible.h"
#include "mainform/figurelabel.h"
#include "mainform/strippanel.h"
#include "paint/glyphcache.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/filenames.h"
#include "platform/formfont.h"
#include "platform/perfstats_linux.h"
#include "platform/registry.h"

#include <QEvent>
#include <QFrame>
#include <QMenu>
#include <QTimer>
#include <array>
#include <system_error>

QString ExeDir;
std::int32_t SampleCount = 0;
std::int32_t MaxSent = 0;
std::int32_t MaxRecv = 0;
std::int32_t LastSentTotal = 0;
std::int32_t LastRecvTotal = 0;
std::int32_t PlotSeconds = 0;

namespace {

constexpr int kFiguresStripHeight = 33;
// The strip's rows: a caption and three figures each, at these columns while
// the texts fit.
constexpr int kStripRowY[] = {0, 12};
constexpr int kStripColumnX[] = {0, 32, 72, 136};
// The least space between two labels of a row: a space's width at the form's
// size, and what the form itself leaves after "Send:".
constexpr int kStripLabelGap = 3;

} // namespace

TForm1::TForm1(TForm1Environment environment)
    : DynData(std::move(environment.DynData)), ExeDirOverride(std::move(environment.ExeDir)),
      Settings(environment.Settings) {
    if (!DynData)
        DynData = std::make_unique<TPerfStatsLinux>("/");
    SetCaption(QStringLiteral("Kestrava"));
    setFont(FormFont(11));
    CreateControls();
    CreateMenu();
    FormCreate();
    // The timer runs from the window's creation to the end of the program;
    // its first tick comes once the event loop runs.
    Timer1->start();
}

TForm1::~TForm1() = default;

void TForm1::CreateControls() {
    QWidget* client = ClientArea();

    Panel1 = new QFrame(client);
    Panel1->setObjectName(QStringLiteral("Panel1"));

    InstallChartAccessible();
    Chart2 = new TChart(client);
    Chart2->setObjectName(QStringLiteral("Chart2"));
    Chart2->setAccessibleName(QStringLiteral("Graph"));
    // The window's focus rests on the graph, so that a screen reader that
    // follows the focus into the window reads the values with it.
    Chart2->setFocusPolicy(Qt::TabFocus);
    Chart2->SetWallColor(0x80FFFF);
    Chart2->SetLegendSymbolPercent(27);
    TChartAxis left = Chart2->LeftAxis();
    left.LabelFormat = QStringLiteral("###0");
    Chart2->SetLeftAxis(left);
    TChartAxis bottom = Chart2->BottomAxis();
    bottom.LabelFormat = QStringLiteral("###0");
    Chart2->SetBottomAxis(bottom);
    Series2 = new TFastLineSeries(Chart2);
    Series2->SetSeriesColor(clRed);
    Series2->SetValueFormat(QStringLiteral("Send ###0"));
    Series1 = new TFastLineSeries(Chart2);
    Series1->SetSeriesColor(clGreen);
    Series1->SetValueFormat(QStringLiteral("Recv ###0"));
    Series3 = new TFastLineSeries(Chart2);
    Series3->SetSeriesColor(clPurple);
    Series3->SetValueFormat(QStringLiteral("CPU ###0"));
    for (TFastLineSeries* series : {Series2, Series1, Series3})
        series->SetLinePenWidth(2);

    CreateFiguresStrip();

    // The window's children take no mouse input: every press, drag and
    // double click lands on the window, whose frame behaviours rest on it.
    for (QWidget* child : {static_cast<QWidget*>(Panel1), static_cast<QWidget*>(Chart2),
                           static_cast<QWidget*>(Panel2)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    client->installEventFilter(this);
    Panel2->installEventFilter(this);

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this,
            [this] { Application::RunTimerHandler([this] { Timer1Timer(); }); });

    ColorDialog1 = std::make_unique<TColorDialog>(this);
}

void TForm1::CreateFiguresStrip() {
    Panel2 = new TStripPanel(ClientArea());
    Panel2->setObjectName(QStringLiteral("Panel2"));
    QPalette white = Panel2->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    Panel2->setPalette(white);
    Panel2->setAutoFillBackground(true);

    const auto glyphs = std::make_shared<TGlyphCache>();
    auto label = [this, &glyphs](TFigureLabel*& field, const char* name, const char* caption) {
        field = new TFigureLabel(glyphs, QString::fromLatin1(caption), Panel2);
        field->setObjectName(QString::fromLatin1(name));
        field->adjustSize();
        field->setAttribute(Qt::WA_TransparentForMouseEvents);
    };
    label(NowSL, "NowSL", "Send:");
    label(NowRL, "NowRL", "Recv:");
    label(NowS, "NowS", "");
    label(NowR, "NowR", "");
    label(MaxS, "MaxS", "Max:");
    label(MaxR, "MaxR", "Max:");
    label(TotS, "TotS", "Total:");
    label(TotR, "TotR", "Total:");
    Panel2->setAccessibleName(QStringLiteral("Figures"));
    Panel2->AddRow({NowSL, NowS, MaxS, TotS});
    Panel2->AddRow({NowRL, NowR, MaxR, TotR});
    LayOutFiguresStrip();
}

void TForm1::LayOutFiguresStrip() {
    const std::array<TFigureLabel*, 4> rows[] = {{NowSL, NowS, MaxS, TotS},
                                                 {NowRL, NowR, MaxR, TotR}};
    // A control's place is counted from its parent's client area, which a
    // panel's single border leaves out: the label at 0,0 stands just inside
    // the border line.
    const QPoint client = Panel2->contentsRect().topLeft();
    for (std::size_t row = 0; row < std::size(rows); ++row) {
        // A label stands at its column, or just right of the one before it
        // where that one's text runs longer than its column allows.
        int rightOfPrevious = 0;
        for (std::size_t column = 0; column < rows[row].size(); ++column) {
            TFigureLabel* label = rows[row][column];
            const int x = column == 0
                              ? kStripColumnX[0]
                              : std::max(kStripColumnX[column], rightOfPrevious + kStripLabelGap);
            Panel2->PlaceLabel(label, QRect(client + QPoint(x, kStripRowY[row]), label->size()));
            rightOfPrevious = x + label->width();
        }
    }
}

bool TForm1::SetStripLabel(TFigureLabel* label, const QString& text) {
    if (label->text() == text)
        return false;
    const int width = label->width();
    label->setText(text);
    Panel2->PlaceLabel(label, QRect(label->pos(), label->sizeHint()));
    return label->width() != width;
}

void TForm1::LayOutClientArea() {
    const QRect area = ClientArea()->rect();
    Panel1->setGeometry(area);
    if (Panel2->isVisibleTo(ClientArea())) {
        Panel2->setGeometry(area.left(), area.bottom() + 1 - kFiguresStripHeight, area.width(),
                            kFiguresStripHeight);
        Chart2->setGeometry(area.left(), area.top(), area.width(),
                            std::max(0, area.height() - kFiguresStripHeight));
    } else {
        Chart2->setGeometry(area);
    }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // The chart takes the whole client area while the figures strip is hidden.
    const bool resized = watched == ClientArea() && event->type() == QEvent::Resize;
    const bool stripShownOrHidden = watched == Panel2 && (event->type() == QEvent::ShowToParent ||
                                                          event->type() == QEvent::HideToParent);
    if (resized || stripShownOrHidden)
        LayOutClientArea();
    return TToolWindow::eventFilter(watched, event);
}

void TForm1::FormCreate() {
    ExeDir = ExeDirOverride.isEmpty() ? RunningExecutableDir() : ExeDirOverride;
    if (!ExeDir.endsWith(QLatin1Char('/')))
        ExeDir += QLatin1Char('/');
    SampleCount = 0;
    MaxSent = 0;
    MaxRecv = 0;
    LoadSettings();
    ResetPlot();
    SetFormStyle(OnTop->isChecked() ? TFormStyle::fsStayOnTop : TFormStyle::fsNormal);
    NoTitle->setChecked(!NoTitle->isChecked());
    ToggleTitleBar();
    Chart2->SetAxisVisible(DisplayAxis1->isChecked());
    Chart2->SetView3D(N3DView1->isChecked());
    Series2->SetActive(Send1->isChecked());
    Series1->SetActive(Receive1->isChecked());
    Series3->SetActive(CPUUsage1->isChecked());
    Chart2->SetLegendVisible(Legend1->isChecked());
    Panel2->setVisible(Stats->isChecked());
    ApplyAxisScale();
    HideTaskbarButton();
}

void TForm1::ToggleTitleBar() {
    if (NoTitle->isChecked()) {
        NoTitle->setChecked(false);
        SetBorderStyle(TBorderStyle::bsSizeToolWin);
    } else {
        NoTitle->setChecked(true);
        SetBorderStyle(TBorderStyle::bsNone);
    }
}

int TForm1::WMNCHitTest(QPoint localPos) {
    // The client area acts as a title bar: a drag anywhere moves the window.
    const int result = TToolWindow::WMNCHitTest(localPos);
    return result == HTCLIENT ? HTCAPTION : result;
}

void TForm1::WMNCRButtonDown() {
    // The menu opens at the window's corner, wherever the mouse is.
    PopupMenu1->popup(QPoint(Left() + 10, Top() + 10));
}

void TForm1::WMNCLButtonDblClk() {
    ToggleTitleBar();
}

void TForm1::WMContextMenuKey() {
    PopupMenu1->popup(ClientOrigin());
}

void TForm1::FormPaint() {
    HideTaskbarButton();
}

void TForm1::FormStyleChanged() {
    // The check is the option: it says where the window is.
    OnTop->setChecked(FormStyle() == TFormStyle::fsStayOnTop);
}
