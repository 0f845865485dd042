// The path guard on the paths a cleaning run checks: one call per item, so its cost is paid
// once for every file moved to the Trash.
//
//   path_guard_bench        Google Benchmark kernels (HOME points into a temporary folder with
//                           a small tree, so the resolution of the parent chain is real)
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <benchmark/benchmark.h>

#include "safety/path_guard.h"

namespace {

namespace fs = std::filesystem;

// A home folder with a few levels below it, set up once for every kernel.
const fs::path& bench_home()
{
    static const fs::path home = [] {
        fs::path dir = fs::temp_directory_path() / ("path_guard_bench_" + std::to_string(::getpid()));
        std::error_code ec;
        fs::create_directories(dir / "Downloads/projects/build", ec);
        fs::create_directories(dir / "Library/Caches/com.example.app", ec);
        fs::create_directories(dir / "Téléchargements/Überblick", ec);
        ::setenv("HOME", dir.c_str(), 1);
        return dir;
    }();
    return home;
}

void check(benchmark::State& state, const std::string& below_home)
{
    const fs::path path = bench_home() / below_home;
    for (auto _ : state)
        benchmark::DoNotOptimize(brisklane::safety::check_safe_path(path));
}

void BM_CheckSafePathAscii(benchmark::State& state) { check(state, "Downloads/projects/build/output.o"); }
void BM_CheckSafePathCache(benchmark::State& state) { check(state, "Library/Caches/com.example.app/blob"); }
void BM_CheckSafePathUnicode(benchmark::State& state) { check(state, "Téléchargements/Überblick/Ärger.txt"); }
void BM_CheckSafePathMissing(benchmark::State& state) { check(state, "Downloads/gone/deeper/still/file"); }

void BM_FoldCaseNfc(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(brisklane::safety::fold_case_nfc("Téléchargements/Überblick/Ärger.txt"));
}

}  // namespace

BENCHMARK(BM_CheckSafePathAscii)->ThreadRange(1, 4)->UseRealTime();
BENCHMARK(BM_CheckSafePathCache);
BENCHMARK(BM_CheckSafePathUnicode)->ThreadRange(1, 4)->UseRealTime();
BENCHMARK(BM_CheckSafePathMissing);
BENCHMARK(BM_FoldCaseNfc);

int main(int argc, char** argv)
{
    bench_home();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(bench_home(), ec);
    return 0;
}
