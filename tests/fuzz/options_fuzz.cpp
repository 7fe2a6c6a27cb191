// The options from the command line (or /etc/default/timercheck-report):
// each value reader on the whole input, and the whole command line, the
// input split at its NULs into arguments, against the fake system.

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "report/fake_os.h"
#include "report/options/options.h"
#include "report/run/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)report::ParseThreshold(text);
    (void)report::ParseDuration(text);
    (void)report::ParseInterval(text);
    (void)report::ParseNoiseThreshold(text);
    (void)report::FormatNamed(text);
    if (report::OutputFormatAccepted(text)) {
        const report::OutputFile file = report::ParseOutput(text, report::Format::Text);
        (void)report::OutputsAccepted({file});
    }
    std::vector<std::string> arguments{"timercheck-report"};
    std::string current;
    for (const char c : text) {
        if (c == '\0') {
            arguments.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    arguments.push_back(current);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    report_test::FakeOs system;
    report::Options options;
    (void)report::run::ReadCommandLine(system, static_cast<int>(arguments.size()), argv.data(), options);
    std::cout.clear();
    std::cerr.clear();
    return 0;
}
