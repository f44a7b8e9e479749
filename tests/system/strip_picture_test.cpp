// The figures strip of the real program as it reaches the screen: its
// border and where its labels' text stands.

#include "system/support/desktop_test.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace systest;

namespace {

using StripPicture = DesktopTest;

// 0xRRGGBB dark enough to be a glyph's ink on the strip's white.
bool Dark(uint32_t rgb) {
    const uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    return r * 299 + g * 587 + b * 114 < 128 * 1000;
}

// The default window, 332 x 190: the client area starts at 4,20 inside the
// frame and caption, the strip is its bottom 33 rows, window rows 153..185,
// with a single black border. A label's place in the form counts from the
// strip's client area, inside that border: labels at x 0, 72 and 136 and y
// 0 and 12 stand at window x 5, 77 and 141 and y 154 and 166. The form's
// font puts the first dark pixel of "Send:" and "Recv:" a column in, of
// "Max:" one in too, of "Total:" in the label's first column.
TEST_F(StripPicture, LabelsStandInsideTheBorderAtTheFormsPlaces) {
    ASSERT_NO_FATAL_FAILURE(StartApp());
    Rect frame;
    ASSERT_TRUE(WaitUntil([&] {
        frame = desktop->FrameRect(window).value_or(Rect{});
        return frame.width == 332 && frame.height == 190;
    }));
    const auto pixel = [&](int x, int y) {
        return desktop->PixelAt(frame.TopLeft() + Point{x, y}).value_or(0xFF00FFu);
    };
    // The border, and white inside it, once the strip is drawn.
    ASSERT_TRUE(WaitUntil([&] { return pixel(200, 153) == 0 && pixel(200, 154) == 0xFFFFFFu; }))
        << std::hex << pixel(200, 153) << " " << pixel(200, 154);
    for (const Point p : {Point{4, 153}, Point{327, 153}, Point{4, 170}, Point{327, 170},
                          Point{4, 185}, Point{100, 185}, Point{327, 185}})
        EXPECT_EQ(pixel(p.x, p.y), 0u) << "border at " << p.x << "," << p.y;
    for (const Point p : {Point{5, 154}, Point{326, 154}, Point{5, 184}, Point{326, 184}})
        EXPECT_EQ(pixel(p.x, p.y), 0xFFFFFFu) << "inside at " << p.x << "," << p.y;

    const struct {
        const char* label;
        Point at;
        int firstInk;
    } labels[] = {
        {"Send:", {5, 154}, 6},
        {"Recv:", {5, 166}, 6},
        {"Max: (sent)", {77, 154}, 78},
        {"Max: (received)", {77, 166}, 78},
        {"Total: (sent)", {141, 154}, 141},
        {"Total: (received)", {141, 166}, 141},
    };
    for (const auto& l : labels) {
        SCOPED_TRACE(l.label);
        int first = -1;
        // From a column before the label, but not on the border.
        for (int x = std::max(l.at.x - 1, 5); x <= l.at.x + 4 && first < 0; ++x)
            for (int y = l.at.y; y < l.at.y + 12; ++y)
                if (Dark(pixel(x, y))) {
                    first = x;
                    break;
                }
        EXPECT_EQ(first, l.firstInk);
    }
}

} // namespace
