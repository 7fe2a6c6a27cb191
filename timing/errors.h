#pragma once
// The two errors that the timing component raises. They travel to the caller
// unchanged; only a toolkit adapter's event boundary catches them.

#include <stdexcept>
#include <string>

namespace timercheck::timing {

// Raised by checked integer and fixed-point arithmetic whose exact result does
// not fit its type.
class OverflowError : public std::overflow_error {
public:
    OverflowError() : std::overflow_error("overflow") {}
};

// Raised after a floating-point operation whose result is an invalid
// operation, a division by zero or an overflow. Underflow and inexact results
// pass.
class FloatingPointError : public std::runtime_error {
public:
    enum class Kind { InvalidOperation, DivisionByZero, Overflow };

    explicit FloatingPointError(Kind kind) : std::runtime_error(Describe(kind)), mKind(kind) {}

    Kind kind() const noexcept { return mKind; }

private:
    static std::string Describe(Kind kind)
    {
        switch (kind) {
        case Kind::InvalidOperation: return "floating-point error: invalid operation";
        case Kind::DivisionByZero: return "floating-point error: division by zero";
        case Kind::Overflow: break;
        }
        return "floating-point error: overflow";
    }

    Kind mKind;
};

}  // namespace timercheck::timing
