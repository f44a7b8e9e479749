#include "chart/columnfill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr int kSize = 64;

// How many of `rects` cover each pixel of a kSize x kSize grid (shifted so
// that slightly negative coordinates fit).
std::vector<int> Coverage(const std::vector<QRect>& rects, bool unionOnly) {
    std::vector<int> grid(kSize * kSize, 0);
    for (const QRect& r : rects)
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                int& cell = grid[static_cast<std::size_t>((y + 4) * kSize + x + 4)];
                cell = unionOnly ? 1 : cell + 1;
            }
    return grid;
}

// Column spans as the chart builds them for a continuous line: each bucket
// from its lowest to its highest point, joined to the previous bucket's last
// point, `pen` pixels wide.
std::vector<QRect> LineColumns(std::mt19937& rng, int columns, int pen, int maxStep) {
    std::uniform_int_distribution<int> step(-maxStep, maxStep);
    std::uniform_int_distribution<int> width(1, 3);
    std::vector<QRect> out;
    int y = 20;
    int x = 0;
    int previousX = 0;
    int previousY = y;
    for (int c = 0; c < columns && x < 48; ++c) {
        const int w = width(rng) == 3 ? 2 : 1; // now and then a bucket spans two pixels
        int lo = y, hi = y;
        for (int k = 0; k < 4; ++k) {
            y = std::clamp(y + step(rng), 0, 48);
            lo = std::min(lo, y);
            hi = std::max(hi, y);
        }
        const int top = c == 0 ? lo : std::min(lo, previousY);
        const int bottom = c == 0 ? hi : std::max(hi, previousY);
        const int left = c == 0 ? x : std::min(x, previousX);
        const int right = x + w - 1;
        out.emplace_back(QPoint(left - pen / 2, top - pen / 2),
                         QPoint(right + (pen - 1) / 2, bottom + (pen - 1) / 2));
        previousX = right;
        previousY = y;
        x += w;
    }
    return out;
}

TEST(ColumnFill, RowRectanglesCoverExactlyTheColumnsOnce) {
    std::mt19937 rng(11);
    struct Case {
        const char* name;
        int pen;
        int maxStep;
    };
    // Flat to full-height noise, thin and wide pens.
    for (const Case c :
         {Case{"flat", 1, 0}, Case{"gentle", 1, 2}, Case{"noisy", 1, 40}, Case{"gentle wide", 2, 2},
          Case{"noisy wide", 2, 40}, Case{"noisy wider", 3, 40}})
        for (int round = 0; round < 50; ++round) {
            const std::vector<QRect> columns = LineColumns(rng, 40, c.pen, c.maxStep);
            std::vector<QRect> rows;
            ColumnRuns scratch;
            ASSERT_TRUE(ToRowRects(columns, rows, scratch)) << c.name;
            ASSERT_EQ(Coverage(rows, false), Coverage(columns, true))
                << c.name << " round " << round;
        }
}

TEST(ColumnFill, FullHeightColumnsBecomeFewWideRectangles) {
    // The costly picture: every column nearly full height. Its common band is
    // one rectangle, and only the ragged ends are cut further.
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> ragged(0, 2);
    std::vector<QRect> columns;
    for (int x = 0; x < 48; ++x)
        columns.emplace_back(QPoint(x, ragged(rng)), QPoint(x, 47 - ragged(rng)));
    std::vector<QRect> rows;
    ColumnRuns scratch;
    ASSERT_TRUE(ToRowRects(columns, rows, scratch));
    EXPECT_EQ(Coverage(rows, false), Coverage(columns, true));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), QRect(QPoint(0, 2), QPoint(47, 45)));
    int tallest = 0;
    for (std::size_t i = 1; i < rows.size(); ++i)
        tallest = std::max(tallest, rows[i].height());
    EXPECT_LE(tallest, 2);
}

TEST(ColumnFill, SeparateOrEmptyInputs) {
    struct Case {
        const char* name;
        std::vector<QRect> columns;
        bool cut;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, true},
        {"empty rectangles only", {QRect(3, 3, 0, 5), QRect(4, 4, 2, 0)}, true},
        {"two lines apart leave empty columns between",
         {QRect(0, 0, 2, 5), QRect(10, 20, 3, 4)},
         true},
        {"touching runs in one column join",
         {QRect(5, 0, 1, 6), QRect(5, 6, 1, 6), QRect(5, 12, 1, 1)},
         true},
        {"a one-row gap inside one column", {QRect(5, 0, 1, 4), QRect(5, 5, 1, 4)}, false},
        {"wider than any screen", {QRect(-100000, 0, 1, 1), QRect(100000, 0, 1, 1)}, false},
    };
    for (const Case& c : cases) {
        std::vector<QRect> rows = {QRect(1, 1, 1, 1)};
        ColumnRuns scratch;
        EXPECT_EQ(ToRowRects(c.columns, rows, scratch), c.cut) << c.name;
        if (c.cut) {
            EXPECT_EQ(Coverage(rows, false), Coverage(c.columns, true)) << c.name;
        }
    }
}

} // namespace
