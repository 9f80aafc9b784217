#pragma once
// The outcome of a fallible operation: a value, or one static message text. Nothing in the DSP
// library or the engine throws; callers test the result and pass the text on unchanged.

#include <optional>
#include <utility>

namespace dsp {

// A failure carrying a message with static storage duration (never freed, never formatted).
struct Error {
    const char* message;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Error error) : error_(error.message) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    // The message of a failure; nullptr on success.
    const char* error() const { return error_; }

    T& value() & { return *value_; }
    const T& value() const& { return *value_; }
    T&& value() && { return std::move(*value_); }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }

private:
    std::optional<T> value_;
    const char* error_ = nullptr;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(error.message) {}

    bool ok() const { return error_ == nullptr; }
    explicit operator bool() const { return ok(); }
    const char* error() const { return error_; }

private:
    const char* error_ = nullptr;
};

using Status = Result<void>;

}  // namespace dsp
