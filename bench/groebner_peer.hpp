#pragma once
// What the Groebner benches share: the systems of the committed fixture, the generators in
// Singular's syntax, and one timed Singular run, whose script times the command itself
// (rtimer), so that Singular's start-up and the parsing of the input are not counted.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../engine/mpoly/tests/groebner_fixture.hpp"

namespace groebner_peer {

inline const std::string ROOT = std::string(QN_BENCH_DIR) + "/..";

// A system of groebner_systems.txt, or of a case of groebner_lex.txt.
inline const groebner_fixture::System& system_named(const std::string& name) {
    static const auto all = [] {
        auto systems = groebner_fixture::systems(ROOT);
        for (const auto& c : groebner_fixture::lex_cases(ROOT)) systems.emplace(c.system.name, c.system);
        return systems;
    }();
    return all.at(name);
}

inline std::vector<mpoly::QPoly> rational_gens(const groebner_fixture::System& s) {
    std::vector<mpoly::QPoly> out;
    for (const auto& g : s.gens) out.push_back(mpoly::QPoly::from_text(s.nvars, g).value());
    return out;
}

// The generators in Singular's syntax over the variables x(1..n).
inline std::string singular_ideal(const groebner_fixture::System& s) {
    std::string out;
    for (std::size_t g = 0; g < s.gens.size(); ++g) {
        if (g) out += ",\n";
        const auto q = mpoly::QPoly::from_text(s.nvars, s.gens[g]).value();
        if (q.num.is_zero()) out += "0";
        for (std::size_t t = 0; t < q.num.len(); ++t) {
            if (t) out += "+";
            out += "(" + q.num.coeffs.value(t).to_string() + ")";
            for (std::size_t v = 0; v < s.nvars; ++v)
                if (const auto e = q.num.exponent(t, v)) out += "*x(" + std::to_string(v + 1) + ")^" + std::to_string(e);
        }
    }
    return out;
}

// Runs Singular on the system: `ring` is the ring declaration's characteristic and order
// ("0", "dp"), `setup` lines run before the clock starts, `timed` the lines it times (they
// must leave the basis in G), `reps` times in a row. Its clock counts microseconds.
// (milliseconds per repetition, number of elements of G), or nothing when Singular is missing
// or failed.
inline std::optional<std::pair<double, std::size_t>> singular(const std::string& name, const std::string& ring,
                                                              const std::string& setup, const std::string& timed,
                                                              int reps = 1) {
    const auto& s = system_named(name);
    char path[] = "/tmp/qn_bench_singular_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return std::nullopt;
    close(fd);
    {
        std::ofstream out(path);
        out << "LIB \"modstd.lib\";\nring r = " << ring << ";\n"
            << "ideal I = " << singular_ideal(s) << ";\n"
            << "option(redSB);\noption(noredefine);\nsystem(\"--ticks-per-sec\", 1000000);\nint rep;\n"
            << setup << "int t = rtimer;\nfor (rep = 1; rep <= " << reps << "; rep++) {\n" << timed
            << "\n}\nint e = rtimer - t;\n"
            << "print(e);\nprint(size(G));\nquit;\n";
    }
    const std::string cmd = std::string("Singular -q ") + path + " 2>/dev/null";
    std::optional<std::pair<double, std::size_t>> got;
    if (FILE* pipe = popen(cmd.c_str(), "r")) {
        std::string text;
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) text.append(buf, n);
        std::istringstream in(text);
        std::size_t size = 0;
        double us = 0;
        if (pclose(pipe) == 0 && (in >> us >> size)) got = std::make_pair(us / 1000.0 / reps, size);
    }
    std::remove(path);
    return got;
}

// The benchmark body of a Singular run: its own time as the iteration time.
inline void bm_singular(benchmark::State& state, std::string name, std::string ring, std::string setup,
                        std::string timed, int reps) {
    std::size_t size = 0;
    for (auto _ : state) {
        const auto got = singular(name, ring, setup, timed, reps);
        if (!got) {
            state.SkipWithError("Singular did not run");
            return;
        }
        state.SetIterationTime(got->first / 1000.0);
        size = got->second;
    }
    state.counters["elements"] = static_cast<double>(size);
}

// Registers a Singular run on the system `name` as "<label>/<shown>" (shown defaults to the
// system's name) in manual time: the mean of `reps` runs in a row.
inline void register_singular(const std::string& label, const std::string& name, const std::string& ring,
                              const std::string& setup, const std::string& timed, const std::string& shown = "",
                              int reps = 1) {
    benchmark::RegisterBenchmark((label + "/" + (shown.empty() ? name : shown)).c_str(), bm_singular, name, ring,
                                 setup, timed, reps)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseManualTime();
}

}  // namespace groebner_peer
