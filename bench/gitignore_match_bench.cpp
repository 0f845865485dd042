// The ignore test against a hostile rule: 30 stars between single letters, which a matcher that
// tries every way a star can stretch answers in time exponential in the path's length. The
// production matcher's time must grow in step with the path (Google Benchmark fits the slope),
// and the reference backtracker is timed on paths short enough to end, for contrast.
//
//   build/release/bench/gitignore_match_bench --benchmark_min_time=0.2
#include <benchmark/benchmark.h>

#include <string>

#include "storage/gitignore.h"
#include "support/ignore_oracle.h"

namespace {

using brisklane::storage::IgnoreFileRules;

std::string hostile_rule()
{
    std::string rule = "/";
    for (int i = 0; i < 30; ++i)
        rule += "*a";
    return rule + "*b";  // a path of only "a"s never ends in the "b" it needs
}

std::vector<IgnoreFileRules> rules()
{
    return {brisklane::storage::make_ignore_file_rules("/repo", brisklane::storage::parse_ignore_text(hostile_rule()))};
}

// One long name of "a"s: no "/" to stop a star, and no match to end the search early.
std::string hostile_path(std::int64_t length) { return "/repo/" + std::string(static_cast<std::size_t>(length), 'a'); }

void linear_matcher(benchmark::State& state)
{
    const auto files = rules();
    const std::string path = hostile_path(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(brisklane::storage::is_path_ignored(files, path, false));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(linear_matcher)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Complexity(benchmark::oN);

void backtracking_reference(benchmark::State& state)
{
    const auto files = rules();
    const std::string path = hostile_path(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(brisklane::testing_support::naive_is_path_ignored(files, path, false));
}
// Each further character multiplies the work; a few characters more than these take hours.
BENCHMARK(backtracking_reference)->DenseRange(16, 26, 2);

}  // namespace

BENCHMARK_MAIN();
