// a_p lists of 37a1 ([0, 0, 1, -1, 0]) for all primes up to 10^7 (or $AP_BENCH_N): ours at
// one thread and with every thread, against PARI/GP in the same run, one thread:
//   forprime(p = 2, N, ellap(E, p))   and   ellan(E, N).
// PARI's times are its own wall clock around the loop (getwalltime), so gp's start-up is
// not counted. The closing table prints our time over each peer's and our speed-up.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "ap/ap.hpp"
#include "core/parallel.hpp"
#include "gp_peer.hpp"
#include "ratio_reporter.hpp"

namespace {

std::uint64_t bound() {
    const char* s = std::getenv("AP_BENCH_N");
    return s ? std::strtoull(s, nullptr, 10) : 10'000'000;
}

const ap::EllipticCurve& e37a1() {
    static const ap::EllipticCurve E = ap::EllipticCurve::create({0, 0, 1, -1, 0}).value();
    return E;
}

// CPU seconds of the whole process, every thread included.
double process_cpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

std::map<int, double> CPU_SECONDS;   // by thread count, for the efficiency line

void ours(benchmark::State& st, int threads) {
    std::size_t primes = 0;
    for (auto _ : st) {
        const double c0 = process_cpu();
        const auto t0 = std::chrono::steady_clock::now();
        const auto list = qn::run_in_pool(threads, [] { return ap::aplist(e37a1(), bound()).value(); });
        st.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        CPU_SECONDS[threads] = process_cpu() - c0;
        primes = list.size();
    }
    st.counters["primes"] = static_cast<double>(primes);
    st.counters["threads"] = threads;
    st.counters["cpu_s"] = CPU_SECONDS[threads];
}

// Runs one timed gp command on one thread and returns its wall time in seconds (< 0 when
// gp is missing or failed).
double run_gp(const std::string& timed) {
    double ms = -1;
    const bool ok = qnbench::gp_read("default(nbthreads, 1)\ndefault(parisizemax, 4*10^9)\n"
                                     "E = ellinit([0, 0, 1, -1, 0]); N = " + std::to_string(bound()) + ";\n"
                                     "t = getwalltime(); " + std::string(timed) + "; print(getwalltime() - t);",
                                     ms);
    return ok && ms >= 0 ? ms / 1000.0 : -1;
}

void pari(benchmark::State& st, const char* timed) {
    for (auto _ : st) {
        const double s = run_gp(timed);
        if (s < 0) {
            st.SkipWithError("gp not available");
            break;
        }
        st.SetIterationTime(s);
    }
}

// The ratio table of RatioReporter (ours over PARI's forprime/ellap), then our time over
// ellan's and our speed-up from one thread to all.
double load_average() {
    double l[1] = {0};
    return getloadavg(l, 1) == 1 ? l[0] : -1;
}

class ApReporter : public qnbench::RatioReporter {
public:
    ApReporter() : RatioReporter("ap", "pari_ellap") {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations != 0 && !r.error_occurred)
                t_[r.benchmark_name()] = r.GetAdjustedRealTime();
        RatioReporter::ReportRuns(runs);
    }
    void Finalize() override {
        RatioReporter::Finalize();
        // Run names carry suffixes such as "/iterations:1/manual_time".
        auto get = [&](const std::string& prefix) {
            for (const auto& [name, t] : t_)
                if (name.rfind(prefix + "/", 0) == 0) return t;
            return -1.0;
        };
        const double one = get("ap/aplist/threads:1"), all = get("ap/aplist/threads:all");
        const double ellap = get("pari_ellap/aplist/threads:1"), ellan = get("pari_ellan/aplist/threads:1");
        std::printf("\nN = %llu, %d threads available\n", static_cast<unsigned long long>(bound()),
                    qn::max_concurrency());
        if (one > 0 && ellap > 0) std::printf("PARI forprime/ellap over ours, 1 thread:   %6.2fx\n", ellap / one);
        if (one > 0 && ellan > 0) std::printf("PARI ellan over ours, 1 thread:            %6.2fx\n", ellan / one);
        if (all > 0 && ellap > 0) std::printf("PARI forprime/ellap over ours, all threads: %6.2fx\n", ellap / all);
        if (one > 0 && all > 0) std::printf("our speed-up, all threads over 1:          %6.2fx\n", one / all);
        // On a shared machine the wall-clock speed-up is capped by the idle cores; the CPU
        // time shows how much work the threads add (1.00 = none).
        const int threads = qn::max_concurrency();
        if (CPU_SECONDS.count(1) && CPU_SECONDS.count(threads) && CPU_SECONDS[1] > 0)
            std::printf("CPU time, all threads over 1:              %6.2fx (load average %.1f)\n",
                        CPU_SECONDS[threads] / CPU_SECONDS[1], load_average());
    }

private:
    std::map<std::string, double> t_;
};

}  // namespace

int main(int argc, char** argv) {
    const int all = qn::max_concurrency();
    benchmark::RegisterBenchmark("ap/aplist/threads:1", ours, 1)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("ap/aplist/threads:all", ours, all)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("pari_ellap/aplist/threads:1", pari, "forprime(p = 2, N, ellap(E, p))")
        ->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("pari_ellan/aplist/threads:1", pari, "v = ellan(E, N)")
        ->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    ApReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
