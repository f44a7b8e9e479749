#include "chart/fastlineseries.h"

#include "chart/chart.h"

#include <algorithm>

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
    maxQueue_.clear();
    minQueue_.clear();
    buckets_.clear();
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

void TFastLineSeries::PushBucket(std::int64_t abs, double y) {
    if (bucketSize_ <= 0)
        return;
    if (buckets_.empty() || abs / bucketSize_ != buckets_.back().firstIndex / bucketSize_) {
        buckets_.push_back(Bucket{abs, abs, abs, abs});
        return;
    }
    Bucket& b = buckets_.back();
    b.lastIndex = abs;
    if (y < At(b.minIndex))
        b.minIndex = abs;
    if (y > At(b.maxIndex))
        b.maxIndex = abs;
}

void TFastLineSeries::Add(double y) {
    Grow(static_cast<std::size_t>(count_) + 1);
    const std::int64_t abs = first_ + count_;
    buf_[static_cast<std::size_t>(abs) & mask_] = y;
    ++count_;
    PushExtremes(abs, y);
    PushBucket(abs, y);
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
        while (!buckets_.empty() && buckets_.front().lastIndex < first_)
            buckets_.pop_front();
    } else {
        // The later points move down one place, so their absolute numbers
        // change and every index built on them is rebuilt.
        for (std::int64_t a = first_ + index; a + 1 < first_ + count_; ++a)
            buf_[static_cast<std::size_t>(a) & mask_] = At(a + 1);
        --count_;
        RebuildIndexes();
    }
    PointsChanged();
}

void TFastLineSeries::RebuildIndexes() {
    maxQueue_.clear();
    minQueue_.clear();
    buckets_.clear();
    for (std::int64_t a = first_; a < first_ + count_; ++a) {
        PushExtremes(a, At(a));
        PushBucket(a, At(a));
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

void TFastLineSeries::SetBucketSize(int size) {
    size = std::max(size, 0);
    if (size == bucketSize_)
        return;
    bucketSize_ = size;
    buckets_.clear();
    if (bucketSize_ > 0)
        for (std::int64_t a = first_; a < first_ + count_; ++a)
            PushBucket(a, At(a));
}

void TFastLineSeries::DecimatedBuckets(std::vector<BucketPoints>& buckets) const {
    buckets.clear();
    if (bucketSize_ <= 0 || count_ == 0)
        return;
    auto summarise = [&](std::int64_t firstI, std::int64_t minI, std::int64_t maxI,
                         std::int64_t lastI) {
        auto x = [this](std::int64_t abs) { return static_cast<int>(abs - first_); };
        buckets.push_back({x(firstI), x(minI), x(maxI), x(lastI)});
    };
    auto it = buckets_.begin();
    if (it != buckets_.end() && it->firstIndex < first_) {
        // The oldest bucket has lost points from its start: summarise the
        // points that are left.
        std::int64_t minI = first_, maxI = first_;
        for (std::int64_t a = first_ + 1; a <= it->lastIndex; ++a) {
            if (At(a) < At(minI))
                minI = a;
            if (At(a) > At(maxI))
                maxI = a;
        }
        summarise(first_, minI, maxI, it->lastIndex);
        ++it;
    }
    for (; it != buckets_.end(); ++it)
        summarise(it->firstIndex, it->minIndex, it->maxIndex, it->lastIndex);
}

void TFastLineSeries::DecimatedIndices(std::vector<int>& xs) const {
    std::vector<BucketPoints> buckets;
    DecimatedBuckets(buckets);
    xs.clear();
    auto put = [&](int x) {
        if (xs.empty() || xs.back() != x)
            xs.push_back(x);
    };
    for (const BucketPoints& b : buckets) {
        put(b.first);
        put(std::min(b.lowest, b.highest));
        put(std::max(b.lowest, b.highest));
        put(b.last);
    }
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
