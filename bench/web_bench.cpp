// The JSON call without Python: a trivial request end to end, reading a large request, and
// writing a large reply (an a_p list of 664579 pairs, the size of one up to 10^7).
#include <benchmark/benchmark.h>

#include <string>

#include "web/call.hpp"
#include "web/json.hpp"

namespace {

void Call_trivial(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(web::call(R"({"fn":"nope","n":11,"q":2})"));
}
BENCHMARK(Call_trivial);

std::string int_array(std::size_t n) {
    std::string s = "[";
    for (std::size_t i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(i * 7919);
    return s + "]";
}

void Json_parse(benchmark::State& st) {
    const std::string text = int_array(st.range(0));
    for (auto _ : st) benchmark::DoNotOptimize(web::json::parse(text));
    st.SetBytesProcessed(st.iterations() * text.size());
}
BENCHMARK(Json_parse)->Arg(1000)->Arg(1000000);

void Json_write_aplist(benchmark::State& st) {
    web::Array pairs;
    for (std::int64_t i = 0; i < st.range(0); ++i) pairs.emplace_back(web::Array{web::Json(2 * i + 1), web::Json(-i % 97)});
    const web::Json v(std::move(pairs));
    for (auto _ : st) benchmark::DoNotOptimize(web::json::write(v));
}
BENCHMARK(Json_write_aplist)->Arg(664579)->Unit(benchmark::kMillisecond);

void Json_write_doubles(benchmark::State& st) {
    web::Array xs;
    for (int i = 1; i <= 1000; ++i) xs.emplace_back(1.0 / i);
    const web::Json v(std::move(xs));
    for (auto _ : st) benchmark::DoNotOptimize(web::json::write(v));
}
BENCHMARK(Json_write_doubles);

}  // namespace

BENCHMARK_MAIN();
