#pragma once
// Errors as values: a Result holds either a value or an error text.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tolvex {

struct Error {
    std::string message;
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : data_(std::move(value)) {}
    Result(Error error) : data_(std::move(error)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }

    const std::string& error() const { return std::get<1>(data_).message; }
    T valueOr(T fallback) const { return ok() ? value() : std::move(fallback); }

    // Chains an operation that itself returns a Result, passing errors through.
    template <typename F>
    auto andThen(F&& f) const -> decltype(f(std::declval<const T&>())) {
        if (!ok()) return Error{error()};
        return f(value());
    }
    // Replaces an error by the value the function makes of it.
    template <typename F>
    Result<T> orElse(F&& f) const {
        if (ok()) return *this;
        return f(error());
    }

private:
    std::variant<T, Error> data_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error.message)) {}
    static Result success() { return {}; }

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return *error_; }

private:
    std::optional<std::string> error_;
};

using Status = Result<void>;

}  // namespace tolvex
