#include "chart/chart_parts.h"

#include <gtest/gtest.h>

#include <QRegion>
#include <string>
#include <vector>

using chart_parts::DirtyCells;

namespace {

std::string Describe(const QRegion& region) {
    std::string text;
    for (const QRect& r : region)
        text += "(" + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
                std::to_string(r.width()) + "x" + std::to_string(r.height()) + ")";
    return text.empty() ? "empty" : text;
}

} // namespace

// The region is the marked columns of each strip, whole strips tall, with
// runs closer than the gap joined; wide charts are scanned a word at a time,
// so runs are placed on and off word boundaries and longer than a word.
TEST(DirtyCells, RegionIsTheMarkedColumnsOfEachStrip) {
    struct Case {
        const char* what;
        std::vector<QRect> marks;
        std::vector<QRect> expected;
    };
    const Case cases[] = {
        {"nothing", {}, {}},
        {"one run in one strip", {QRect(10, 1, 20, 2)}, {QRect(10, 0, 20, 4)}},
        {"a run from the first column", {QRect(0, 0, 9, 1)}, {QRect(0, 0, 9, 4)}},
        {"a run to the last column", {QRect(150, 0, 50, 1)}, {QRect(150, 0, 50, 4)}},
        {"the whole width", {QRect(0, 0, 200, 1)}, {QRect(0, 0, 200, 4)}},
        {"one column", {QRect(77, 5, 1, 1)}, {QRect(77, 4, 1, 4)}},
        {"two runs a gap apart",
         {QRect(3, 0, 8, 1), QRect(40, 0, 17, 1)},
         {QRect(3, 0, 8, 4), QRect(40, 0, 17, 4)}},
        {"two runs closer than the gap, joined",
         {QRect(3, 0, 8, 1), QRect(20, 0, 17, 1)},
         {QRect(3, 0, 34, 4)}},
        {"the same runs in two strips, one band",
         {QRect(16, 0, 16, 8), QRect(64, 0, 9, 8)},
         {QRect(16, 0, 16, 8), QRect(64, 0, 9, 8)}},
        {"different runs in two strips",
         {QRect(16, 0, 16, 1), QRect(100, 4, 33, 1)},
         {QRect(16, 0, 16, 4), QRect(100, 4, 33, 4)}},
        {"the last strip is shorter", {QRect(5, 9, 30, 1)}, {QRect(5, 8, 30, 2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DirtyCells cells(QSize(200, 10), 4, 12);
        for (const QRect& r : c.marks)
            cells.Mark(r);
        QRegion expected;
        for (const QRect& r : c.expected)
            expected += r;
        const QRegion region = cells.Region();
        EXPECT_EQ(region, expected) << Describe(region) << " against " << Describe(expected);
    }
}

// A segment marks every pixel a pen `reach` wide around it can colour, and
// under an area limit stops once that many pixels are marked.
TEST(DirtyCells, SegmentsAndTheAreaLimit) {
    DirtyCells cells(QSize(300, 100), 4, 12);
    cells.MarkSegment(QPoint(20, 10), QPoint(60, 90), 3);
    const QRegion region = cells.Region();
    for (int t = 0; t <= 40; ++t) {
        const QPoint p(20 + t, 10 + 2 * t);
        for (int dx = -3; dx <= 3; ++dx)
            for (int dy = -3; dy <= 3; ++dy)
                ASSERT_TRUE(region.contains(p + QPoint(dx, dy))) << p.x() + dx << "," << p.y() + dy;
    }
    EXPECT_FALSE(region.contains(QPoint(60, 10))) << "far from the segment";

    DirtyCells limited(QSize(300, 100), 4, 12);
    limited.SetAreaLimit(1000);
    limited.Mark(QRect(0, 0, 100, 8)); // 800 pixels
    EXPECT_FALSE(limited.OverAreaLimit());
    limited.Mark(QRect(0, 0, 100, 8)); // the same again adds nothing
    EXPECT_FALSE(limited.OverAreaLimit());
    limited.Mark(QRect(150, 0, 60, 4)); // 240 more
    EXPECT_TRUE(limited.OverAreaLimit());
    limited.Mark(QRect(0, 50, 300, 4)); // left unmarked
    EXPECT_FALSE(limited.Region().intersects(QRect(0, 50, 300, 4)));
}

// Cells are kept from one use to the next: whatever one use marked, at any
// size, the next starts with nothing marked.
TEST(DirtyCells, EachUseStartsWithNothingMarked) {
    for (const QSize next : {QSize(200, 10), QSize(120, 6), QSize(400, 40)}) {
        {
            DirtyCells before(QSize(200, 10), 4, 2);
            before.Mark(QRect(10, 0, 11, 10));
            before.Mark(QRect(60, 5, 11, 1));
            before.MarkSegment(QPoint(100, 0), QPoint(110, 9), 2);
        }
        DirtyCells cells(next, 4, 2);
        EXPECT_TRUE(cells.Region().isEmpty()) << next.width() << "x" << next.height();
        // Runs on either side of everything marked before, in every strip:
        // the columns between are scanned, and must hold nothing.
        cells.Mark(QRect(0, 0, 5, next.height()));
        cells.Mark(QRect(next.width() - 5, 0, 5, next.height()));
        const QRegion expected =
            QRegion(0, 0, 5, next.height()) + QRegion(next.width() - 5, 0, 5, next.height());
        EXPECT_EQ(cells.Region(), expected)
            << next.width() << "x" << next.height() << ": " << Describe(cells.Region());
    }
}
