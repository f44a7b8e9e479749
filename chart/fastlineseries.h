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

    // Column aggregates for drawing more points than the plot has pixel
    // columns. Bucket k holds the points whose absolute sample number (counted
    // from the last Clear, never renumbered) lies in [k * size, (k + 1) * size);
    // anchoring to that number keeps every bucket but the first unchanged as the
    // window scrolls, so a push updates one bucket and a repaint reads
    // Count() / size buckets.
    struct Bucket {
        std::int64_t firstIndex = 0; // absolute sample numbers
        std::int64_t lastIndex = 0;
        std::int64_t minIndex = 0;
        std::int64_t maxIndex = 0;
    };
    // Starts (or, for a new size, rebuilds in O(n)) the bucket aggregates;
    // 0 stops maintaining them.
    void SetBucketSize(int size);
    int BucketSize() const { return bucketSize_; }
    // The points to draw for the current window, in X order: per bucket its
    // first, lowest, highest and last point (duplicates removed). The oldest
    // bucket may have lost points to Delete(0); it is summarised afresh from
    // the points still held, at most one bucket's worth of work. Requires a
    // bucket size above 0. Output: X values (0-based) into `xs`.
    void DecimatedIndices(std::vector<int>& xs) const;
    // The same summary a bucket at a time: its first, lowest, highest and
    // last point as X values (0-based), in X order of the buckets.
    struct BucketPoints {
        int first, lowest, highest, last;
    };
    void DecimatedBuckets(std::vector<BucketPoints>& buckets) const;

private:
    friend class TChart;
    double At(std::int64_t abs) const { return buf_[static_cast<std::size_t>(abs) & mask_]; }
    void Grow(std::size_t minCapacity);
    void PushExtremes(std::int64_t abs, double y);
    void PushBucket(std::int64_t abs, double y);
    void RebuildIndexes();
    void Changed();       // a setting: the whole chart is repainted
    void PointsChanged(); // the points: only what they cover

    TChart* owner_;
    std::vector<double> buf_; // capacity is a power of two
    std::size_t mask_ = 0;
    std::int64_t first_ = 0; // absolute number of point 0
    std::int64_t count_ = 0;
    // Absolute numbers of candidates for the maximum (values decreasing from
    // the front) and for the minimum (values increasing): sliding-window
    // extremes.
    std::deque<std::int64_t> maxQueue_;
    std::deque<std::int64_t> minQueue_;
    int bucketSize_ = 0;
    std::deque<Bucket> buckets_; // in absolute order, the last one may be partial

    bool active_ = true;
    TColor color_ = clRed;
    int penWidth_ = 1;
    QString valueFormat_;
};
