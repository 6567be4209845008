#pragma once
// Helpers shared by the GoogleTest programs of every component.
#include <string>

#include "core/error.hpp"

namespace qn_testing {

// The message of the qn::Panic that f() unwinds with, or "no failure".
inline std::string panic_message(auto&& f) {
    try {
        f();
    } catch (const qn::Panic& p) {
        return p.what();
    }
    return "no failure";
}

}  // namespace qn_testing
