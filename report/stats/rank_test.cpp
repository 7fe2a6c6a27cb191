#include "report/stats/rank_test.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace report {

namespace {

// Exact where a sample holds at most 8 values, as SciPy chooses, and the
// other at most 100, which keeps the count of orderings small.
constexpr std::size_t kExactSmaller = 8;
constexpr std::size_t kExactLarger = 100;

// How many orderings of n values of one sample and m of another give each
// U from 0 to n·m: f(i, j, u) = f(i - 1, j, u - j) + f(i, j - 1, u), the
// largest value belonging to one sample or the other; row by row in i.
std::vector<double> CountsOfU(std::size_t n, std::size_t m)
{
    std::vector<std::vector<double>> previous(m + 1, std::vector<double>{1}), current(m + 1);
    for (std::size_t i = 1; i <= n; ++i) {
        current[0] = {1};
        for (std::size_t j = 1; j <= m; ++j) {
            std::vector<double>& counts = current[j];
            counts.assign(i * j + 1, 0.0);
            for (std::size_t u = 0; u < current[j - 1].size(); ++u) counts[u] += current[j - 1][u];
            for (std::size_t u = 0; u < previous[j].size(); ++u) counts[u + j] += previous[j][u];
        }
        std::swap(previous, current);
    }
    return previous[m];
}

}  // namespace

RankTest MannWhitney(std::span<const double> x, std::span<const double> y)
{
    const std::size_t n = x.size(), m = y.size();
    RankTest test;
    if (n == 0 || m == 0) return test;
    // Ranks from 1 over both samples together, a run of ties sharing the
    // mean of its ranks.
    struct Value {
        double value;
        bool first;
    };
    std::vector<Value> all;
    all.reserve(n + m);
    for (const double v : x) all.push_back({v, true});
    for (const double v : y) all.push_back({v, false});
    std::sort(all.begin(), all.end(), [](const Value& a, const Value& b) { return a.value < b.value; });
    double firstRanks = 0, ties = 0;
    for (std::size_t at = 0; at < all.size();) {
        std::size_t end = at;
        while (end < all.size() && all[end].value == all[at].value) ++end;
        const double rank = (static_cast<double>(at + 1) + static_cast<double>(end)) / 2;
        const double tied = static_cast<double>(end - at);
        ties += tied * tied * tied - tied;
        for (std::size_t k = at; k < end; ++k) {
            if (all[k].first) firstRanks += rank;
        }
        at = end;
    }
    const double dn = static_cast<double>(n), dm = static_cast<double>(m);
    test.u = firstRanks - dn * (dn + 1) / 2;
    const double larger = std::max(test.u, dn * dm - test.u);
    const bool small = std::min(n, m) <= kExactSmaller && std::max(n, m) <= kExactLarger;
    if (small && ties == 0) {
        const std::vector<double> counts = CountsOfU(n, m);
        const double orderings = std::accumulate(counts.begin(), counts.end(), 0.0);
        double atLeast = 0;
        for (std::size_t u = static_cast<std::size_t>(larger); u < counts.size(); ++u) atLeast += counts[u];
        test.p = std::min(1.0, 2 * atLeast / orderings);
        test.exact = true;
        return test;
    }
    const double total = dn + dm;
    const double variance = dn * dm / 12 * ((total + 1) - ties / (total * (total - 1)));
    if (variance <= 0) return test;  // every value the same: nothing to tell apart
    const double z = (larger - dn * dm / 2 - 0.5) / std::sqrt(variance);
    test.p = std::min(1.0, std::erfc(z / std::sqrt(2.0)));
    return test;
}

double SmallestRankTestP(std::size_t n, std::size_t m)
{
    // C(n + m, n), built up factor by factor; a double holds it well past
    // any count of runs that the test is used for.
    double orderings = 1;
    for (std::size_t k = 1; k <= n; ++k) orderings = orderings * static_cast<double>(m + k) / static_cast<double>(k);
    return std::min(1.0, 2 / orderings);
}

}  // namespace report
