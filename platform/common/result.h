#pragma once
// A value, or the reason it could not be had: the reason travels with the result, so a trace names the cause
// instead of an errno that nobody set.

#include <QString>

#include <cstring>
#include <utility>
#include <variant>

namespace platform {

// Why an operation failed, in the words a trace gives: "not a regular file", or the system's text of an errno.
struct Failure {
    QString reason;

    static Failure ofError(int error) { return {QString::fromLocal8Bit(std::strerror(error))}; }
};

template <typename Value> class [[nodiscard]] Result {
public:
    Result(Value value)
        : outcome_(std::move(value))
    {
    }
    Result(Failure failure)
        : outcome_(std::move(failure))
    {
    }

    bool hasValue() const { return std::holds_alternative<Value>(outcome_); }
    explicit operator bool() const { return hasValue(); }
    const Value& operator*() const { return std::get<Value>(outcome_); }
    const Value* operator->() const { return &std::get<Value>(outcome_); }
    // Only for a result without value.
    const QString& failureReason() const { return std::get<Failure>(outcome_).reason; }

private:
    std::variant<Value, Failure> outcome_;
};

}  // namespace platform
