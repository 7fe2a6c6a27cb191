#pragma once
// Linux's counters of what the CPUs served, read from the text of
// /proc/stat, /proc/interrupts and /proc/softirqs: for all CPUs together
// and for the CPUs that a measurement ran on. Pure text in, figures out,
// so that tests give them fixed texts.

#include <string_view>
#include <vector>

#include "report/os/readings.h"

namespace report {

// /proc/stat: the steal time of all CPUs ("cpu" line) and of `cpus` (their
// "cpuN" lines), from clock ticks at `ticksPerSecond`, and the interrupts
// and soft interrupts of all CPUs ("intr", "softirq").
void ReadProcStat(std::string_view text, const std::vector<int>& cpus, long ticksPerSecond, SystemCounters& out);

// /proc/interrupts or /proc/softirqs: a header that names a column per
// online CPU ("CPU0 CPU1 ..."), then a line per source ("LOC: 12 34 ...
// Local timer interrupts"). The sum over every source of the columns of
// `cpus`; lines without a column per CPU (ERR, MIS) are totals, not
// counted; none when the header names none of `cpus`.
std::optional<std::int64_t> SumOfCpuColumns(std::string_view text, const std::vector<int>& cpus);

// The same texts, source by source for one CPU: each line's name, with
// the description that /proc/interrupts gives after the counts ("LOC: Local
// timer interrupts", "TIMER" in /proc/softirqs), and that CPU's count;
// empty when the header does not name the CPU.
std::vector<NamedCount> CpuColumnByName(std::string_view text, int cpu);

}  // namespace report
