/*
 * Fills temporary home and applications folders with files of known size and age, and points the
 * XDG variables at them while a fixture lives. The fixtures' folder and environment members are
 * initialized before the constructor bodies write any file, and are undone in reverse order
 * afterwards. The remaining helpers reserve large files, write bundle property lists, and build or
 * remove folder chains too deep to name by path. Sizes and names here must agree with the totals
 * declared for the fixtures.
 */
#include "support/junk_home.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

#include "platform/unique_fd.h"
#include "support/app_bundles.h"

namespace brisklane::testing_support {
namespace fs = std::filesystem;
namespace {

constexpr std::int64_t kDay = 86'400;

// The reason is read from errno here, so errno must still hold the failed call's value on entry.
[[noreturn]] void fail(const std::string& what, const fs::path& path)
{
    throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

// A folder that already exists is no error, so callers need not test for it first.
void make_dirs(const fs::path& path)
{
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec)
        throw std::runtime_error("cannot create " + path.string() + ": " + ec.message());
}

void build_home(const FakeHome& home, std::time_t now)
{
    home.write_sized("Library/Caches/com.example.editor/a.bin", 8192);
    home.write_sized("Library/Caches/com.example.editor/b.bin", 4096);
    home.write_sized("Library/Caches/com.acme.studio/data.bin", 16384);
    home.write_sized("Library/Caches/Homebrew/downloads/bottle.tar.gz", 20480);
    home.write_sized("Library/Caches/Firefox/cache2/entry.bin", 8192);
    home.write_sized("Library/Logs/app.log", 4096);
    home.write_text("Library/Logs/empty.log", "");
    set_mtime(home.write_sized("Downloads/Old Installer.dmg", 8192), now - 40 * kDay);
    home.write_sized("Downloads/fresh.pkg", 4096);
    // Space is reserved without writing data, which keeps 50 MiB and 100 MiB files cheap to make.
    allocate_file(home.path() / "Downloads/movie.mov", 52428800);
    allocate_file(home.path() / "Downloads/OldProject/archive.bin", 104857600);
    // Must follow the creation of archive.bin: adding an entry to a folder renews its modification
    // time and would wipe out the 70 days.
    set_mtime(home.path() / "Downloads/OldProject", now - 70 * kDay);
    home.write_sized(".Trash/old.txt", 4096);
    home.write_sized("Library/Application Support/Slack/Cache/data_0", 12288);
    home.write_sized("Library/Application Support/Acme Studio/Cache/f_0", 4096);
    home.write_sized("Library/Containers/com.apple.mail/Data/Library/Mail Downloads/report.pdf", 8192);
    home.write_sized("Library/Application Support/MobileSync/Backup/device-1/Manifest.db", 16384);
    home.write_sized("Library/Developer/Xcode/DerivedData/MyApp-abc/Build.bin", 24576);
    home.write_sized("Library/Developer/Xcode/Archives/2026-01-01/MyApp.xcarchive.bin", 8192);
    home.make_dir("Documents/EmptyFolder");
    // Projects/old holds nothing but an empty folder and an empty file, while readme.txt puts real
    // bytes in Projects itself.
    home.make_dir("Projects/old/x");
    home.write_text("Projects/old/y", "");
    home.write_sized("Projects/readme.txt", 4096);
    home.write_text("Documents/zero.txt", "");
    home.write_sized("Pictures/Photos Library.photoslibrary/resources/derivatives/1/a.jpg", 8192);
    home.write_sized("Pictures/Photos Library.photoslibrary/resources/derivatives/1/a.plist", 4096);
    home.write_sized("Library/Mail/V10/Inbox.mbox/Attachments/7/doc.pdf", 4096);
}

void build_applications(const fs::path& root)
{
    write_info_plist(root / "Foo.app", "com.example.foo", "Foo");
    write_file_of_size(root / "Foo.app/Contents/Resources/en.lproj/Localizable.strings", 4096);
    write_file_of_size(root / "Foo.app/Contents/Resources/fr.lproj/Localizable.strings", 8192);
    write_file_of_size(root / "Foo.app/Contents/Resources/de.lproj/Localizable.strings", 4096);
    // The bare signature folder is all that marks this bundle as signed; it gets no Info.plist.
    make_dirs(root / "Signed.app/Contents/_CodeSignature");
    write_file_of_size(root / "Signed.app/Contents/Resources/fr.lproj/Localizable.strings", 4096);
    // The identifier and the name must stay equal to the folder names used in build_home,
    // Library/Caches/com.acme.studio and Application Support/Acme Studio, which tie 16384 + 4096 =
    // 20480 bytes to this application.
    write_info_plist(root / "Acme Studio.app", "com.acme.studio", "Acme Studio", "AcmeStudio");
}

}  // namespace

// An existing file is emptied first. The blocks are really reserved, where merely setting the
// length would leave a hole and an allocated size near zero. The size must be above zero, as
// posix_fallocate refuses an empty range.
void allocate_file(const fs::path& path, std::uint64_t size_bytes)
{
    make_dirs(path.parent_path());
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd)
        fail("cannot create", path);
    if (::posix_fallocate(fd.get(), 0, static_cast<off_t>(size_bytes)) != 0)
        fail("cannot allocate", path);
}

void write_info_plist(const fs::path& bundle, std::string_view bundle_id, std::string_view name, std::string_view executable)
{
    // The map orders the keys by name, whatever order they are listed in below.
    std::map<std::string, std::string> keys;
    for (const auto& [key, value] : {std::pair{"CFBundleIdentifier", bundle_id}, std::pair{"CFBundleName", name},
             std::pair{"CFBundleExecutable", executable}})
        if (!value.empty())
            keys.emplace(key, value);
    write_text_file(bundle / "Contents/Info.plist", plist_xml(keys));
}

// Each level is made and opened relative to the descriptor of the one above, so the kernel only
// sees the name "d". Depth 3 gives root/d/d/d, and depth 0 only root.
void make_deep_chain(const fs::path& root, int depth)
{
    make_dirs(root);
    platform::UniqueFd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int level = 0; dir && level < depth; ++level) {
        // An existing level is accepted, so a second call with a larger depth extends the chain.
        if (::mkdirat(dir.get(), "d", 0755) != 0 && errno != EEXIST)
            fail("cannot create a level below", root);
        // The new level is opened through the old descriptor before replacing it. A failed open
        // leaves dir empty, which ends the loop and is reported after it.
        dir = platform::UniqueFd(::openat(dir.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (!dir)
        fail("cannot descend below", root);
}

void remove_deep_chain(const fs::path& root, int depth)
{
    // Descend to the deepest level keeping no descriptor but the current one, then climb with "..".
    platform::UniqueFd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int reached = 0;
    while (dir && reached < depth) {
        // Opened into a separate variable so that a missing level leaves dir at the deepest folder
        // found; reached then counts the real levels, even when depth is larger.
        platform::UniqueFd next(::openat(dir.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!next)
            break;
        dir = std::move(next);
        ++reached;
    }
    // Each step moves to the parent and removes the child just left, which is empty because its
    // own "d" went in the step before. Root itself stays. A level holding anything else is not
    // removed, nor are those above it, and nothing is thrown.
    for (; dir && reached > 0; --reached) {
        dir = platform::UniqueFd(::openat(dir.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir)
            ::unlinkat(dir.get(), "d", AT_REMOVEDIR);
    }
}

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name)
{
    // Copied before the change, since setenv may invalidate the pointer getenv returned. No value
    // means the variable was unset, which differs from set but empty.
    if (const char* previous = std::getenv(name))
        previous_ = previous;
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

// Objects for the same variable must end in reverse order of creation, or an older value is put
// back too early.
ScopedEnv::~ScopedEnv()
{
    if (previous_)
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

// Only the variables are set; none of these folders is created here.
ScopedXdgFolders::ScopedXdgFolders(const fs::path& home, const fs::path& data_dirs)
    : cache_("XDG_CACHE_HOME", (home / ".cache").string()),
      config_("XDG_CONFIG_HOME", (home / ".config").string()),
      data_("XDG_DATA_HOME", (home / ".local/share").string()),
      data_dirs_("XDG_DATA_DIRS", data_dirs.string())
{
}

// The clock is read once, before building, so all ages count back from the moment built_at()
// reports.
JunkFixtureHome::JunkFixtureHome() : built_at_(std::time(nullptr))
{
    build_home(home_, built_at_);
    build_applications(applications_.path());
}

LinuxJunkFixtureHome::LinuxJunkFixtureHome()
{
    const FakeHome& home = home_;
    home.write_text(".config/user-dirs.dirs",
                    "# written by xdg-user-dirs-update\n"
                    "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
                    "XDG_DOWNLOAD_DIR=\"$HOME/T\u00e9l\u00e9chargements\"\n"
                    "XDG_TEMPLATES_DIR=\"$HOME/Mod\u00e8les\"\n");
    home.make_dir("Bureau");
    home.make_dir("Mod\u00e8les");
    set_mtime(home.write_sized("T\u00e9l\u00e9chargements/old.zip", 8192), std::time(nullptr) - 40 * kDay);
    allocate_file(home.path() / "T\u00e9l\u00e9chargements/dataset.tar", 52428800);
    home.write_sized(".cache/fontconfig/cache-8", 4096);
    home.write_sized(".cache/huggingface/hub/model.bin", 4096);
    home.write_sized(".cache/google-chrome/Default/Cache/data_0", 8192);
    home.write_sized(".config/discord/Cache/Cache_Data/data_1", 12288);
    home.write_sized(".config/chromium/Default/GPUCache/data_0", 4096);
    home.write_sized(".cache/pip/http/a/b", 16384);
    home.write_sized(".cache/pipenv/http/c", 12288);
    home.write_sized(".cache/yarn/v6/npm-left-pad.tgz", 8192);
    home.write_sized(".cache/node-gyp/18.0.0/include/node/node.h", 8192);
    home.write_sized(".local/share/pnpm/store/v3/files/00/ab", 12288);
    home.write_sized(".cache/go-build/00/0a-d", 20480);
    home.write_sized("go/pkg/mod/cache/download/x.zip", 4096);
    // The translated name and the second group are there to be told apart from the main entry: its
    // name is Acme Notes, and its command ends in acme-notes, like the cache and config folders
    // below.
    home.write_text(".local/share/applications/acme-notes.desktop",
                    "[Desktop Entry]\nType=Application\nName=Acme Notes\nName[fr]=Notes Acme\n"
                    "Exec=/opt/acme/acme-notes %U\n\n[Desktop Action new]\nName=New Note\nExec=acme-other\n");
    home.write_sized(".cache/acme-notes/index", 8192);
    home.write_sized(".config/acme-notes/GPUCache/data_0", 4096);
    home.write_text(".local/share/keyrings/login.keyring", "keyring");
    home.write_text(".ssh/id_ed25519", "key");
    home.write_text(".gnupg/pubring.kbx", "keys");
    // Path must equal the folder name that holds cookies.sqlite.
    home.write_text(".mozilla/firefox/profiles.ini", "[Profile0]\nPath=x1y2.default-release\n");
    home.write_text(".mozilla/firefox/x1y2.default-release/cookies.sqlite", "cookies");
}

}  // namespace brisklane::testing_support
