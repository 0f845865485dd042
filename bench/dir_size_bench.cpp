// Directory sizing: the parallel walk on generated trees at several pool sizes.
//
//   dir_size_bench                                 Google Benchmark kernels (a tree is generated
//                                                  in a temporary folder first)
//   dir_size_bench --generate DIR FILES            writes a tree of FILES files below DIR
//   dir_size_bench --measure DIR [--threads N]     prints the reclaimable bytes of DIR, for
//                                                  side-by-side timing with other tools
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <oneapi/tbb/task_arena.h>

#include "safety/sizes.h"
#include "platform/unique_fd.h"

namespace {

namespace fs = std::filesystem;
using brisklane::platform::UniqueFd;

constexpr int kFilesPerFolder = 1000;

// Folders of kFilesPerFolder files, a hundred folders to a group; one file in ten holds a few
// hundred bytes, the rest are empty, and one in a hundred is a second link of its neighbour.
bool generate_tree(const fs::path& root, long files)
{
    fs::create_directories(root);
    const UniqueFd top(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top)
        return false;
    const std::string bytes(300, 'x');
    for (long folder = 0; folder * kFilesPerFolder < files; ++folder) {
        const std::string group = fmt::format("g{}", folder / 100);
        ::mkdirat(top.get(), group.c_str(), 0755);
        const std::string name = fmt::format("{}/d{}", group, folder);
        ::mkdirat(top.get(), name.c_str(), 0755);
        const UniqueFd dir(::openat(top.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir)
            return false;
        for (long i = 0; i < kFilesPerFolder && folder * kFilesPerFolder + i < files; ++i) {
            const std::string file = fmt::format("f{}", i);
            if (i % 100 == 99) {
                const std::string previous = fmt::format("f{}", i - 1);
                if (::linkat(dir.get(), previous.c_str(), dir.get(), file.c_str(), 0) != 0 && errno != EEXIST)
                    return false;
                continue;
            }
            const UniqueFd fd(::openat(dir.get(), file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            if (!fd)
                return false;
            if (i % 10 == 0 && ::write(fd.get(), bytes.data(), bytes.size()) < 0)
                return false;
        }
    }
    return true;
}

std::uint64_t measure(const fs::path& root, int threads)
{
    tbb::task_arena arena(threads);
    return arena.execute([&root] { return brisklane::safety::path_reclaimable_size(root); });
}

const fs::path& bench_tree()
{
    static const fs::path root = [] {
        char pattern[] = "/tmp/brisklane-dir-size-bench-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        const fs::path tree = fs::path(made != nullptr ? made : "/tmp") / "tree";
        if (made == nullptr || !generate_tree(tree, 100000))
            std::fprintf(stderr, "could not generate the benchmark tree\n");
        return tree;
    }();
    return root;
}

void BM_DirSizeParallel(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(measure(bench_tree(), threads));
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_DirSizeParallel)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

int measure_main(int argc, char** argv)
{
    int threads = tbb::this_task_arena::max_concurrency();
    if (argc == 5 && std::string_view(argv[3]) == "--threads")
        threads = std::atoi(argv[4]);
    std::printf("%llu\n", static_cast<unsigned long long>(measure(argv[2], threads)));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::string_view(argv[1]) == "--measure")
        return measure_main(argc, argv);
    if (argc == 4 && std::string_view(argv[1]) == "--generate")
        return generate_tree(argv[2], std::atol(argv[3])) ? 0 : 1;
    benchmark::Initialize(&argc, argv);
    (void)bench_tree();  // generated before the clock starts
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(bench_tree().parent_path(), ec);
    return 0;
}
