#pragma once
// The Mann–Whitney U test (Wilcoxon's rank-sum test): whether the values of
// one sample tend to be larger than another's, with no assumption about the
// shape of their distribution. Two-sided, as a comparison of runs needs:
// a change in either direction counts.
//
// The p-value is exact where a sample holds at most 8 values and no value is
// tied (the distribution of U counted over every ordering of the values),
// and otherwise from the normal approximation with the variance corrected
// for ties and a continuity correction of 1/2: the same as SciPy's
// `mannwhitneyu(x, y)` by default, which the tests hold it against (but for
// the normal approximation where the other sample holds over 100 values,
// which keeps the exact count small).

#include <cstddef>
#include <span>

namespace report {

struct RankTest {
    double u = 0;  // the first sample's U: the pairs (x, y) with x > y, a tie counting 1/2
    double p = 1;  // two-sided, in (0, 1]
    bool exact = false;
    // Whether the first sample tends to be the larger: U above n·m / 2.
    bool FirstLarger(std::size_t n, std::size_t m) const { return u * 2 > static_cast<double>(n * m); }
};

// Samples of at least one value each; none of them NaN.
RankTest MannWhitney(std::span<const double> x, std::span<const double> y);

// The smallest two-sided p-value that samples of n and m values can give,
// all of them apart: 2 / C(n + m, n) (1 / 3 for two a side, 1 / 10 for
// three, 1 / 35 for four). Below a test's α, nothing can be shown.
double SmallestRankTestP(std::size_t n, std::size_t m);

}  // namespace report
