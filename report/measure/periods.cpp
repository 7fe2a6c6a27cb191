/*
 * Bucket bounds, a plausibility test and the bookkeeping of one run's periods. The bounds
 * initialise latenessBuckets in each Periods, so threads count against the same ones.
 * PlausibleMove asks MovedPlausibly first and builds its text only on a refusal. Fail records a
 * lost period in one Periods, and Merge folds one Periods into another.
 */
#include "report/measure/periods.h"

// The periods' figures: the metrics' bucket bounds, the words for readings
// that the independent clock contradicts, and the merge of threads'
// periods. The loop that measures them is measure.cpp's.

#include <string>
#include <utility>
#include <vector>

#include "report/stats/quantities.h"

namespace report {

std::vector<std::int64_t> LatenessBucketBoundsNs()
{
    // The R20 preferred numbers: each bound about 12 % above the one
    // before, so that Prometheus' histogram_quantile, which interpolates
    // inside a bucket, lands within a few per cent of the exact quantile.
    constexpr std::int64_t kSteps[] = {1000, 1120, 1250, 1400, 1600, 1800, 2000, 2240, 2500, 2800,
                                       3150, 3550, 4000, 4500, 5000, 5600, 6300, 7100, 8000, 9000};
    std::vector<std::int64_t> bounds;
    for (std::int64_t decade = 1; decade <= 100'000; decade *= 10) {
        for (const std::int64_t step : kSteps) bounds.push_back(step * decade);
    }
    // The last decade ends at 9000 * 100'000 ns, 900 ms, so 1 s is added apart: 6 * 20 + 1 = 121
    // ascending bounds.
    bounds.push_back(1'000'000'000);
    return bounds;
}

bool MovedPlausibly(double counterLowNs, double counterHighNs, std::int64_t independentNs, std::int64_t slackNs)
{
    // The bound widens the range at both ends, inclusively: with 990 to 1010 and a bound of 100,
    // 890 to 1110 passes.
    const auto bound = static_cast<double>(PlausibleDisagreementNs(independentNs, slackNs));
    const auto other = static_cast<double>(independentNs);
    return other >= counterLowNs - bound && other <= counterHighNs + bound;
}

Outcome<> PlausibleMove(double counterLowNs, double counterHighNs, std::int64_t independentNs,
                        const char* independentName, std::int64_t slackNs)
{
    if (MovedPlausibly(counterLowNs, counterHighNs, independentNs, slackNs)) return {};
    const auto other = static_cast<double>(independentNs);
    // Names the end of the range nearer to the other clock, so the text gives the smallest
    // disagreement.
    const double moved = other < counterLowNs ? counterLowNs : counterHighNs;
    return Failure("the counter moved " + DurationInWords(Duration::FromNs(moved)) + " against " + independentName
                   + "'s " + DurationInWords(Duration::FromNs(other)));
}

// `other` must be a different object, since insert may not take a range from the vector it grows.
// intervalNs, error and cpuSeconds keep this object's values.
void Periods::Merge(const Periods& other)
{
    requested += other.requested;
    deviationNs.Merge(other.deviationNs);
    latenessNs.Merge(other.latenessNs);
    latenessBuckets.Merge(other.latenessBuckets);
    timeline.Merge(other.timeline);
    deviationMs.insert(deviationMs.end(), other.deviationMs.begin(), other.deviationMs.end());
    latenessMs.insert(latenessMs.end(), other.latenessMs.begin(), other.latenessMs.end());
    failed += other.failed;
    // `failed` counts on past the cap, so it can exceed failures.size(); threads merged earlier
    // take the places.
    for (const auto& failure : other.failures) {
        if (failures.size() < kKeptFailures) failures.push_back(failure);
    }
    failedResets += other.failedResets;
    implausible += other.implausible;
    if (independentClock.empty()) independentClock = other.independentClock;
    overruns += other.overruns;
    // 0 means none, so a plain minimum would lose a real overrun: 0 with 7 gives 7, 7 with 3 gives
    // 3.
    if (other.firstOverrun != 0 && (firstOverrun == 0 || other.firstOverrun < firstOverrun)) {
        firstOverrun = other.firstOverrun;
    }
    stopped += other.stopped;
    stoppedNs += other.stoppedNs;
    suspendedNs += other.suspendedNs;
    held += other.held;
    heldNs += other.heldNs;
    if (heldBy.empty()) heldBy = other.heldBy;
    samplesLeftOut += other.samplesLeftOut;
    partial = partial || other.partial;
    // Stays empty only if neither side counted; none with 5 gives 5.
    if (other.preemptions) preemptions = preemptions.value_or(0) + *other.preemptions;
    if (other.runQueueNs) runQueueNs = runQueueNs.value_or(0) + *other.runQueueNs;
    if (other.voluntarySwitches) voluntarySwitches = voluntarySwitches.value_or(0) + *other.voluntarySwitches;
    worst.Merge(other.worst);
    sample.Merge(other.sample);
}

void Periods::Fail(std::int64_t period, std::string reason)
{
    ++failed;
    if (failures.size() < kKeptFailures) failures.push_back({period, std::move(reason)});
}

}  // namespace report
