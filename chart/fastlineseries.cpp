#include "chart/fastlineseries.h"

#include "chart/chart.h"

#include <algorithm>
#include <limits>

namespace {
// Positions per block at the first level, and blocks per block above.
constexpr unsigned kRangeFanOutBits = 4;
constexpr std::size_t kRangeFanOut = std::size_t{1} << kRangeFanOutBits;

// The extremes of lo[0 .. count) and hi[0 .. count) folded into min and max,
// four at a time so that the comparisons need not wait on one another.
void MinMax(const double* lo, const double* hi, std::size_t count, double& min, double& max) {
    double mins[4] = {min, min, min, min};
    double maxs[4] = {max, max, max, max};
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
        for (int k = 0; k < 4; ++k) {
            mins[k] = std::min(mins[k], lo[i + k]);
            maxs[k] = std::max(maxs[k], hi[i + k]);
        }
    for (; i < count; ++i) {
        mins[0] = std::min(mins[0], lo[i]);
        maxs[0] = std::max(maxs[0], hi[i]);
    }
    min = std::min({mins[0], mins[1], mins[2], mins[3]});
    max = std::max({maxs[0], maxs[1], maxs[2], maxs[3]});
}

} // namespace

TFastLineSeries::TFastLineSeries(TChart* owner) : owner_(owner) {
    if (owner_)
        owner_->AddSeries(this);
}

TFastLineSeries::~TFastLineSeries() {
    if (owner_)
        owner_->RemoveSeries(this);
}

void TFastLineSeries::Changed() {
    if (owner_)
        owner_->Invalidate();
}

void TFastLineSeries::PointsChanged() {
    if (owner_)
        owner_->DataChanged();
}

void TFastLineSeries::Clear() {
    first_ = 0;
    count_ = 0;
    ++renumbered_;
    maxQueue_.clear();
    minQueue_.clear();
    PointsChanged();
}

void TFastLineSeries::Grow(std::size_t minCapacity) {
    if (minCapacity <= buf_.size())
        return;
    std::size_t cap = std::max<std::size_t>(buf_.size(), 16);
    while (cap < minCapacity)
        cap *= 2;
    std::vector<double> next(cap);
    const std::size_t nextMask = cap - 1;
    for (std::int64_t a = first_; a < first_ + count_; ++a)
        next[static_cast<std::size_t>(a) & nextMask] = At(a);
    buf_ = std::move(next);
    mask_ = nextMask;
    RebuildIndexes();
}

void TFastLineSeries::Reserve(int n) {
    if (n > 0)
        Grow(static_cast<std::size_t>(n));
}

void TFastLineSeries::PushExtremes(std::int64_t abs, double y) {
    // Equal values leave the queue too: the newer one outlives them.
    while (!maxQueue_.empty() && At(maxQueue_.back()) <= y)
        maxQueue_.pop_back();
    maxQueue_.push_back(abs);
    while (!minQueue_.empty() && At(minQueue_.back()) >= y)
        minQueue_.pop_back();
    minQueue_.push_back(abs);
}

void TFastLineSeries::PushRange(std::int64_t abs, double y) {
    const std::size_t pos = static_cast<std::size_t>(abs) & mask_;
    std::size_t span = 1;
    for (RangeLevel& level : rangeLevels_) {
        span *= kRangeFanOut;
        const std::size_t block = pos / span;
        double& lo = level.min[block];
        double& hi = level.max[block];
        // The block's first position starts it afresh: what it held was an
        // earlier lap of the ring.
        const bool starts = pos % span == 0;
        lo = starts ? y : std::min(lo, y);
        hi = starts ? y : std::max(hi, y);
    }
}

void TFastLineSeries::Add(double y) {
    Grow(static_cast<std::size_t>(count_) + 1);
    const std::int64_t abs = first_ + count_;
    buf_[static_cast<std::size_t>(abs) & mask_] = y;
    ++count_;
    PushExtremes(abs, y);
    PushRange(abs, y);
    PointsChanged();
}

void TFastLineSeries::Delete(int index) {
    if (index < 0 || index >= count_)
        return;
    if (index == 0) {
        if (!maxQueue_.empty() && maxQueue_.front() == first_)
            maxQueue_.pop_front();
        if (!minQueue_.empty() && minQueue_.front() == first_)
            minQueue_.pop_front();
        ++first_;
        --count_;
    } else {
        // The later points move down one place, so their absolute numbers
        // change and every index built on them is rebuilt.
        for (std::int64_t a = first_ + index; a + 1 < first_ + count_; ++a)
            buf_[static_cast<std::size_t>(a) & mask_] = At(a + 1);
        --count_;
        ++renumbered_;
        RebuildIndexes();
    }
    PointsChanged();
}

void TFastLineSeries::RebuildIndexes() {
    maxQueue_.clear();
    minQueue_.clear();
    rangeLevels_.clear();
    for (std::size_t span = kRangeFanOut; span <= buf_.size(); span *= kRangeFanOut)
        rangeLevels_.push_back(
            {std::vector<double>(buf_.size() / span), std::vector<double>(buf_.size() / span)});
    // From the start of the first point's block, so that every block the
    // points cover starts afresh.
    const std::int64_t from =
        first_ -
        static_cast<std::int64_t>((static_cast<std::size_t>(first_) & mask_) % kRangeFanOut);
    for (std::int64_t a = from; a < first_ + count_; ++a) {
        if (a >= first_)
            PushExtremes(a, At(a));
        PushRange(a, At(a));
    }
}

void TFastLineSeries::YRange(int from, int to, double& min, double& max) const {
    from = std::max(from, 0);
    to = std::min(to, Count() - 1);
    min = max = 0;
    if (from > to)
        return;
    min = std::numeric_limits<double>::infinity();
    max = -min;
    // `count` consecutive blocks of a level (or positions, below level 0).
    const auto take = [&](int level, std::size_t index, std::size_t count) {
        const double* lo = level < 0 ? buf_.data() : rangeLevels_[level].min.data();
        const double* hi = level < 0 ? buf_.data() : rangeLevels_[level].max.data();
        MinMax(lo + index, hi + index, count, min, max);
    };
    // Ring positions p .. q, held points only: single positions up to the
    // first aligned block, ever larger blocks while they fit, then smaller
    // ones down to single positions again. Block sizes are powers of two, so
    // alignment is a mask.
    const auto scan = [&](std::size_t p, const std::size_t q) {
        const int levels = static_cast<int>(rangeLevels_.size());
        const std::size_t end = q + 1;
        int level = -1;
        unsigned shift = 0; // blocks of 1 << shift positions
        for (;;) {
            const std::size_t upMask = (std::size_t{1} << (shift + kRangeFanOutBits)) - 1;
            if ((p & upMask) != 0) {
                const std::size_t toAligned = (upMask + 1 - (p & upMask)) >> shift;
                const std::size_t count = std::min(toAligned, (end - p) >> shift);
                take(level, p >> shift, count);
                p += count << shift;
            }
            if (level + 1 >= levels || (p & upMask) != 0 || end - p <= upMask)
                break;
            shift += kRangeFanOutBits;
            ++level;
        }
        for (; level >= -1; --level, shift -= kRangeFanOutBits) {
            const std::size_t count = (end - p) >> shift;
            take(level, p >> shift, count);
            p += count << shift;
            if (level == -1)
                break;
        }
    };
    const std::size_t p = static_cast<std::size_t>(first_ + from) & mask_;
    const std::size_t q = static_cast<std::size_t>(first_ + to) & mask_;
    if (p <= q) {
        scan(p, q);
    } else {
        scan(p, buf_.size() - 1);
        scan(0, q);
    }
}

double TFastLineSeries::YValue(int i) const {
    if (i < 0 || i >= count_)
        return 0.0;
    return At(first_ + i);
}

double TFastLineSeries::MaxYValue() const {
    return maxQueue_.empty() ? 0.0 : At(maxQueue_.front());
}

double TFastLineSeries::MinYValue() const {
    return minQueue_.empty() ? 0.0 : At(minQueue_.front());
}

void TFastLineSeries::SetActive(bool active) {
    if (active_ == active)
        return;
    active_ = active;
    Changed();
}

void TFastLineSeries::SetSeriesColor(TColor color) {
    if (color_ == color)
        return;
    color_ = color;
    Changed();
}

void TFastLineSeries::SetLinePenWidth(int width) {
    width = std::max(width, 1);
    if (penWidth_ == width)
        return;
    penWidth_ = width;
    Changed();
}

void TFastLineSeries::SetValueFormat(const QString& format) {
    if (valueFormat_ == format)
        return;
    valueFormat_ = format;
    Changed();
}
