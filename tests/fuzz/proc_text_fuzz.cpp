// The readers of /proc's counters: /proc/stat, /proc/interrupts and
// /proc/softirqs as the kernel (or whatever is mounted over them) gives
// them.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "report/os/proc_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    report::SystemCounters counters;
    report::ReadProcStat(text, {0, 1, 63}, 100, counters);
    (void)report::SumOfCpuColumns(text, {0, 1, 63});
    (void)report::CpuColumnByName(text, 1);
    return 0;
}
