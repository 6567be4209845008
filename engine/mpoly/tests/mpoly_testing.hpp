#pragma once
// Helpers of the polynomial tests: polynomials from the text form, fixture lines split into
// fields, random polynomials with a fixed seed, a scoped environment variable, and a
// schoolbook product over exponent vectors as an independent reference.
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bigint/xorshift.hpp"
#include "mpoly/qpoly.hpp"
#include "mpoly/zpoly.hpp"

namespace mpoly_testing {

using mpoly::QPoly;
using mpoly::ZPoly;

// Sets an environment variable (or unsets it, for a null value) for the life of the object.
class Env {
public:
    Env(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~Env() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

inline QPoly q(std::size_t nvars, const std::string& text) { return QPoly::from_text(nvars, text).value(); }
inline QPoly qp(std::size_t nvars, std::uint64_t p, const std::string& text) {
    return QPoly::modp(q(nvars, text).num, p);
}
// An integer polynomial from the text form (no denominators).
inline ZPoly z(std::size_t nvars, const std::string& text) { return q(nvars, text).num; }

// The fields of one fixture line, split at `sep` (empty fields kept).
inline std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const auto at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + 1;
    }
}

inline BigInt pow2(std::uint64_t k) { return BigInt(1) << k; }

using Dict = std::map<std::vector<std::uint64_t>, BigInt>;

inline Dict dict(const ZPoly& p) {
    Dict d;
    for (std::size_t i = 0; i < p.len(); ++i) d[mpoly::unpack(p.exps[i], p.nvars, p.bits)] = p.coeffs.value(i);
    return d;
}

inline Dict schoolbook(const ZPoly& a, const ZPoly& b) {
    Dict d;
    for (const auto& [ea, ca] : dict(a))
        for (const auto& [eb, cb] : dict(b)) {
            std::vector<std::uint64_t> e(ea.size());
            for (std::size_t i = 0; i < e.size(); ++i) e[i] = ea[i] + eb[i];
            d[e] += ca * cb;
        }
    for (auto it = d.begin(); it != d.end();) it = it->second.is_zero() ? d.erase(it) : std::next(it);
    return d;
}

// A random integer of up to `bits` bits, of random sign.
inline BigInt random_int(nmod::Xorshift& rng, std::uint64_t bits) {
    BigInt c(0);
    for (std::uint64_t b = 0; b < bits; b += 32) c = (c << 32) + BigInt(rng() & 0xffffffffu);
    c = c >> ((bits + 31) / 32 * 32 - bits);
    return rng() & 1 ? -c : c;
}

// `terms` random terms, exponents below `deg`, coefficients of up to `bits` bits (signed).
inline ZPoly random(nmod::Xorshift& rng, std::size_t nvars, std::size_t terms, std::uint64_t deg,
                    std::uint64_t bits) {
    std::vector<mpoly::Term> t;
    for (std::size_t i = 0; i < terms; ++i) {
        std::vector<std::uint64_t> e(nvars);
        for (auto& x : e) x = rng() % deg;
        t.push_back({e, random_int(rng, bits)});
    }
    return ZPoly::from_terms(nvars, std::move(t)).value();
}

}  // namespace mpoly_testing
