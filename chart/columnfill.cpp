#include "chart/columnfill.h"

#include <algorithm>
#include <climits>

namespace {

// Wider than any screen; a wider union is not a chart's line.
constexpr int kMaxSpanColumns = 1 << 16;

// Cuts the part of columns a..b that lies beyond the band row `base` into
// rectangles: column x reaches height(x) rows past it. A stack of rising
// heights closes a rectangle each time the outline steps down, so every pixel
// lands in exactly one rectangle and there are at most as many rectangles as
// columns. `put(left, right, from, to)` takes columns and heights (from, to].
template <typename Height, typename Put>
void CutHistogram(int a, int b, Height height, Put put, std::vector<std::pair<int, int>>& stack) {
    stack.clear();
    for (int x = a; x <= b + 1; ++x) {
        const int h = x <= b ? height(x) : 0;
        int start = x;
        while (!stack.empty() && stack.back().second > h) {
            const auto [s, hh] = stack.back();
            stack.pop_back();
            const int below = std::max(h, stack.empty() ? 0 : stack.back().second);
            put(s, x - 1, below, hh);
            start = s;
        }
        if (h > (stack.empty() ? 0 : stack.back().second))
            stack.emplace_back(start, h);
    }
}

} // namespace

bool ToRowRects(const std::vector<QRect>& columns, std::vector<QRect>& out, ColumnRuns& scratch) {
    out.clear();
    int x0 = INT_MAX;
    int x1 = INT_MIN;
    for (const QRect& r : columns)
        if (!r.isEmpty()) {
            x0 = std::min(x0, r.left());
            x1 = std::max(x1, r.right());
        }
    if (x0 > x1)
        return true;
    if (static_cast<long long>(x1) - x0 >= kMaxSpanColumns)
        return false;
    const int n = x1 - x0 + 1;
    std::vector<int>& top = scratch.top;
    std::vector<int>& bottom = scratch.bottom;
    top.assign(static_cast<std::size_t>(n), INT_MAX);
    bottom.assign(static_cast<std::size_t>(n), INT_MIN);
    for (const QRect& r : columns) {
        if (r.isEmpty())
            continue;
        for (int x = r.left() - x0; x <= r.right() - x0; ++x) {
            int& t = top[static_cast<std::size_t>(x)];
            int& b = bottom[static_cast<std::size_t>(x)];
            // Touching runs join; a gap would need two runs in one column.
            if (t <= b && (r.top() > b + 1 || r.bottom() < t - 1))
                return false;
            t = std::min(t, r.top());
            b = std::max(b, r.bottom());
        }
    }

    const auto filled = [&](int x) {
        return top[static_cast<std::size_t>(x)] <= bottom[static_cast<std::size_t>(x)];
    };
    for (int a = 0; a < n;) {
        if (!filled(a)) {
            ++a;
            continue;
        }
        // The widest run of columns from `a` that share at least one row: that
        // common band is one rectangle, and what sticks out above and below it
        // is cut row-wise as two outlines.
        int bandTop = top[static_cast<std::size_t>(a)];
        int bandBottom = bottom[static_cast<std::size_t>(a)];
        int b = a;
        while (b + 1 < n && filled(b + 1)) {
            const int t = std::max(bandTop, top[static_cast<std::size_t>(b + 1)]);
            const int u = std::min(bandBottom, bottom[static_cast<std::size_t>(b + 1)]);
            if (t > u)
                break;
            bandTop = t;
            bandBottom = u;
            ++b;
        }
        out.emplace_back(QPoint(x0 + a, bandTop), QPoint(x0 + b, bandBottom));
        CutHistogram(
            a, b, [&](int x) { return bandTop - top[static_cast<std::size_t>(x)]; },
            [&](int l, int r, int from, int to) {
                out.emplace_back(QPoint(x0 + l, bandTop - to), QPoint(x0 + r, bandTop - from - 1));
            },
            scratch.stack);
        CutHistogram(
            a, b, [&](int x) { return bottom[static_cast<std::size_t>(x)] - bandBottom; },
            [&](int l, int r, int from, int to) {
                out.emplace_back(QPoint(x0 + l, bandBottom + from + 1),
                                 QPoint(x0 + r, bandBottom + to));
            },
            scratch.stack);
        a = b + 1;
    }
    return true;
}
