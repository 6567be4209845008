// The class groups of engine/nf/tests/data/nf_bnf.txt and nf_bnf_random.txt that the tests
// leave out, the fields of discriminant beyond 10^22 (seconds to a minute each: quadratic
// fields with regulators near 10^13, fields of degree 7 and 8 with discriminants near 10^45):
// each answer checked against PARI/GP's line (discriminant, signature, w, h, the group, the
// regulator to 15 digits) and timed. With --pari, PARI/GP's bnfinit on the same field in the
// same run (one thread, getabstime), which takes minutes for the larger quadratic fields. The
// exit status is 1 when an answer differs.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gp_peer.hpp"
#include "nf/requests.hpp"

namespace {

const std::string DIR = QN_BENCH_DIR;

struct Line {
    std::vector<BigInt> f;
    std::vector<std::string> after;   // disc r1 r2 w h k c1 .. ck R
};

std::vector<Line> large_fields() {
    std::vector<Line> out;
    for (const char* file : {"nf_bnf.txt", "nf_bnf_random.txt"}) {
        std::ifstream in(DIR + "/../engine/nf/tests/data/" + file);
        for (std::string text; std::getline(in, text);) {
            std::istringstream s(text);
            std::string tag, w;
            std::size_t n = 0;
            if (!(s >> tag >> n) || tag != "b") continue;
            Line l;
            for (std::size_t i = 0; i <= n && s >> w; ++i) l.f.push_back(BigInt::from_str(w).value());
            s >> w;   // ":"
            while (s >> w) l.after.push_back(w);
            if (l.after.size() >= 7 && BigInt::from_str(l.after[0]).value().abs() > BigInt(10).pow(22))
                out.push_back(std::move(l));
        }
    }
    return out;
}

std::string gp_poly(const std::vector<BigInt>& f) {
    std::string s = "Polrev([";
    for (std::size_t i = 0; i < f.size(); ++i) s += (i ? "," : "") + f[i].to_string();
    return s + "])";
}

// Where our answer differs from PARI's line, the first difference; empty when it agrees.
std::string compare(const nf::requests::BnfData& b, const Line& l) {
    const auto& a = l.after;
    if (b.disc.to_string() != a[0]) return "disc " + b.disc.to_string();
    if (std::to_string(b.r1) != a[1] || std::to_string(b.r2) != a[2]) return "signature";
    if (std::to_string(b.w) != a[3]) return "w " + std::to_string(b.w);
    if (b.h.to_string() != a[4]) return "h " + b.h.to_string();
    const std::size_t k = std::stoul(a[5]);
    std::vector<BigInt> cyc = b.cyc;
    std::sort(cyc.begin(), cyc.end(), [](const BigInt& x, const BigInt& y) { return x > y; });
    if (cyc.size() != k) return "cyc";
    for (std::size_t i = 0; i < k; ++i)
        if (cyc[i].to_string() != a[6 + i]) return "cyc";
    const double R = std::stod(a[6 + k]);
    if (b.r1 + b.r2 > 1 && !(std::abs(std::stod(b.regulator) - R) <= 6e-15 * R)) return "regulator " + b.regulator;
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    const bool pari = argc > 1 && std::strcmp(argv[1], "--pari") == 0;
    qnbench::pin_to_current_cpu();
    int failures = 0;
    std::printf("%-12s %-9s %10s %10s %7s  %s\n", "degree/disc", "h", "ours ms", "pari ms", "ratio", "check");
    for (const Line& l : large_fields()) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto b = nf::requests::bnf({l.f});
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        const std::string diff = b.ok() ? compare(*b, l) : b.error();
        failures += diff.empty() ? 0 : 1;
        double peer = -1;
        if (pari) {
            const std::string script = "default(nbthreads, 1)\ndefault(parisize, 2*10^9)\nf = " + gp_poly(l.f) +
                                       ";\nt = getabstime(); bnfinit(f); print(getabstime() - t);";
            qnbench::gp_read(script, peer);
        }
        char label[64];
        std::snprintf(label, sizeof label, "%zu/%zu", l.f.size() - 1, l.after[0].size() - (l.after[0][0] == '-' ? 1 : 0));
        std::printf("%-12s %-9s %10.0f %10.0f %7.2f  %s\n", label, l.after[4].c_str(), ms, peer, peer > 0 ? ms / peer : 0.0,
                    diff.empty() ? "ok" : diff.c_str());
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
