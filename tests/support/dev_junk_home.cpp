/*
 * Builds temporary homes full of developer projects: one with files of known sizes, one whose
 * projects are git repositories that keep some of their build output. Both hold a FakeHome as a
 * member, so HOME already points at the new folder when their constructor bodies run. Big files go
 * through allocate_file, small ones through write_sized and write_text. In the git home the order
 * of steps matters, since a commit can only take what is on disk by then.
 */
#include "support/dev_junk_home.h"

#include "support/git_repo.h"
#include "support/junk_home.h"

namespace brisklane::testing_support {

namespace fs = std::filesystem;

DevJunkFixtureHome::DevJunkFixtureHome()
{
    using S = DevJunkFixtureSizes;
    const FakeHome& h = home_;
    h.write_text("Developer/webapp/package.json", "{}");
    allocate_file(h.path() / "Developer/webapp/node_modules/big.bin", S::node_modules);
    allocate_file(h.path() / "Developer/webapp/dist/bundle.js", S::dist);
    h.write_text("Developer/engine/Cargo.toml", "[package]\n");
    allocate_file(h.path() / "Developer/engine/target/debug/app", S::target);
    h.write_text("Developer/tool/pyproject.toml", "[project]\n");
    // With the 22 MiB file on the next line this makes S::venv: 23068672 + 4096 = 23072768 bytes.
    h.write_sized("Developer/tool/.venv/pyvenv.cfg", 4096);
    allocate_file(h.path() / "Developer/tool/.venv/lib/site.bin", 22 * S::kMiB);
    allocate_file(h.path() / "Developer/tool/build/lib/x.so", 21 * S::kMiB);
    // Part of S::python_build, which is the 21 MiB library plus these 8192 bytes; change the sizes
    // together.
    h.write_sized("Developer/tool/build/__pycache__/m.pyc", 8192);
    h.write_text("Developer/script/requirements.txt", "requests\n");
    allocate_file(h.path() / "Developer/script/.venv/lib/site.bin", 22 * S::kMiB);
    h.write_sized("Developer/script/__pycache__/a.pyc", S::pycache);
    // The target is relative and so resolved from the link's own folder, which leads to this
    // home's Developer.
    fs::create_directory_symlink("Developer", h.path() / "dev");
    h.write_sized("Library/Developer/Xcode/DerivedData/App-abc/Build/x", S::derived_data);
    h.write_sized("Library/Containers/com.docker.docker/Data/vms/0/data/Docker.raw", S::docker_disk);
    h.write_sized("Library/Containers/com.docker.docker/Data/log/vm.log", S::docker_log);
    h.write_sized(".npm/_cacache/index", S::npm_cache);
    // Lies beside _cacache, not in it, so S::npm_cache does not count it.
    h.write_sized(".npm/anonymous-cli-metrics.json", 4096);
}

TrackedBuildFoldersHome::TrackedBuildFoldersHome()
{
    constexpr std::uint64_t kBuildSize = 25 * DevJunkFixtureSizes::kMiB;
    const FakeHome& h = home_;
    const fs::path dev = h.path() / "Developer";
    h.write_text("Developer/rustapp/Cargo.toml", "[package]\n");
    h.write_text("Developer/rustapp/.gitignore", "target/\n");
    allocate_file(dev / "rustapp/target/debug/app", kBuildSize);
    h.write_text("Developer/rustapp/target/NOTES.md", "why the release build is pinned\n");
    // target/ is ignored, so the notes enter the commit only because they are named here.
    commit_repository(dev / "rustapp", {"target/NOTES.md"});

    h.write_text("Developer/goapp/go.mod", "module goapp\n");
    h.write_text("Developer/goapp/.gitignore", "bin/*\n!bin/run.sh\n");
    allocate_file(dev / "goapp/bin/goapp", kBuildSize);
    h.write_text("Developer/goapp/bin/run.sh", "#!/bin/sh\nexec ./goapp\n");
    commit_repository(dev / "goapp");

    h.write_text("Developer/webapp/package.json", "{}");
    h.write_text("Developer/webapp/.gitignore", "build/\n");
    allocate_file(dev / "webapp/build/main.js", kBuildSize);
    // The hex escape ends before "P", which is no hex digit, so the file holds six bytes.
    h.write_text("Developer/webapp/build/icon.png", "\x89PNG\r\n");
    commit_repository(dev / "webapp", {"build/icon.png"});

    h.write_text("Developer/site/package.json", "{}");
    h.write_text("Developer/site/.gitignore", "dist/\n");
    // Committed before dist exists; dist then gets its files and a repository of its own, with a
    // history apart from the project's.
    commit_repository(dev / "site");
    allocate_file(dev / "site/dist/index.js", kBuildSize);
    commit_repository(dev / "site/dist");

    h.write_text("Developer/clean/Cargo.toml", "[package]\n");
    h.write_text("Developer/clean/.gitignore", "target/\n");
    allocate_file(dev / "clean/target/debug/clean", kBuildSize);
    commit_repository(dev / "clean");
}

// The source repository sits in a TempDir that goes when the call returns, which leaves the
// commits in the bare one alone. The branch pushed has to be the one that init names, so that the
// bare repository's HEAD leads to the history.
void make_bare_backup(const fs::path& bare)
{
    const TempDir source;
    write_text_file(source.path() / "notes.txt", "the only copy of these commits\n");
    commit_repository(source.path());
    fs::create_directories(bare);
    run_git(bare, {"init", "--bare", "-q", "-b", "main"});
    run_git(source.path(), {"push", "-q", bare.native(), "main"});
}

std::vector<fs::path> TrackedBuildFoldersHome::repositories() const
{
    // Kept by hand: a project added to the constructor needs an entry here too.
    const fs::path dev = home() / "Developer";
    return {dev / "rustapp", dev / "goapp", dev / "webapp", dev / "site", dev / "site/dist", dev / "clean"};
}

}  // namespace brisklane::testing_support
