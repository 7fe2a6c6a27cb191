#pragma once
// The noise check's findings: what took the busy CPUs' time, each with its
// remedy. Part of FindingsOf.

#include <vector>

#include "report/findings.h"

namespace report {

void NoiseFindings(const Results& r, std::vector<Finding>& out);

}  // namespace report
