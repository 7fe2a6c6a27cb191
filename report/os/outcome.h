#pragma once
// What failed, said one way from the system seam to the exit status: a
// value or a Failure, which says why, and, once a caller has named them,
// the step that failed and the exit status that it implies.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace report {

struct Failure {
    explicit Failure(std::string why, std::string what = {}, int exitStatus = 0)
        : reason(std::move(why)), step(std::move(what)), status(exitStatus)
    {}

    // Why ("Operation not permitted (it needs CAP_SYS_NICE ...)").
    std::string reason;
    // What failed, as the line that says so begins ("--mlock was
    // refused"); empty until a caller names it.
    std::string step;
    // The exit status that the failure implies; 0 until a caller decides.
    int status = 0;

    // The failure as the step that the caller names, with its status.
    Failure In(std::string what, int exitStatus) const { return Failure(reason, std::move(what), exitStatus); }
    // "--mlock was refused: the run needs ...", or the reason alone.
    std::string Line() const { return step.empty() ? reason : step + ": " + reason; }
};

// A value of T, or the Failure in its place.
template <typename T = void>
class [[nodiscard]] Outcome {
public:
    Outcome(T value) : mValue(std::move(value)) {}  // NOLINT(google-explicit-constructor): a value is an outcome
    Outcome(Failure failure) : mValue(std::move(failure)) {}  // NOLINT(google-explicit-constructor)
    explicit operator bool() const { return std::holds_alternative<T>(mValue); }
    const T& operator*() const { return std::get<T>(mValue); }
    T& operator*() { return std::get<T>(mValue); }
    const T* operator->() const { return &std::get<T>(mValue); }
    T* operator->() { return &std::get<T>(mValue); }
    const Failure& Failed() const { return std::get<Failure>(mValue); }

private:
    std::variant<T, Failure> mValue;
};

// Done, or the Failure that kept it from being done.
template <>
class [[nodiscard]] Outcome<void> {
public:
    Outcome() = default;
    Outcome(Failure failure) : mFailure(std::move(failure)) {}  // NOLINT(google-explicit-constructor)
    explicit operator bool() const { return !mFailure.has_value(); }
    const Failure& Failed() const { return *mFailure; }

private:
    std::optional<Failure> mFailure;
};

}  // namespace report
