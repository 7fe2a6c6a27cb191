#pragma once
// The sections of a run's report, which the run announces to every
// reporter (reporter.h) as it completes them.

namespace report {

// The sections of a run, in the order that the run completes them. A run
// that ends early leaves the later ones out; the speed test's and the noise
// check's headings come before their measurements, so that a terminal shows
// what is being measured.
enum class Section {
    Header,            // the title: the program, its version, the date
    Counter,           // the counter as the component sees it
    Granularity,       // the counter's granularity
    Clocks,            // the machine's clocks
    Consistency,       // the clocks across CPUs
    SpeedTestHeading,  // before the speed tests
    SpeedTestBox,      // the component's box, as it shows (Results::speed's box)
    SpeedTest,         // the speed tests' figures
    Periods,           // the timer periods and the counter against the reference clock
    NoiseHeading,      // before the noise check
    Noise,             // the noise check
    Context,           // the machine
};

}  // namespace report
