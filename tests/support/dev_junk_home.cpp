#include "support/dev_junk_home.h"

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
    h.write_sized("Developer/tool/.venv/pyvenv.cfg", 4096);
    allocate_file(h.path() / "Developer/tool/.venv/lib/site.bin", 22 * S::kMiB);
    allocate_file(h.path() / "Developer/tool/build/lib/x.so", 21 * S::kMiB);
    h.write_sized("Developer/tool/build/__pycache__/m.pyc", 8192);
    h.write_text("Developer/script/requirements.txt", "requests\n");
    allocate_file(h.path() / "Developer/script/.venv/lib/site.bin", 22 * S::kMiB);
    h.write_sized("Developer/script/__pycache__/a.pyc", S::pycache);
    fs::create_directory_symlink("Developer", h.path() / "dev");
    h.write_sized("Library/Developer/Xcode/DerivedData/App-abc/Build/x", S::derived_data);
    h.write_sized("Library/Containers/com.docker.docker/Data/vms/0/data/Docker.raw", S::docker_disk);
    h.write_sized("Library/Containers/com.docker.docker/Data/log/vm.log", S::docker_log);
    h.write_sized(".npm/_cacache/index", S::npm_cache);
    h.write_sized(".npm/anonymous-cli-metrics.json", 4096);
}

}  // namespace brisklane::testing_support
