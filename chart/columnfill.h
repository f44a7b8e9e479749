#pragma once

#include <QRect>
#include <utility>
#include <vector>

// A line with more points than pixel columns is drawn as one filled span per
// column. Filled as they are, tall one-pixel-wide rectangles cost a row of
// memory per pixel; the same pixels cut into wide rectangles fill a row at a
// time. ToRowRects does that cut.
//
// `columns` may overlap one another. When every pixel column of their union is
// one unbroken vertical run (true of a continuous line), `out` receives
// rectangles, pairwise disjoint, whose union is exactly that of `columns`, and
// the call returns true. Otherwise it returns false and `out` is unspecified:
// draw `columns` as they are. `scratch` is kept by the caller so that a
// repaint allocates nothing.
struct ColumnRuns {
    std::vector<int> top;
    std::vector<int> bottom;
    std::vector<std::pair<int, int>> stack;
};
bool ToRowRects(const std::vector<QRect>& columns, std::vector<QRect>& out, ColumnRuns& scratch);
