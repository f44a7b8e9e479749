#pragma once

#include "platform/colors.h"

#include <QString>
#include <cstdint>
#include <deque>
#include <vector>

class TChart;

// A line series whose points are (index, value) pairs. The values live in a
// ring buffer, so dropping the oldest point and appending a new one costs the
// same whatever the length, and X values are implicit: point i always has
// X = i, which makes the renumbering after a delete free.
//
// The chart that owns the series deletes it with itself; deleting a series
// earlier takes it off its chart's list.
class TFastLineSeries {
public:
    explicit TFastLineSeries(TChart* owner);
    ~TFastLineSeries();
    TFastLineSeries(const TFastLineSeries&) = delete;
    TFastLineSeries& operator=(const TFastLineSeries&) = delete;

    TChart* ParentChart() const { return owner_; }

    void Clear();
    // Appends a point; its X is Count() before the add.
    void Add(double y);
    // Removes point `index`; O(1) for the oldest point, O(n) for any other.
    // An index outside 0 .. Count() - 1 is ignored.
    void Delete(int index);
    int Count() const { return static_cast<int>(count_); }
    // The sample number of point 0: points are numbered from 0 at the last
    // Clear() in the order they were added, and keep their number while older
    // points are deleted (deleting any other point renumbers the later ones).
    std::int64_t FirstSampleNumber() const { return first_; }
    // Counts the changes that gave sample numbers other values (a clear, a
    // delete other than the oldest's): while it stays, a sample number
    // keeps its value.
    std::uint64_t Renumbered() const { return renumbered_; }
    double XValue(int i) const { return static_cast<double>(i); }
    // The value of point i; 0 for an index outside the series.
    double YValue(int i) const;
    // Largest and smallest value held, 0 for an empty series. Both are kept up
    // to date at every add and delete (amortised O(1)).
    double MaxYValue() const;
    double MinYValue() const;
    void Reserve(int n);

    bool Active() const { return active_; }
    void SetActive(bool active);
    // Series colour and line pen colour are one.
    TColor SeriesColor() const { return color_; }
    void SetSeriesColor(TColor color);
    TColor LinePenColor() const { return color_; }
    int LinePenWidth() const { return penWidth_; }
    void SetLinePenWidth(int width);
    QString ValueFormat() const { return valueFormat_; }
    void SetValueFormat(const QString& format);

    // The smallest and largest value among points `from` to `to` (clamped to
    // the series), 0 and 0 for an empty range. Costs O(log) of the series'
    // length plus a few dozen points, so a chart can draw a long series from
    // per-column extremes at a cost that follows its columns, not its points.
    void YRange(int from, int to, double& min, double& max) const;

private:
    friend class TChart;
    double At(std::int64_t abs) const { return buf_[static_cast<std::size_t>(abs) & mask_]; }
    void Grow(std::size_t minCapacity);
    void PushExtremes(std::int64_t abs, double y);
    void PushRange(std::int64_t abs, double y);
    void RebuildIndexes();
    void Changed();       // a setting: the whole chart is repainted
    void PointsChanged(); // the points: only what they cover

    TChart* owner_;
    std::vector<double> buf_; // capacity is a power of two
    std::size_t mask_ = 0;
    std::int64_t first_ = 0; // absolute number of point 0
    std::int64_t count_ = 0;
    std::uint64_t renumbered_ = 0;
    // Absolute numbers of candidates for the maximum (values decreasing from
    // the front) and for the minimum (values increasing): sliding-window
    // extremes.
    std::deque<std::int64_t> maxQueue_;
    std::deque<std::int64_t> minQueue_;
    // Extremes of aligned blocks of ring positions: level k holds, for each
    // block of kRangeFanOut^(k + 1) positions, the smallest and largest value
    // written there since the block's first position was last written. Points
    // are written in ring order, so a block wholly inside the held points
    // summarises exactly those points.
    struct RangeLevel {
        std::vector<double> min;
        std::vector<double> max;
    };
    std::vector<RangeLevel> rangeLevels_;

    bool active_ = true;
    TColor color_ = clRed;
    int penWidth_ = 1;
    QString valueFormat_;
};
