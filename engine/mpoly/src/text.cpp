// The text form of a QPoly: "e1,...,en:num/den" terms joined by ";".
#include <charconv>

#include "mpoly/limits.hpp"
#include "mpoly/qpoly.hpp"

namespace mpoly {

namespace {

// Decimal digits with at most one leading "+", fitting 64 bits.
bool parse_exponent(std::string_view s, std::uint64_t& v) {
    // std::from_chars takes no leading plus, so it is dropped here; a second one then fails the
    // digit test, as does a minus sign.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // A digit string above 64 bits sets ec to an error, so it is refused rather than wrapped.
    return ec == std::errc() && end == s.data() + s.size();
}

struct TextTerm {
    std::vector<std::uint64_t> exps;
    BigInt num, den;
};

// Cuts the piece at its first colon, then the exponents at commas and the coefficient at its first
// slash. For nvars = 2, "1,0:3/4" gives exps {1, 0}, num 3 and den 4, not yet reduced.
qn::Result<TextTerm> parse_term(std::size_t nvars, std::string_view piece) {
    const auto colon = piece.find(':');
    if (colon == std::string_view::npos) return qn::err("bad term");
    TextTerm t;
    const std::string_view exps = piece.substr(0, colon);
    // An empty exponent part means no exponents at all, which the count check below accepts only
    // for nvars = 0. A trailing comma leaves an empty last part, which parse_exponent refuses.
    if (!exps.empty()) {
        std::size_t start = 0;
        while (true) {
            const auto comma = exps.find(',', start);
            const auto part = exps.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
            std::uint64_t e;
            if (!parse_exponent(part, e)) return qn::err("bad exponent");
            t.exps.push_back(e);
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
    }
    if (t.exps.size() != nvars) return qn::err("wrong number of exponents");
    const std::string_view coeff = piece.substr(colon + 1);
    const auto slash = coeff.find('/');
    // Without a slash the length is npos, so substr takes the whole coefficient.
    auto num = BigInt::from_str(coeff.substr(0, slash));
    if (!num) return qn::err("bad coefficient");
    t.num = std::move(num).value();
    if (slash == std::string_view::npos) {
        t.den = BigInt(1);
    } else {
        auto den = BigInt::from_str(coeff.substr(slash + 1));
        if (!den) return qn::err("bad coefficient");
        t.den = std::move(den).value();
    }
    // from_text divides by this denominator, so zero has to stop here.
    if (t.den.is_zero()) return qn::err("zero denominator");
    return t;
}

}  // namespace

// Parses every term first, then brings them all over one common denominator: 1/2 and 1/3 get lcm 6
// and numerators 3 and 2. The first bad term ends the parse with its error.
qn::Result<QPoly> QPoly::from_text(std::size_t nvars, std::string_view text) {
    std::vector<TextTerm> terms;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto semi = text.find(';', start);
        const auto end = semi == std::string_view::npos ? text.size() : semi;
        // Empty pieces are skipped, so a trailing or doubled ";" is harmless and an empty text
        // yields no terms.
        if (end > start) {
            auto t = parse_term(nvars, text.substr(start, end - start));
            if (!t) return qn::err(t.error());
            terms.push_back(std::move(t).value());
        }
        start = end + 1;
    }
    BigInt lcm(1);
    for (const auto& t : terms) lcm = lcm.lcm(t.den);
    // Over one denominator every numerator grows by the bits of lcm / den: with many
    // unrelated denominators that is quadratic in the text, so it is bounded first.
    std::uint64_t bytes = 0;
    // Counts all the bits of lcm without subtracting those of den, so the estimate errs upward.
    for (const auto& t : terms) bytes += limb_bytes(t.num.bits() + lcm.bits() + 1);
    if (bytes > MAX_BYTES) return qn::err(too_many_bytes_message(bytes));
    std::vector<Term> scaled;
    scaled.reserve(terms.size());
    for (auto& t : terms) scaled.push_back(Term{std::move(t.exps), bigint::mul_ibig(t.num, lcm / t.den)});
    auto z = ZPoly::from_terms(nvars, std::move(scaled));
    if (!z) return qn::err(z.error());
    QPoly q;
    q.num = std::move(z).value();
    q.den = std::move(lcm);
    return normalize(std::move(q));
}

// Each coefficient is reduced against the shared denominator on its own: numerators 3 and 2 over 6
// print as 1/2 and 1/3. A polynomial without terms prints as the empty string.
std::string QPoly::to_text() const {
    std::string out;
    out.reserve(24 * num.len());
    for (std::size_t i = 0; i < num.len(); ++i) {
        if (i > 0) out += ';';
        for (std::size_t v = 0; v < num.nvars; ++v) {
            if (v > 0) out += ',';
            out += std::to_string(num.exponent(i, v));
        }
        out += ':';
        const BigInt c = num.coeffs.value(i);
        if (den.is_one()) {
            out += c.to_string();
        } else {
            const BigInt g = c.gcd(den);
            out += (c / g).to_string();
            const BigInt d = den / g;
            if (!d.is_one()) out += "/" + d.to_string();
        }
    }
    return out;
}

}  // namespace mpoly
