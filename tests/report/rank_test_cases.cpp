// Reads samples, one pair a line ("x1 x2 ... | y1 y2 ..."), and writes the
// rank test of each ("U p exact"), for rank_test_scipy.py to hold against
// SciPy's.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "report/stats/rank_test.h"

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::vector<double> x, y;
        std::istringstream in(line);
        std::string word;
        bool second = false;
        while (in >> word) {
            if (word == "|") {
                second = true;
                continue;
            }
            (second ? y : x).push_back(std::stod(word));
        }
        const report::RankTest test = report::MannWhitney(x, y);
        std::printf("%.17g %.17g %d\n", test.u, test.p, test.exact ? 1 : 0);
    }
    return 0;
}
