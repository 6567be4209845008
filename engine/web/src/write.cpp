/*
 * Builds the JSON values of replies from big integers, doubles and proof flags. Big integers
 * become decimal strings, which keeps their digits exact. A request with "wire" set to "csv" gets
 * vectors and matrices as one string, in the comma and semicolon format that read.cpp accepts,
 * instead of nested arrays.
 */
#include "web/write.hpp"

#include <cmath>

#include "core/interrupt.hpp"

namespace web {

std::vector<std::string> big(std::span<const BigInt> xs) {
    std::vector<std::string> out;
    out.reserve(xs.size());
    for (std::size_t i = 0; i < xs.size(); ++i) {
        interrupt::poll_every(i, 1023);
        out.push_back(xs[i].to_string());
    }
    return out;
}

// Anything but the exact string "csv", including an absent key or another type, selects the array
// form.
bool wire_csv(const Json& request) {
    const Json* w = request.find("wire");
    return w && w->is_string() && w->as_string() == "csv";
}

namespace {

// Appends to out without clearing it, which lets zrows build all its rows in one string.
void csv_row(std::span<const BigInt> xs, std::string& out) {
    for (std::size_t i = 0; i < xs.size(); ++i) {
        interrupt::poll_every(i, 1023);
        if (i) out += ',';
        out += xs[i].to_string();
    }
}

std::string assumed_prime(const BigInt& p) { return p.to_string() + " is prime (Baillie-PSW)"; }

}  // namespace

Json strings(std::span<const BigInt> xs) {
    Array a;
    a.reserve(xs.size());
    for (auto& s : big(xs)) a.emplace_back(std::move(s));
    return Json(std::move(a));
}

Json zvec(std::span<const BigInt> xs, const Json& request) {
    if (wire_csv(request)) {
        std::string out;
        csv_row(xs, out);
        return Json(std::move(out));
    }
    return strings(xs);
}

// entries is row-major: with cols = 3, row 1 is the three entries from index 3. The size check
// comes first because subspan requires its range to lie inside the span. Entries 1, 2, 3, 4 as two
// rows of two give "1,2;3,4" on the csv wire.
Json zrows(std::span<const BigInt> entries, std::size_t rows, std::size_t cols, const Json& request) {
    qn::check(entries.size() == rows * cols, "zrows: entry count differs from rows * cols");
    if (wire_csv(request)) {
        std::string out;
        for (std::size_t r = 0; r < rows; ++r) {
            if (r) out += ';';
            csv_row(entries.subspan(r * cols, cols), out);
        }
        return Json(std::move(out));
    }
    Array a;
    a.reserve(rows);
    for (std::size_t r = 0; r < rows; ++r) a.push_back(strings(entries.subspan(r * cols, cols)));
    return Json(std::move(a));
}

// GRH is listed in every case. The two flags work by absence: a false one adds the assumption that
// its proof would have removed.
Json assumes_with(bool roots_of_unity_proven, bool certified, std::span<const BigInt> primes) {
    Array a{Json("GRH")};
    if (!roots_of_unity_proven) a.emplace_back("the roots of unity found are all");
    if (!certified) a.emplace_back("h R is near its estimate (uncertified stopping rule)");
    for (const auto& p : primes) a.emplace_back(assumed_prime(p));
    return Json(std::move(a));
}

Json assumed_primes(std::span<const BigInt> primes) {
    Array a;
    for (const auto& p : primes) a.emplace_back(assumed_prime(p));
    return Json(std::move(a));
}


// JSON has no literal for infinity or NaN, so such a value becomes a default-constructed Json.
Json number(double d) { return std::isfinite(d) ? Json(d) : Json(); }

}  // namespace web
