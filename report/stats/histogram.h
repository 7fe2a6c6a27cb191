#pragma once
// A streaming histogram of durations in nanoseconds, in the manner of HDR
// histograms: linear buckets of 1 ns up to 256 ns, then 128 buckets to each
// power of two, so that a bucket is never wider than 1/128 (0.8 %) of the
// values in it. Its memory is fixed however many values it records, and its
// quantiles are within 0.4 % of the exact ones (the middle of a bucket).
// Negative values (a wake-up before its deadline) are kept in a mirror of
// the same buckets.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace report {

class Histogram {
public:
    // The largest magnitude told apart: about 37 hours. Beyond it values
    // fall into the last bucket, while min and max stay exact.
    static constexpr std::int64_t kLargest = (std::int64_t{1} << 47) - 1;

    void Record(std::int64_t ns);
    // Adds another histogram's values to this one's.
    void Merge(const Histogram& other);

    std::uint64_t Count() const { return mCount; }
    std::int64_t Min() const { return mMin; }
    std::int64_t Max() const { return mMax; }
    double Mean() const;
    // All the values added up, exactly for any count that fits a double.
    double Sum() const { return static_cast<double>(mSum); }

    // The value at quantile q (0 to 1) by nearest rank: the middle of the
    // bucket that holds it, kept within [Min, Max]. 0 when empty.
    double Quantile(double q) const;

    // The same, only where the values carry it: a quantile q needs at least
    // 1 / (1 - q) values (20 for p95, 100 for p99, 1,000 for p99.9), or it
    // would only repeat the maximum. None otherwise.
    std::optional<double> CarriedQuantile(double q) const;
    static std::uint64_t ValuesFor(double q);

    // The non-empty buckets from the lowest value up, each with the largest
    // value it holds and its count; the counts add up to Count().
    struct Bucket {
        std::int64_t le = 0;
        std::uint64_t count = 0;
    };
    std::vector<Bucket> Buckets() const;

    // The bucket that a magnitude falls into, and the range of one, for
    // tests and Buckets: [Lowest(i), Highest(i)].
    static std::size_t IndexOf(std::int64_t magnitude);
    static std::int64_t Lowest(std::size_t index);
    static std::int64_t Highest(std::size_t index);

    static constexpr std::size_t kSubBuckets = 128;
    static constexpr std::size_t kBuckets = 2 * kSubBuckets + (47 - 8) * kSubBuckets;

private:
    // Allocated once, at construction; recording allocates nothing.
    std::vector<std::uint64_t> mPositive = std::vector<std::uint64_t>(kBuckets);
    std::vector<std::uint64_t> mNegative = std::vector<std::uint64_t>(kBuckets);  // magnitudes below 0
    std::uint64_t mCount = 0;
    std::int64_t mMin = 0, mMax = 0;
    long double mSum = 0;
};

// Counts of values at or below each of a few fixed bounds, exact: a value
// equal to a bound counts in that bound's bucket, as Prometheus' `le`
// ("less than or equal") reads. The histogram above cannot give that for a
// bound inside one of its buckets, so what is exported is counted here as
// each value is recorded.
class BoundedCounts {
public:
    // `bounds` ascending.
    explicit BoundedCounts(std::vector<std::int64_t> bounds);

    void Record(std::int64_t value);
    // Adds the counts of another with the same bounds.
    void Merge(const BoundedCounts& other);

    const std::vector<std::int64_t>& Bounds() const { return mBounds; }
    // How many values were at or below Bounds()[i].
    std::uint64_t AtOrBelow(std::size_t i) const;

private:
    std::vector<std::int64_t> mBounds;
    std::vector<std::uint64_t> mCounts;  // per bound, of values above the one before
};

}  // namespace report
