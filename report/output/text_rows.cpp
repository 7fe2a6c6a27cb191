#include "report/output/text_rows.h"

#include <cmath>
#include <string>

namespace report::text {

std::string CpuList(const std::vector<int>& cpus)
{
    std::string text;
    for (int cpu : cpus) text += (text.empty() ? "" : " ") + std::to_string(cpu);
    return text;
}

std::string CpuRanges(const std::vector<int>& cpus)
{
    std::string text;
    for (std::size_t i = 0; i < cpus.size();) {
        std::size_t last = i;
        while (last + 1 < cpus.size() && cpus[last + 1] == cpus[last] + 1) ++last;
        text += (text.empty() ? "" : ", ") + std::to_string(cpus[i]);
        if (last != i) text += "-" + std::to_string(cpus[last]);
        i = last + 1;
    }
    return (cpus.size() == 1 ? "CPU " : "CPUs ") + text;
}

std::string Basis(const Distribution& d, const char* what)
{
    std::string text = Printf(", %llu %s", static_cast<unsigned long long>(d.count), what);
    bool first = true;
    for (const Figure& figure : d.figures) {
        if (figure.value) continue;
        text += Printf(first ? "; %s needs %llu" : ", %s %llu", figure.statistic->label,
                       static_cast<unsigned long long>(figure.needs));
        first = false;
    }
    return text;
}

std::string NsText(double ns)
{
    return DurationInWords(Duration::FromNs(ns));
}

std::string Ms(Duration d)
{
    const double ms = d.InMs();
    return Printf("%+.3f", std::abs(ms) < 0.0005 ? 0.0 : ms);
}

std::string LatenessSummary(const Distribution& lateness)
{
    return FigureList(lateness, Ms) + " ms" + Basis(lateness, "periods");
}

}  // namespace report::text
