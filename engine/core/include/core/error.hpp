#pragma once
// The two failure shapes shared by every component: a violated invariant unwinds with
// `qn::Panic` carrying its fixed message; a fallible engine entry returns `qn::Result<T>`,
// either its value or an error message for the user.
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace qn {

class Panic : public std::runtime_error {
public:
    explicit Panic(const std::string& message) : std::runtime_error(message) {}
};

[[noreturn]] inline void panic(const std::string& message) { throw Panic(message); }

// Checks an invariant that a caller could break; unlike assert it is never compiled out.
inline void check(bool ok, const char* message) {
    if (!ok) [[unlikely]] panic(message);
}

// The error half of a Result: a complete lower-case sentence naming the offending value.
struct Error {
    std::string message;
};

inline Error err(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Taking the value of an error is a violated invariant: it unwinds with the message.
    const T& value() const& {
        if (!ok()) panic(error());
        return std::get<0>(v_);
    }
    T& value() & {
        if (!ok()) panic(error());
        return std::get<0>(v_);
    }
    T&& value() && {
        if (!ok()) panic(error());
        return std::get<0>(std::move(v_));
    }
    const T& operator*() const& { return value(); }
    const T* operator->() const { return &value(); }

    const std::string& error() const {
        if (ok()) panic("no error in a successful result");
        return std::get<1>(v_).message;
    }

private:
    std::variant<T, Error> v_;
};

}  // namespace qn
