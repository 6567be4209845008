#pragma once
// A console reporter that also prints, after the run, the ratio of each pair of benchmarks
// named "<ours>/<case>" and "<peer>/<case>": ours over the peer's time, so 1.10 means 10% slower.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace qnbench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter(std::string ours, std::string peer) : ours_(std::move(ours)), peers_{std::move(peer)} {}
    RatioReporter(std::string ours, std::vector<std::string> peers) : ours_(std::move(ours)), peers_(std::move(peers)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions, the median of each case stands for it, or its best where the
        // bench computes a "min" statistic (to pair with a peer that reports its best call).
        for (const auto& r : runs) {
            // A refused case has no time (its aggregates are zeros): no ratio.
            if (r.error_occurred) {
                refused_.insert(plain(r.run_name.str()));
                continue;
            }
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                single_[plain(r.run_name.str())] = r.GetAdjustedRealTime();
            else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                median_[plain(r.run_name.str())] = r.GetAdjustedRealTime();
            else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "min")
                min_[plain(r.run_name.str())] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::map<std::string, double> times = single_;
        for (const auto& [name, t] : median_) times[name] = t;
        for (const auto& [name, t] : min_) times[name] = t;
        for (const auto& peer_ : peers_) {
            std::printf("\n%-40s %14s\n", ("ratio " + ours_ + " / " + peer_).c_str(), "ratio");
            for (const auto& name : refused_)
                if (name.rfind(ours_ + "/", 0) == 0) std::printf("%-40s %14s\n", name.c_str() + ours_.size() + 1, "refused");
            for (const auto& [name, t] : times) {
                if (name.rfind(ours_ + "/", 0) != 0) continue;
                const std::string rest = name.substr(ours_.size());
                auto peer = times.find(peer_ + rest);
                if (peer == times.end() || peer->second <= 0) continue;
                std::printf("%-40s %14.3f\n", rest.c_str() + 1, t / peer->second);
            }
        }
    }

private:
    // The name without the suffixes of the run's settings ("/iterations:1/repeats:5/manual_time"),
    // so that a peer timed by hand pairs with ours timed by the library.
    static std::string plain(std::string name) {
        for (const char* suffix : {"/manual_time", "/real_time"})
            if (auto at = name.rfind(suffix); at != std::string::npos && at + std::strlen(suffix) == name.size())
                name.erase(at);
        for (const char* setting : {"/repeats:", "/iterations:"})
            if (auto at = name.rfind(setting); at != std::string::npos && name.find('/', at + 1) == std::string::npos)
                name.erase(at);
        return name;
    }

    std::string ours_;
    std::vector<std::string> peers_;
    std::map<std::string, double> single_, median_, min_;
    std::set<std::string> refused_;
};

// The interpreter of the peer scripts: Debian's, whose SymPy is the version the peers are
// pinned to, when it is there; else the first python3 on the path.
inline std::string peer_python() {
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// The times a peer script prints, one "name seconds" pair per line (an empty map when the
// script or its peer is missing).
inline std::map<std::string, double> peer_times(const std::string& command) {
    std::map<std::string, double> t;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        char name[64];
        double secs;
        while (std::fscanf(pipe, "%63s %lf", name, &secs) == 2) t[name] = secs;
        pclose(pipe);
    }
    return t;
}

inline int run_with_ratios(int argc, char** argv, const char* ours, const char* peer) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(ours, std::string(peer));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

// The same with one ratio table per peer.
inline int run_with_ratios(int argc, char** argv, const char* ours, std::vector<std::string> peers) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(ours, std::move(peers));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace qnbench
