#pragma once
// PARI/GP (and GAP and Singular) as side-by-side peers: runs a script in a child process and
// returns what it printed. Scripts time themselves (getwalltime/getabstime in gp, Runtime()
// in GAP, rtimer in Singular), so the peer's start-up is not counted.
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace qnbench {

// Pins the bench to the CPU it runs on; the peers, its child processes, inherit that, so both
// sides of a one-thread comparison run on the same core (the cores of a virtual machine can
// differ in speed by half, from what else runs on their host).
inline void pin_to_current_cpu() {
    const int cpu = sched_getcpu();
    if (cpu < 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
}

// The CPU seconds this thread has used: our side's clock where a peer times itself by its CPU
// time (PARI/GP's getabstime), so that other work on a loaded machine counts on neither side.
inline double thread_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Everything gp printed for `script`, or nothing when gp is missing or failed. A `default(...)`
// must stand alone on its line: gp drops what follows it on the same line.
inline std::optional<std::string> gp_run(const std::string& script) {
    char path[] = "/tmp/qn_bench_gp_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return std::nullopt;
    close(fd);
    {
        std::ofstream out(path);
        out << script << "\nquit;\n";
    }
    const std::string cmd = std::string("gp -q -f < ") + path + " 2>/dev/null";
    std::optional<std::string> text;
    if (FILE* pipe = popen(cmd.c_str(), "r")) {
        std::string s;
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) s.append(buf, n);
        if (pclose(pipe) == 0 && !s.empty()) text = std::move(s);
    }
    std::remove(path);
    return text;
}

// Everything GAP printed for `script` (run with -q, ended by QUIT), or nothing when gap is
// missing or failed.
inline std::optional<std::string> gap_run(const std::string& script) {
    char path[] = "/tmp/qn_bench_gap_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return std::nullopt;
    close(fd);
    {
        std::ofstream out(path);
        out << script << "\nQUIT;\n";
    }
    const std::string cmd = std::string("gap -q ") + path + " < /dev/null 2>/dev/null";
    std::optional<std::string> text;
    if (FILE* pipe = popen(cmd.c_str(), "r")) {
        std::string s;
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) s.append(buf, n);
        if (pclose(pipe) == 0 && !s.empty()) text = std::move(s);
    }
    std::remove(path);
    return text;
}

// Everything Singular printed for `script` (run with -q, ended by quit), or nothing when
// Singular is missing or failed.
inline std::optional<std::string> singular_run(const std::string& script) {
    char path[] = "/tmp/qn_bench_singular_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return std::nullopt;
    close(fd);
    {
        std::ofstream out(path);
        out << script << "\nquit;\n";
    }
    const std::string cmd = std::string("Singular -q ") + path + " < /dev/null 2>/dev/null";
    std::optional<std::string> text;
    if (FILE* pipe = popen(cmd.c_str(), "r")) {
        std::string s;
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) s.append(buf, n);
        if (pclose(pipe) == 0 && !s.empty()) text = std::move(s);
    }
    std::remove(path);
    return text;
}

// Seconds of the best of `reps` runs of `op` (which assigns h) after `setup`, timed by
// Singular itself in microseconds, or -1 when Singular is missing or failed.
inline double singular_best_seconds(const std::string& setup, const std::string& op, int reps = 3) {
    const std::string script = "system(\"--ticks-per-sec\",1000000); " + setup +
                               " int best=-1; int k; for(k=0;k<" + std::to_string(reps) + ";k++){int t0=rtimer; " + op +
                               " int d=rtimer-t0; if(best<0 || d<best){best=d;} kill h; kill t0; kill d;} print(best);";
    const auto out = singular_run(script);
    if (!out) return -1;
    std::istringstream in(*out);
    double us = -1;
    in >> us;
    return us > 0 ? us / 1e6 : -1;
}

// The numbers gp printed, read in order into `values`; false when gp gave fewer.
template <class... T>
bool gp_read(const std::string& script, T&... values) {
    const auto text = gp_run(script);
    if (!text) return false;
    std::istringstream in(*text);
    return static_cast<bool>((in >> ... >> values));
}

}  // namespace qnbench
