#pragma once
// The noise check's findings: what took the busy CPUs' time, each with its
// remedy. Part of FindingsOf.

#include <string>
#include <vector>

#include "report/figures/results.h"
#include "report/judge/finding.h"

namespace report {

void NoiseFindings(const Results& r, std::vector<Finding>& out);

// The causes of lost time that the system did not count for a CPU, in
// words ("other tasks (programs or the system) or a hypervisor's steal"),
// which none of the counts can rule out; empty where every one is counted.
std::string UncountedCauses(const NoiseCauses& causes);

}  // namespace report
