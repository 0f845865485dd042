#pragma once  // tests/support/dev_junk_home.h: a temporary HOME with projects of several kinds and developer tool data
//
// Large folders are allocated with fallocate (no data written), small files written in whole
// 4096-byte blocks, so every size the scan reports is exact on the usual file systems.
//
// Home folder (HOME points here while the object lives):
//   Developer/webapp/{package.json, node_modules/big.bin 60 MiB, dist/bundle.js 24 MiB}
//   Developer/engine/{Cargo.toml, target/debug/app 30 MiB}
//   Developer/tool/{pyproject.toml, .venv/pyvenv.cfg + .venv/lib/site.bin 22 MiB,
//                   build/lib/x.so 21 MiB, build/__pycache__/m.pyc 8 KiB}
//   Developer/script/{requirements.txt, .venv/lib/site.bin 22 MiB (no pyvenv.cfg), __pycache__/a.pyc 8 KiB}
//   dev -> Developer                                            a linked project root
//   Library/Developer/Xcode/DerivedData/App-abc/Build/x 12 KiB
//   Library/Containers/com.docker.docker/Data/vms/0/data/Docker.raw 16 KiB, .../Data/log/vm.log 4 KiB
//   .npm/_cacache/index 8 KiB, .npm/anonymous-cli-metrics.json 4 KiB

#include <cstdint>
#include <filesystem>
#include <vector>

#include "support/fake_home.h"

namespace brisklane::testing_support {

struct DevJunkFixtureSizes {
    static constexpr std::uint64_t kMiB = 1048576;
    static constexpr std::uint64_t node_modules = 60 * kMiB;
    static constexpr std::uint64_t dist = 24 * kMiB;
    static constexpr std::uint64_t target = 30 * kMiB;
    static constexpr std::uint64_t venv = 22 * kMiB + 4096;  // with its pyvenv.cfg
    static constexpr std::uint64_t python_build = 21 * kMiB + 8192;
    static constexpr std::uint64_t pycache = 8192;
    static constexpr std::uint64_t derived_data = 12288;
    static constexpr std::uint64_t docker_disk = 16384;
    static constexpr std::uint64_t docker_log = 4096;
    static constexpr std::uint64_t npm_cache = 8192;
};

class DevJunkFixtureHome {
public:
    DevJunkFixtureHome();  // builds everything; throws std::runtime_error on failure
    DevJunkFixtureHome(const DevJunkFixtureHome&) = delete;
    DevJunkFixtureHome& operator=(const DevJunkFixtureHome&) = delete;

    const std::filesystem::path& home() const noexcept { return home_.path(); }
    FakeHome& fake_home() noexcept { return home_; }

private:
    FakeHome home_;
};

// Makes `bare` a bare repository (`git init --bare`) holding the history of a repository made for
// it and pushed there: a backup that is the only copy of its commits. Throws like run_git.
void make_bare_backup(const std::filesystem::path& bare);

// A temporary HOME whose projects are real git repositories (made by git), each with a build
// folder of 25 MiB that the build-output rules recognise:
//   Developer/rustapp   Cargo.toml, .gitignore "target/", target/NOTES.md added with -f
//   Developer/goapp     go.mod, .gitignore "bin/*" and "!bin/run.sh", bin/run.sh committed
//   Developer/webapp    package.json, .gitignore "build/", build/icon.png added with -f
//   Developer/site      package.json, dist/ a repository of its own (a published copy, with history)
//   Developer/clean     Cargo.toml, .gitignore "target/", nothing of target/ committed
// Only clean/target may be offered; every other build folder holds what git keeps.
class TrackedBuildFoldersHome {
public:
    TrackedBuildFoldersHome();  // throws std::runtime_error on failure
    TrackedBuildFoldersHome(const TrackedBuildFoldersHome&) = delete;
    TrackedBuildFoldersHome& operator=(const TrackedBuildFoldersHome&) = delete;

    const std::filesystem::path& home() const noexcept { return home_.path(); }
    // The repositories' work trees, the published copy included.
    std::vector<std::filesystem::path> repositories() const;

private:
    FakeHome home_;
};

}  // namespace brisklane::testing_support
