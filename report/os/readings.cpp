#include "report/os/readings.h"

#include <algorithm>

namespace report {

bool SystemInfo::HasGovernor(std::string_view name) const
{
    std::string_view rest = governor;
    while (!rest.empty()) {
        const std::size_t end = rest.find(", ");
        if (rest.substr(0, end) == name) return true;
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    }
    return false;
}

std::string MergedGovernors(const std::vector<std::string>& perCpu)
{
    std::vector<std::string> seen;
    std::string merged;
    for (const std::string& governor : perCpu) {
        if (governor.empty() || std::find(seen.begin(), seen.end(), governor) != seen.end()) continue;
        seen.push_back(governor);
        merged += (merged.empty() ? "" : ", ") + governor;
    }
    return merged;
}

std::vector<IdleState> MergedIdleStates(const std::vector<std::vector<IdleState>>& perCpu)
{
    std::vector<IdleState> merged;
    for (const std::vector<IdleState>& states : perCpu) {
        for (const IdleState& state : states) {
            const auto same = std::find_if(merged.begin(), merged.end(),
                                           [&state](const IdleState& m) { return m.name == state.name; });
            if (same == merged.end()) {
                merged.push_back(state);
                continue;
            }
            same->exitLatencyUs = std::max(same->exitLatencyUs, state.exitLatencyUs);
            same->disabled = same->disabled && state.disabled;
        }
    }
    return merged;
}

}  // namespace report
