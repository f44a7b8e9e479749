// The whole window's picture, as the form's definition and the chart's rules
// fix it, for the option sets that change it most: 2D and 3D, axes on and
// off, legend on and off, the thin and the thick pen, on a screen of whole
// pixels and on one scaled twice. The form is made from a settings file and
// driven by ticks, and only its rendered pixels are read, so the pictures
// hold whatever draws them.
//
// Each look is checked twice: its key pixels, by coordinate, each with the
// rule that puts it there; and the whole picture, against a stored
// reference (tests/fixtures/pictures, made by
// scripts/regenerate-reference-pictures), which also pins what the rules
// leave to the drawing (text, antialiasing, the grid's dots).

#include "support/form_fixture.h"

#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QPalette>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The window in window pixels: the sizing frame is 4 wide and the caption
// 16 high, so the client area starts at 4,20; in a 332 x 190 window it is
// 324 x 166, the chart its top 133 rows (166 less the strip's 33), at
// 4..327 x 20..152, and the strip the 33 rows below, 153..185.
//
// Inside the chart: its frame is one line (border style single) in the
// window frame colour, then its border of 3 in the chart's colour, so what
// the chart draws on starts 4 in: x 8..323, y 24..148.

constexpr QRgb kFace = qRgb(192, 192, 192);         // button face: the chart's colour
constexpr QRgb kWindowFrame = qRgb(0, 0, 0);        // the window frame colour
constexpr QRgb kWhite = qRgb(255, 255, 255);        // the legend's box, the strip
constexpr QRgb kBlack = qRgb(0, 0, 0);              // the shadow, axis lines, text
constexpr QRgb kWall = qRgb(255, 255, 128);         // 0x80FFFF, as 0x00BBGGRR
constexpr QRgb kGrid = qRgb(128, 128, 128);         // the grid's dots
constexpr QRgb kSend = qRgb(255, 0, 0);             // clRed
constexpr QRgb kRecv = qRgb(0, 128, 0);             // clGreen
constexpr QRgb kCpu = qRgb(128, 0, 128);            // clPurple
constexpr QRgb kCaptionStart = qRgb(128, 128, 128); // an inactive caption: Dark

// A palette with the Windows colours the rules name, so that every system
// colour drawn has a known value.
QPalette WindowsScheme(QPalette palette) {
    const std::pair<QPalette::ColorRole, QRgb> roles[] = {
        {QPalette::Button, kFace},
        {QPalette::Window, kFace},
        {QPalette::Shadow, kWindowFrame},
        {QPalette::Dark, qRgb(128, 128, 128)},
        {QPalette::Mid, qRgb(160, 160, 160)},
        {QPalette::Midlight, qRgb(223, 223, 223)},
        {QPalette::Light, qRgb(255, 255, 255)},
        {QPalette::Highlight, qRgb(0, 0, 128)},
        {QPalette::HighlightedText, qRgb(255, 255, 255)},
        {QPalette::WindowText, qRgb(0, 0, 0)},
        {QPalette::Text, qRgb(0, 0, 0)},
        {QPalette::ButtonText, qRgb(0, 0, 0)},
        {QPalette::Base, qRgb(255, 255, 255)},
    };
    for (const auto& [role, rgb] : roles)
        palette.setColor(role, QColor(rgb));
    return palette;
}

// A run of pixels of one colour along a row (`across`) or a column, from
// `from` to `to`, whose neighbours just past either end are of another
// colour: its place and its length.
struct PixelRun {
    bool across;
    int at;
    int from;
    int to;
    QRgb rgb;
    const char* rule;
    bool alsoScaled = true; // holds on a screen scaled twice too
};
constexpr bool kRow = true;
constexpr bool kColumn = false;

struct Look {
    const char* name;
    bool axes;
    bool view3D;
    bool legend;
    int width;
    int height;
    const char* moreSettings; // lines of the settings file
    std::vector<PixelRun> runs;
};

// What every look of the default window size shows.
std::vector<PixelRun> Common(std::vector<PixelRun> runs) {
    const std::vector<PixelRun> common = {
        {kRow, 20, 4, 327, kWindowFrame, "the chart's frame line along its top"},
        // The chart's frame line down its sides runs on into the strip's
        // border below it, black too.
        {kColumn, 4, 20, 185, kWindowFrame, "the chart's frame and the strip's border, left"},
        {kColumn, 327, 20, 185, kWindowFrame, "the chart's frame and the strip's border, right"},
        {kRow, 152, 4, 327, kWindowFrame, "the chart's frame line along its bottom"},
        {kRow, 153, 4, 327, kBlack, "the strip's single border along its top"},
        {kRow, 185, 4, 327, kBlack, "the strip's single border along its bottom"},
        {kRow, 154, 5, 326, kWhite, "the strip is white inside its border, above the labels"},
        {kRow, 184, 5, 326, kWhite, "the strip is white inside its border, below the labels"},
    };
    runs.insert(runs.begin(), common.begin(), common.end());
    return runs;
}

// The data of every look: 5 points a series (PlotSeconds=5), each series
// level after six ticks: 400 bytes sent and 1000 received a second, the
// processor at 50. The left axis's automatic maximum is the largest value
// shown, 1000.
const std::vector<Look>& Looks() {
    static const std::vector<Look> looks = {
        {"2d_legend", false, false, true, 332, 190, "",
         Common({
             // No axes, 2D: the plot is all of 8..323 x 24..148. A value v
             // is on row 148 - v * 124 / 1000, rounded; the 2-pixel pen
             // covers that row and the one above, and its square cap one
             // pixel left of the first point.
             {kRow, 23, 7, 323, kRecv, "Recv 1000, the maximum: row 24 and the one above, 8..323"},
             {kColumn, 200, 97, 98, kSend, "Send 400: 148 - 49.6 = row 98 and 97"},
             {kColumn, 200, 141, 142, kCpu, "CPU 50: 148 - 6.2 = row 142 and 141"},
             {kColumn, 200, 25, 96, kFace, "the chart's colour fills the plot"},
             {kRow, 22, 5, 326, kFace, "the border in the chart's colour, 3 wide, above the plot"},
             {kColumn, 5, 21, 151, kFace, "the border left of the plot"},
             {kColumn, 326, 21, 151, kFace, "the border right of the plot"},
             // The legend: a white box at the plot's top-left, a pixel left
             // of it (x 7), 84 x 40: 2 of padding round three rows of 12 (the
             // font's line) and round a row's swatch (27 % of the widest
             // text, 53, and 10: 24), a space (3) and that text. Its black shadow lies 3 right and
             // 3 down: rows 64..66,
             // columns 91..93.
             {kRow, 25, 7, 90, kWhite, "the legend box's second row, under the Recv line"},
             {kRow, 62, 7, 90, kWhite, "the legend box's last rows, below its texts"},
             {kRow, 63, 7, 90, kWhite, "the legend box's bottom row"},
             {kColumn, 7, 25, 63, kWhite, "the legend box's left column, over the border"},
             {kRow, 64, 10, 93, kBlack, "the shadow's first row, 3 right of the box"},
             {kRow, 66, 10, 93, kBlack, "the shadow's last row, 3 below the box"},
             {kColumn, 91, 27, 66, kBlack, "the shadow's first column, 3 down from the box"},
             {kColumn, 93, 27, 66, kBlack, "the shadow's last column"},
             // One row a series, in series order, each a swatch in its
             // colour and pen at the row's middle (row top + 6), from the
             // box's padding (x 9) to the swatch's last pixel but one.
             {kRow, 31, 9, 31, kSend, "the first row's swatch, Send, rows 31-32", false},
             {kRow, 32, 9, 31, kSend, "the first row's swatch, Send"},
             {kRow, 44, 9, 31, kRecv, "the second row's swatch, Recv, 12 lower"},
             {kRow, 56, 9, 31, kCpu, "the third row's swatch, CPU, 12 lower again"},
         })},
        {"2d", false, false, false, 332, 190, "",
         Common({
             {kRow, 23, 7, 323, kRecv, "Recv 1000: rows 23-24, from 7 to 323"},
             {kColumn, 20, 97, 98, kSend, "Send 400: rows 97-98, also where the legend was"},
             {kColumn, 20, 141, 142, kCpu, "CPU 50: rows 141-142"},
             {kColumn, 20, 25, 96, kFace, "no legend: the plot's colour at its top-left"},
             {kRow, 40, 5, 326, kFace, "no legend box, no shadow"},
         })},
        {"2d_axes_legend", true, false, true, 332, 190, "",
         Common({
             // The left axis takes the widest label ("1000", 24 wide), a gap
             // of 2, ticks of 3 and the axis line: the plot starts at
             // 8 + 24 + 2 + 3 + 1 = 38, its line at 37. The bottom axis takes
             // its ticks and line: the plot ends at 148 - 3 - 1 = 144, its
             // line at 145. Values map onto 38..323 x 24..144: v on row
             // 144 - v * 120 / 1000.
             {kColumn, 37, 25, 94, kBlack,
              "the left axis line, from under Recv's line to Send's, which cross it"},
             {kRow, 95, 37, 323, kSend, "Send's line, over the axis line, to the plot's right"},
             {kRow, 145, 38, 323, kBlack, "the bottom axis line, the plot's width"},
             {kRow, 144, 34, 37, kBlack, "the tick of 0, 3 long, left of the axis line"},
             {kRow, 132, 34, 37, kBlack, "the minor tick of 100, halfway to 200"},
             {kColumn, 38, 145, 148, kBlack, "the tick of the first point, below the line"},
             {kColumn, 323, 145, 148, kBlack, "the tick of the last point"},
             {kRow, 23, 37, 323, kRecv, "Recv 1000 on row 24 and 23, from the plot's left"},
             {kColumn, 200, 95, 96, kSend, "Send 400: 144 - 48 = row 96 and 95"},
             {kColumn, 200, 137, 138, kCpu, "CPU 50: 144 - 6 = row 138 and 137"},
             {kRow, 80, 5, 36, kFace, "left of the axis line, between labels"},
             {kRow, 141, 5, 25, kFace,
              "the label 0 stands right-aligned against the gap before its tick, 26..31", false},
             // The labels' marks step by 200 (14 pixels at least apart, the
             // font's line and 2): dotted grid rows at 120, 72 and 48.
             {kRow, 120, 38, 38, kGrid, "a grid dot where the row of 200 starts", false},
             {kRow, 72, 323, 323, kGrid, "a grid dot where the row of 600 ends", false},
             // The legend at the plot's top-left, 1 left of it: 37..120.
             {kRow, 62, 38, 120, kWhite, "the legend box right of the axis line"},
             {kRow, 64, 40, 123, kBlack, "its shadow, 3 right and down (the grid's dots cross it)",
              false},
             {kColumn, 123, 27, 66, kBlack, "the shadow's last column", false},
         })},
        {"3d_axes_legend", true, true, true, 332, 190, "",
         Common({
             // With walls 3 thick: the plot starts at 38 + 3 = 41 and ends
             // at 144 - 3 = 141, the axis lines at 37 and 145. Each of the
             // three series takes a depth slot of 1.5 % of the plot (283 x 118:
             // 4 across, 2 up); the front, onto which values map, is the
             // plot less all three slots: 41..311 x 30..141. The first series
             // sits farthest back: series k is drawn (2 - k) slots back plus
             // half a slot, 4 (2 - k) + 2 right and 2 (2 - k) + 1 up.
             {kColumn, 37, 30, 141, kBlack, "the left axis line, the front's height"},
             {kRow, 145, 41, 311, kBlack, "the bottom axis line, the front's width"},
             // (The walls' outlines are stroked, and on a screen scaled twice
             // they straddle the pixels beside them.)
             {kRow, 80, 39, 52, kWall,
              "the left wall, 3 thick left of the front (38 its outline) and 12 deep", false},
             {kColumn, 200, 136, 143, kWall, "the bottom wall, its depth and thickness", false},
             {kColumn, 46, 26, 27, kRecv, "Recv: row 30, 3 up: 27 and 26"},
             {kRow, 26, 46, 317, kRecv, "Recv from 41 + 6, less the cap, to 311 + 6", false},
             {kColumn, 200, 91, 92, kSend, "Send: 141 - 44.4 = 97, 5 up: 92 and 91"},
             {kRow, 91, 50, 321, kSend, "Send from 41 + 10 less the cap to 311 + 10"},
             {kColumn, 200, 133, 134, kCpu, "CPU: 141 - 5.55 = 135, 1 up: 134 and 133"},
             {kRow, 133, 42, 313, kCpu, "CPU from 41 + 2 less the cap to 311 + 2"},
             {kColumn, 40, 24, 28, kWhite, "the legend's box above the wall, which covers it",
              false},
         })},
        {"3d", false, true, false, 332, 190, "",
         Common({
             // No axes: the plot is 8 + 3 .. 323 x 24 .. 148 - 3 = 11..323 x
             // 24..145 (313 x 122: slots 5 across, 2 up); the front is
             // 11..308 x 30..145.
             {kRow, 80, 9, 25, kWall, "the left wall: 3 thick left of the front, 15 deep", false},
             {kColumn, 200, 140, 147, kWall, "the bottom wall: 3 thick below the front, 6 deep",
              false},
             // A value v on row 145 - v * 115 / 1000, series k 2 (2 - k) + 1 up.
             {kColumn, 200, 26, 27, kRecv, "Recv: row 30, 3 up: 27 and 26"},
             {kColumn, 200, 93, 94, kSend, "Send: 145 - 46 = 99, 5 up: 94 and 93"},
             {kColumn, 200, 137, 138, kCpu, "CPU: 145 - 5.75 = 139, 1 up: 138 and 137"},
             {kRow, 137, 12, 310, kCpu, "CPU from 11 + 2 less the cap to 308 + 2", false},
             {kRow, 93, 22, 320, kSend, "Send from 11 + 12 less the cap to 308 + 12", false},
         })},
        {"2d_legend_no_send", false, false, true, 332, 190, "Sent Bytes=0\n",
         Common({
             // A row for each active series only: Recv and CPU, in that
             // order, the box two rows high, 28, and its shadow below that.
             {kRow, 32, 9, 31, kRecv, "the first row's swatch is Recv's now"},
             {kRow, 44, 9, 31, kCpu, "the second row's swatch, CPU"},
             {kRow, 51, 7, 90, kWhite, "the box's bottom row, 2 + 2 x 12 + 2 down"},
             {kRow, 54, 10, 93, kBlack, "the shadow's last row, 3 below the box"},
             {kColumn, 200, 25, 140, kFace, "no Send line"},
         })},
        {"2d_legend_thin",
         false,
         false,
         true,
         290,
         140,
         "",
         {
             // 290 wide: the thin pen. The client area is 282 x 116, the
             // chart 282 x 83 at 4..285 x 20..102, drawn on at 8..281 x
             // 24..98. A value v is on row 98 - v * 74 / 1000; the 1-pixel
             // pen covers only that row, and no pixel left of the first point.
             {kRow, 20, 4, 285, kWindowFrame, "the chart's frame line along its top"},
             {kRow, 102, 4, 285, kWindowFrame, "the chart's frame line along its bottom"},
             {kRow, 103, 4, 285, kBlack, "the strip's border below it"},
             // (On a screen scaled twice a 1-pixel pen is two of its
             // pixels about the row's top edge, half a row up.)
             {kRow, 24, 8, 281, kRecv, "Recv 1000: row 24 alone, 8..281", false},
             {kColumn, 200, 68, 68, kSend, "Send 400: 98 - 29.6 = row 68", false},
             {kColumn, 200, 94, 94, kCpu, "CPU 50: 98 - 3.7 = row 94", false},
             {kRow, 32, 9, 31, kSend, "the Send swatch, one row at the row's middle", false},
             {kColumn, 20, 33, 43, kWhite, "the box between the first two swatches", false},
             {kRow, 64, 10, 93, kBlack, "the legend's shadow, as in the larger window"},
         }},
    };
    return looks;
}

class ReferencePicture : public FormTest {
protected:
    QImage Render(const Look& look, int scale) {
        QByteArray ini = "[KESTRAVA]\nTop=7\nLeft=396\nPlotSeconds=5\n";
        ini += "Width=" + QByteArray::number(look.width) + "\n";
        ini += "Height=" + QByteArray::number(look.height) + "\n";
        ini += QByteArray("DisplayAxis=") + (look.axes ? "1" : "0") + "\n";
        ini += QByteArray("3D View=") + (look.view3D ? "1" : "0") + "\n";
        ini += QByteArray("Legend=") + (look.legend ? "1" : "0") + "\n";
        ini += look.moreSettings;
        WriteSettings(ini);
        TForm1& f = CreateForm();
        f.setPalette(WindowsScheme(f.palette()));
        for (std::uint32_t t = 0; t < 7; ++t)
            Tick(400 * t, 1000 * t, 115200, 50);
        QImage image(f.size() * scale, QImage::Format_RGB32);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::blue);
        f.render(&image);
        return image;
    }
};

QString ReferencePath(const Look& look, int scale) {
    return QStringLiteral(KESTRAVA_FIXTURES "/pictures/%1_x%2.png")
        .arg(QString::fromLatin1(look.name))
        .arg(scale);
}

std::string Hex(QRgb rgb) {
    return QColor(rgb).name().toStdString();
}

} // namespace

// The fonts the literal places below were worked out for.
TEST_F(ReferencePicture, TheFormFontHasTheMetricsThePlacesRestOn) {
    TForm1& f = CreateForm();
    const QFontMetrics metrics(f.font());
    EXPECT_EQ(metrics.height(), 12) << "a legend row";
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("1000")), 24) << "the widest axis label";
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("Recv 1000")), 53)
        << "the widest legend row";
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral(" ")), 3);
}

TEST_F(ReferencePicture, KeyPixelsSitWhereTheRulesPutThem) {
    for (const Look& look : Looks())
        for (const int scale : {1, 2}) {
            SCOPED_TRACE(std::string(look.name) + " at scale " + std::to_string(scale));
            const QImage image = Render(look, scale);
            // A logical pixel is scale x scale of the image's, all alike.
            const auto at = [&](int x, int y) -> std::optional<QRgb> {
                const QRgb first = image.pixel(x * scale, y * scale);
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx)
                        if (image.pixel(x * scale + dx, y * scale + dy) != first)
                            return std::nullopt;
                return first;
            };
            for (const PixelRun& run : look.runs) {
                if (scale != 1 && !run.alsoScaled)
                    continue;
                const auto point = [&](int i) {
                    return run.across ? QPoint(i, run.at) : QPoint(run.at, i);
                };
                for (int i = run.from; i <= run.to; ++i) {
                    const QPoint p = point(i);
                    const std::optional<QRgb> shown = at(p.x(), p.y());
                    ASSERT_TRUE(shown && *shown == run.rgb)
                        << run.rule << ": at " << p.x() << "," << p.y() << " "
                        << (shown ? Hex(*shown) : "mixed") << ", expected " << Hex(run.rgb);
                }
                for (const int i : {run.from - 1, run.to + 1}) {
                    const QPoint p = point(i);
                    if (!QRect(QPoint(), image.size() / scale).contains(p))
                        continue;
                    EXPECT_NE(at(p.x(), p.y()), std::optional<QRgb>(run.rgb))
                        << run.rule << ": runs on to " << p.x() << "," << p.y();
                }
            }
            SetUp();
        }
}

// The figures strip's labels stand at the form's places in the strip's client
// area, one pixel inside its single border: x 0, 32, 72, 136 and y 0, 12
// there are x 5, 37, 77, 141 and y 154, 166 in the window. A label's text
// starts at its left, its glyphs' first dark pixels a pixel in (the font's
// side bearing).
TEST_F(ReferencePicture, StripLabelsStandAtTheFormsPlacesInsideTheBorder) {
    TForm1& f = CreateForm();
    f.setPalette(WindowsScheme(f.palette()));
    Tick(0, 0);
    Tick(400, 1000);
    const struct {
        TFigureLabel* label;
        QPoint at;
        int firstInk; // the first column of the row with a dark pixel, from the label's left
    } labels[] = {
        {f.NowSL, {5, 154}, 6},    {f.NowS, {37, 154}, 37},   {f.MaxS, {77, 154}, 78},
        {f.TotS, {141, 154}, 141}, {f.NowRL, {5, 166}, 6},    {f.NowR, {37, 166}, 38},
        {f.MaxR, {77, 166}, 78},   {f.TotR, {141, 166}, 141},
    };
    QImage image(f.size(), QImage::Format_RGB32);
    f.render(&image);
    for (const auto& l : labels) {
        SCOPED_TRACE(l.label->objectName().toStdString());
        EXPECT_EQ(l.label->mapTo(&f, QPoint()), l.at);
        int first = -1;
        for (int x = l.at.x(); x < l.at.x() + 8 && first < 0; ++x)
            for (int y = l.at.y(); y < l.at.y() + 12; ++y)
                if (qGray(image.pixel(x, y)) < 128) {
                    first = x;
                    break;
                }
        EXPECT_EQ(first, l.firstInk) << l.label->text().toStdString();
    }
}

// An inactive caption draws its text in the system colour of inactive
// caption text, the window text colour, on the inactive caption's grey:
// black on 128 grey is 5.3:1 at the darkest end.
TEST_F(ReferencePicture, AnInactiveCaptionsTextIsTheWindowTextColour) {
    TForm1& f = CreateForm();
    for (const QRgb text : {qRgb(0, 0, 0), qRgb(40, 20, 90)}) {
        SCOPED_TRACE(Hex(text));
        QPalette palette = WindowsScheme(f.palette());
        palette.setColor(QPalette::WindowText, QColor(text));
        f.setPalette(palette);
        QImage image(f.size(), QImage::Format_RGB32);
        f.render(&image); // never shown, so never active
        EXPECT_EQ(image.pixel(4, 20 - 16), kCaptionStart) << "the caption's grey at its left";
        // "Kestrava" in bold from x 7: its strokes are solid in the text
        // colour, and nothing is drawn in the old Midlight.
        int solid = 0, midlight = 0;
        for (int y = 4; y < 20; ++y)
            for (int x = 7; x < 100; ++x) {
                solid += image.pixel(x, y) == text;
                midlight += image.pixel(x, y) == qRgb(223, 223, 223);
            }
        EXPECT_EQ(solid, 28) << "the fully covered pixels of the caption's glyphs";
        EXPECT_EQ(midlight, 0);
    }
}

// The whole picture, pixel for pixel, against the stored reference.
TEST_F(ReferencePicture, WholePicturesMatchTheStoredReferences) {
    const QByteArray writeTo = qgetenv("KESTRAVA_WRITE_REFERENCE_PICTURES");
    for (const Look& look : Looks())
        for (const int scale : {1, 2}) {
            SCOPED_TRACE(std::string(look.name) + " at scale " + std::to_string(scale));
            QImage image = Render(look, scale);
            image.setDevicePixelRatio(1);
            SetUp();
            const QString path = ReferencePath(look, scale);
            if (!writeTo.isEmpty()) {
                QDir().mkpath(QFileInfo(path).path());
                ASSERT_TRUE(image.save(path)) << path.toStdString();
                continue;
            }
            QImage reference(path);
            ASSERT_FALSE(reference.isNull())
                << path.toStdString() << " is missing: scripts/regenerate-reference-pictures";
            reference = reference.convertToFormat(QImage::Format_RGB32);
            ASSERT_EQ(reference.size(), image.size());
            int differing = 0;
            QPoint first;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixel(x, y) != reference.pixel(x, y) && differing++ == 0)
                        first = QPoint(x, y);
            if (differing > 0) {
                const QString shown = QDir::temp().filePath(QFileInfo(path).fileName());
                image.save(shown);
                ADD_FAILURE() << differing << " pixels differ from " << path.toStdString()
                              << ", the first at " << first.x() << "," << first.y() << " ("
                              << Hex(image.pixel(first)) << ", expected "
                              << Hex(reference.pixel(first)) << "); the picture shown is in "
                              << shown.toStdString();
            }
        }
}
