#pragma once
// The symbolic engine's ordinary failures: SymError with its three kinds, the raising
// functions, the per-thread soft-division counter and the process-wide record of the last
// failure that the C interface hands out.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace sym {

class SymError : public std::exception {
public:
    enum class Kind : std::uint8_t { ZeroDivision = 0, Value = 1, NotImplemented = 2 };

    SymError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
    static SymError zero_division() { return SymError(Kind::ZeroDivision, "Symbolic division by zero"); }

    Kind kind() const { return kind_; }
    // "ZeroDivisionError", "ValueError" or "NotImplementedError".
    const char* kind_name() const;
    // The display text: the fixed zero-division text or the message.
    const std::string& text() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    Kind kind_;
    std::string message_;
};

namespace err {

// Raises e; every SymError of the engine goes through here, so that the last-failure
// record sees it at the moment it is raised.
[[noreturn]] void raise(SymError e);
[[noreturn]] void value_error(std::string message);
[[noreturn]] void not_implemented(std::string message);
[[noreturn]] void zero_division();

// Depth of nested soft-division regions on this thread: while above zero, a division by
// zero gives complex infinity instead of raising.
std::uint32_t soft();

// Raises the soft-division counter for its lifetime, also when left by an exception.
class Soft {
public:
    Soft();
    ~Soft();
    Soft(const Soft&) = delete;
    Soft& operator=(const Soft&) = delete;
};

// Starts recording raised failures in the last-failure record (once per process; later
// calls do nothing). The symbolic call does this at the start of every call.
void install_quiet_hook();

// Takes the last recorded (kind name, text) out of the record, leaving it empty.
std::optional<std::pair<std::string, std::string>> take_last();

}  // namespace err
}  // namespace sym
