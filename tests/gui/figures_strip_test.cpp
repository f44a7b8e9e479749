// The figures strip's labels: at the form's columns while their texts fit,
// never running into each other whatever the counters give.
#include "mainform/figurelabel.h"
#include "support/form_fixture.h"
#include "support/paint_counters.h"
#include "support/window_pixels.h"

#include <QCoreApplication>
#include <QImage>

#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>

#include <array>

namespace {

// The form's places, counted from the strip's client area, which lies one
// pixel inside its single border.
constexpr int kColumns[] = {0, 32, 72, 136};
constexpr int kRows[] = {0, 12};
constexpr int kBorder = 1;

struct Row {
    const char* name;
    std::array<TFigureLabel*, 4> labels;
};

// (A QLabel that never had a text is sized as a character; one whose text
// is empty, as an empty line.)
QSize QtLabelSize(const TFigureLabel& label) {
    QLabel qt(QStringLiteral("x"));
    qt.setFont(label.font());
    qt.setText(label.text());
    return qt.sizeHint();
}

// Counts the events of Qt's own repaint and layout that reach the widgets
// it watches.
class QtPassCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::Paint || event->type() == QEvent::LayoutRequest;
        return false;
    }
};

std::array<Row, 2> Rows(const TForm1& f) {
    return {Row{"sent", {f.NowSL, f.NowS, f.MaxS, f.TotS}},
            Row{"received", {f.NowRL, f.NowR, f.MaxR, f.TotR}}};
}

// What holds on every row at any time: each label is as wide as its text, on
// its row, at its column or further right, and clear of the one before it by
// the gap, standing right after it only where that one is too wide.
void ExpectRowsLaidOut(const TForm1& f) {
    const std::array<Row, 2> rows = Rows(f);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        SCOPED_TRACE(row.name);
        for (std::size_t i = 0; i < row.labels.size(); ++i) {
            const TFigureLabel* label = row.labels[i];
            SCOPED_TRACE(label->objectName().toStdString() + " \"" + label->text().toStdString() +
                         "\"");
            EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
            // Exactly the size Qt itself gives a label for its text.
            EXPECT_EQ(label->size(), QtLabelSize(*label));
            EXPECT_EQ(label->y(), kBorder + kRows[r]);
            if (i == 0) {
                EXPECT_EQ(label->x(), kBorder + kColumns[0]);
                continue;
            }
            const QRect before = row.labels[i - 1]->geometry();
            const int earliest = std::max(kBorder + kColumns[i], before.right() + 1 + 3);
            EXPECT_EQ(label->x(), earliest) << "after " << before.right();
        }
    }
}

} // namespace

TEST_F(FormTest, TheFormFontHasTheWidthsTheFormWasLaidOutFor) {
    TForm1& f = CreateForm();
    EXPECT_EQ(QFontInfo(f.font()).family(), QStringLiteral("Liberation Sans"))
        << "scripts/install-deps --runtime installs fonts-liberation2";
    EXPECT_EQ(f.font().pixelSize(), 11);
    // The captions keep their columns with room to spare.
    EXPECT_LE(f.NowSL->x() + f.NowSL->width() + 3, kBorder + 32);
    EXPECT_LE(f.NowRL->x() + f.NowRL->width() + 3, kBorder + 32);
}

TEST_F(FormTest, StripLabelsKeepTheirColumnsAndMoveOnlyForAWiderText) {
    TForm1& f = CreateForm();
    // Each row is one tick's sent total (received the same) and where the
    // labels after "Send:" then stand.
    const struct {
        const char* what;
        std::uint32_t total;
        std::array<bool, 3> atColumn; // NowS, MaxS, TotS
    } ticks[] = {
        {"first tick: the design captions", 0x80000000u, {true, true, true}},
        // 0 - 0x80000000 is the most negative interval.
        {"the widest current value", 0u, {true, false, true}},
        {"it shrinks: back to the column", 10u, {true, true, true}},
        // 123456 fits before "Max:"; "Max: 123456" does not fit before
        // "Total:".
        {"a six-digit value", 123'466u, {true, true, false}},
        {"a ten-digit value and peak", 0x7FFFFFFFu + 123'466u, {true, false, false}},
        // Every label at its widest at once: eleven characters now, ten
        // digits of peak, the largest total.
        {"a negative value", 0x7FFFFFFFu, {true, false, false}},
        {"all at their widest", 0xFFFFFFFFu, {true, false, false}},
    };
    for (const auto& t : ticks) {
        SCOPED_TRACE(t.what);
        Tick(t.total, t.total);
        ExpectRowsLaidOut(f);
        for (const Row& row : Rows(f))
            for (std::size_t i = 1; i < 4; ++i)
                EXPECT_EQ(row.labels[i]->x() == kBorder + kColumns[i], t.atColumn[i - 1])
                    << row.name << " " << row.labels[i]->objectName().toStdString() << " at "
                    << row.labels[i]->x();
    }
    EXPECT_EQ(f.NowS->text(), QStringLiteral("-2147483648"));
    EXPECT_EQ(f.MaxS->text(), QStringLiteral("Max: 2147483647"));
    EXPECT_EQ(f.TotS->text(), QStringLiteral("Total: 4294967295"));
}

// The figures measure their texts in whatever font the labels have now; the
// fixed captions are sized once, when the strip is made.
TEST_F(FormTest, StripFiguresFitTheirTextsAfterTheFontChanges) {
    TForm1& f = CreateForm();
    Tick(123'466u, 123'466u);
    QFont larger = f.font();
    larger.setPixelSize(19);
    f.setFont(larger);
    Tick(0x7FFFFFFFu + 123'466u, 0x7FFFFFFFu + 123'466u);
    for (const TFigureLabel* label : {f.NowS, f.MaxS, f.TotS, f.NowR, f.MaxR, f.TotR}) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_EQ(label->font().pixelSize(), 19);
        EXPECT_EQ(label->size(), QtLabelSize(*label));
    }
}

// A tick paints the strip's new figures and the chart's new points straight
// into the window; what the window then shows is what a full repaint of the
// form shows, tick after tick, as the figures grow and shrink and the labels
// move.
TEST_F(FormTest, ATicksNewFiguresAndPointsReachTheWindowAsAFullRepaintShowsThem) {
    TForm1& f = CreateForm();
    ASSERT_TRUE(ShowUntilExposed(f));
    const TCountedPaints direct(&f);
    const int directBefore = direct.DirectParts();
    const int repaintedBefore = direct.RepaintedParts();
    QtPassCounter qtPasses;
    f.Panel2->installEventFilter(&qtPasses);
    for (const Row& row : Rows(f))
        for (TFigureLabel* label : row.labels)
            label->installEventFilter(&qtPasses);
    std::uint32_t sent = 0;
    std::uint32_t received = 0;
    for (int tick = 1; tick <= 40; ++tick) {
        SCOPED_TRACE("tick " + std::to_string(tick));
        // Traffic that rises to a ten-digit total and falls back to a trickle,
        // and a processor that moves every tick.
        const std::uint32_t step = tick < 20 ? 1u << tick : 37u * static_cast<std::uint32_t>(tick);
        sent += step;
        received += step / 3 + 1;
        const int paintedBefore = direct.DirectParts();
        qtPasses.count = 0;
        Tick(sent, received, 115200, static_cast<std::uint32_t>(tick * 7 % 100));
        // Painted before the tick returned, all of it: nothing is left to
        // an event. (The first read only sets the totals.)
        const int paintedByTick = direct.DirectParts();
        if (tick > 1) {
            EXPECT_GT(paintedByTick, paintedBefore);
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(direct.DirectParts(), paintedByTick);
        // The labels' moves and new sizes too: none left to Qt's repaint,
        // and no layout asked of a strip that has none.
        EXPECT_EQ(qtPasses.count, 0);
        const QImage shown = WindowPixels(*f.ClientArea());
        const QImage full = f.ClientArea()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown, full);
    }
    EXPECT_EQ(f.TotS->text(), QStringLiteral("Total: ") + QString::number(sent));
    // The ticks went straight into the window, not through Qt's repaint.
    EXPECT_GE(direct.DirectParts() - directBefore, 40);
    EXPECT_EQ(direct.RepaintedParts(), repaintedBefore);
}

// While the window is hidden nothing is painted into it directly: the
// ticks' parts are left to Qt's repaint, and once shown again the window
// shows what a full repaint shows.
TEST_F(FormTest, TicksWhileTheWindowIsHiddenAreLeftToQtsRepaint) {
    TForm1& f = CreateForm();
    ASSERT_TRUE(ShowUntilExposed(f));
    const TCountedPaints direct(&f);
    Tick(1000, 2000, 115200, 10);
    QCoreApplication::processEvents();
    ASSERT_TRUE(HideUntilUnexposed(f));
    const int directBefore = direct.DirectParts();
    const int repaintedBefore = direct.RepaintedParts();
    for (std::uint32_t tick = 2; tick <= 4; ++tick) {
        Tick(1000 * tick * tick, 3000 * tick, 115200, 20 * tick);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(direct.DirectParts(), directBefore);
    EXPECT_GT(direct.RepaintedParts(), repaintedBefore);
    ASSERT_TRUE(ShowUntilExposed(f));
    EXPECT_EQ(f.TotS->text(), QStringLiteral("Total: 16000"));
    EXPECT_EQ(WindowPixels(*f.ClientArea()),
              f.ClientArea()->grab().toImage().convertToFormat(QImage::Format_RGB32));
}

// A tick that comes right after the window was resized, before Qt has
// repainted it at its new size, still leaves the window showing what a full
// repaint shows.
TEST_F(FormTest, ATickRightAfterAResizeShowsTheWholePictureAtTheNewSize) {
    TForm1& f = CreateForm();
    ASSERT_TRUE(ShowUntilExposed(f));
    Tick(1000, 2000, 115200, 10);
    QCoreApplication::processEvents();
    for (const QSize size : {QSize(480, 260), QSize(300, 170), QSize(640, 400)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        f.resize(size);
        Tick(5000 + static_cast<std::uint32_t>(size.width()) * 97, 9000, 115200,
             static_cast<std::uint32_t>(size.height() % 100));
        QCoreApplication::processEvents();
        ASSERT_EQ(WindowPixels(*f.ClientArea()),
                  f.ClientArea()->grab().toImage().convertToFormat(QImage::Format_RGB32));
    }
}
