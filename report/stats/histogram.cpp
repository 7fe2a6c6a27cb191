/*
 * Sorts signed durations into a fixed set of buckets and reads quantiles and rows back out of
 * them. IndexOf, Lowest and Highest are one mapping in both directions, so a change to one must be
 * matched in the others. Record and Merge keep the count, the sum and the exact extremes beside
 * the buckets. Quantile and Buckets walk the negative mirror from its far end, then the positives,
 * which gives ascending order. BoundedCounts works apart from this, on bounds set at construction.
 */
#include "report/stats/histogram.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace report {

std::size_t Histogram::IndexOf(std::int64_t magnitude)
{
    const auto v = static_cast<std::uint64_t>(std::clamp<std::int64_t>(magnitude, 0, kLargest));
    if (v < 2 * kSubBuckets) return static_cast<std::size_t>(v);
    // v lies in [2^p, 2^(p+1)) with p >= 8: 128 buckets of 2^(p-7) each.
    const int p = static_cast<int>(std::bit_width(v)) - 1;
    // 1000 has p = 9 and shift 2, so it lands at 256 + 128 + (250 - 128) = 506; Lowest(506) gives
    // 1000 back and Highest(506) gives 1003.
    const int shift = p - 7;
    return 2 * kSubBuckets + static_cast<std::size_t>(p - 8) * kSubBuckets
           + static_cast<std::size_t>((v >> shift) - kSubBuckets);
}

std::int64_t Histogram::Lowest(std::size_t index)
{
    if (index < 2 * kSubBuckets) return static_cast<std::int64_t>(index);
    const std::size_t rest = index - 2 * kSubBuckets;
    const int shift = static_cast<int>(rest / kSubBuckets) + 1;
    return static_cast<std::int64_t>((kSubBuckets + rest % kSubBuckets) << shift);
}

std::int64_t Histogram::Highest(std::size_t index)
{
    return index + 1 < kBuckets ? Lowest(index + 1) - 1 : kLargest;
}

void Histogram::Record(std::int64_t ns)
{
    if (ns >= 0) {
        ++mPositive[IndexOf(ns)];
    } else {
        // INT64_MIN has no positive counterpart, so negating it would overflow.
        ++mNegative[IndexOf(ns == INT64_MIN ? kLargest : -ns)];
    }
    // The first value replaces the initial zeros, so these tests must come before the count goes
    // up.
    mMin = mCount == 0 ? ns : std::min(mMin, ns);
    mMax = mCount == 0 ? ns : std::max(mMax, ns);
    ++mCount;
    mSum += ns;
}

void Histogram::Merge(const Histogram& other)
{
    // An empty histogram's extremes are zeros that no value set; merging them would falsify min
    // and max.
    if (other.mCount == 0) return;
    for (std::size_t i = 0; i < kBuckets; ++i) {
        mPositive[i] += other.mPositive[i];
        mNegative[i] += other.mNegative[i];
    }
    mMin = mCount == 0 ? other.mMin : std::min(mMin, other.mMin);
    mMax = mCount == 0 ? other.mMax : std::max(mMax, other.mMax);
    mCount += other.mCount;
    mSum += other.mSum;
}

double Histogram::Mean() const
{
    return mCount == 0 ? 0.0 : static_cast<double>(mSum / static_cast<long double>(mCount));
}

double Histogram::Quantile(double q) const
{
    if (mCount == 0) return 0.0;
    const double wanted = std::ceil(std::clamp(q, 0.0, 1.0) * static_cast<double>(mCount));
    const auto rank = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(wanted));
    const auto middle = [](std::size_t i) {
        return (static_cast<double>(Lowest(i)) + static_cast<double>(Highest(i))) / 2.0;
    };
    // From the most negative up: the mirror in reverse, then the positives.
    std::uint64_t seen = 0;
    double value = static_cast<double>(mMax);
    for (std::size_t i = kBuckets; i-- > 0;) {
        seen += mNegative[i];
        if (mNegative[i] != 0 && seen >= rank) {
            // A bucket's middle can lie outside what was recorded: a lone -1000 sits in the bucket
            // of middle 1001.5 and is brought back to -1000.
            return std::clamp(-middle(i), static_cast<double>(mMin), static_cast<double>(mMax));
        }
    }
    for (std::size_t i = 0; i < kBuckets; ++i) {
        seen += mPositive[i];
        if (mPositive[i] != 0 && seen >= rank) {
            value = middle(i);
            break;
        }
    }
    return std::clamp(value, static_cast<double>(mMin), static_cast<double>(mMax));
}

std::vector<Histogram::Bucket> Histogram::Buckets() const
{
    std::vector<Bucket> buckets;
    for (std::size_t i = kBuckets; i-- > 0;) {
        // In the mirror the smallest magnitude is the largest value, hence Lowest here and Highest
        // below.
        if (mNegative[i] != 0) buckets.push_back({-Lowest(i), mNegative[i]});
    }
    for (std::size_t i = 0; i < kBuckets; ++i) {
        if (mPositive[i] != 0) buckets.push_back({Highest(i), mPositive[i]});
    }
    return buckets;
}

std::uint64_t Histogram::ValuesFor(double q)
{
    // A little below 1 / (1 - q) is taken as it, so that 0.99 asks for 100.
    return q >= 1 ? UINT64_MAX : static_cast<std::uint64_t>(std::ceil(1 / (1 - q) - 1e-9));
}

std::optional<double> Histogram::CarriedQuantile(double q) const
{
    if (mCount == 0 || mCount < ValuesFor(q)) return std::nullopt;
    return Quantile(q);
}

BoundedCounts::BoundedCounts(std::vector<std::int64_t> bounds) : mBounds(std::move(bounds)), mCounts(mBounds.size()) {}

void BoundedCounts::Record(std::int64_t value)
{
    // The first bound not below the value: with bounds 10 and 20, 10 counts in the first, 11 in
    // the second, and 21 nowhere.
    const auto at = std::lower_bound(mBounds.begin(), mBounds.end(), value);
    if (at != mBounds.end()) ++mCounts[static_cast<std::size_t>(at - mBounds.begin())];
}

void BoundedCounts::Merge(const BoundedCounts& other)
{
    for (std::size_t i = 0; i < mCounts.size() && i < other.mCounts.size(); ++i) mCounts[i] += other.mCounts[i];
}

std::uint64_t BoundedCounts::AtOrBelow(std::size_t i) const
{
    // Record touches one count only, so the running total is made here.
    std::uint64_t total = 0;
    for (std::size_t k = 0; k <= i && k < mCounts.size(); ++k) total += mCounts[k];
    return total;
}

}  // namespace report
