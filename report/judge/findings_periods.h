#pragma once
// The periods' findings: readings that an independent clock contradicts,
// overruns, stopped time, what the worst wake-ups have in common, steal
// time. Part of FindingsOf, which calls them in its order.

#include <vector>

#include "report/figures/figures.h"
#include "report/figures/results.h"
#include "report/judge/finding.h"

namespace report::findings {

void Implausible(const Results& r, std::vector<Finding>& out);
void Overruns(const Results& r, std::vector<Finding>& out);
void Stopped(const Results& r, std::vector<Finding>& out);
void Tail(const Results& r, const Figures& f, std::vector<Finding>& out);
void Steal(const Results& r, std::vector<Finding>& out);

}  // namespace report::findings
