#pragma once  // tests/support/junk_home.h: a temporary HOME holding one known item of every junk category
//
// Every file is written with real bytes in multiples of 4096 (or allocated with fallocate), so on
// the usual file systems its allocated size equals its length and each category's total is exact.
// Ages are relative to the moment the fixture was built (`built_at`).
//
// Home folder (HOME points here while the object lives):
//   Library/Caches/com.example.editor/{a.bin 8192, b.bin 4096}  user-caches, 12288
//   Library/Caches/com.acme.studio/data.bin 16384              owned by Acme Studio: installed-app-caches
//   Library/Caches/Homebrew/downloads/bottle.tar.gz 20480     developer-caches "Homebrew downloads"
//   Library/Caches/Firefox/cache2/entry.bin 8192              browser-caches (not again under user-caches)
//   Library/Logs/app.log 4096, Library/Logs/empty.log 0        user-logs: two rows, 4096
//   Downloads/Old Installer.dmg 8192, 40 days old              download-junk
//   Downloads/fresh.pkg 4096, just modified                    nothing
//   Downloads/movie.mov 52428800 (fallocated)                  large-downloads
//   Downloads/OldProject/archive.bin 104857600 (fallocated), folder 70 days old  old-large-folders
//   .Trash/old.txt 4096                                        trash: one row "Trash", 4096
//   Library/Application Support/Slack/Cache/data_0 12288       app-caches "Slack · Cache"
//   Library/Application Support/Acme Studio/Cache/f_0 4096     installed-app-caches with the owned folder: 20480
//   Library/Containers/com.apple.mail/Data/Library/Mail Downloads/report.pdf 8192  mail-downloads
//   Library/Application Support/MobileSync/Backup/device-1/Manifest.db 16384      ios-backups
//   Library/Developer/Xcode/DerivedData/MyApp-abc/Build.bin 24576  xcode-junk (selected)
//   Library/Developer/Xcode/Archives/2026-01-01/MyApp.xcarchive.bin 8192  xcode-junk (unselected)
//   Documents/EmptyFolder/, Projects/old/{x/, y (0 bytes)}, Projects/readme.txt 4096,
//   Documents/zero.txt (0 bytes)                               empty-items: two folders, one file
//   Pictures/Photos Library.photoslibrary/resources/derivatives/1/a.jpg 8192 (+ a.plist 4096)
//   Library/Mail/V10/Inbox.mbox/Attachments/7/doc.pdf 4096     the Photos and Mail scans
// Applications root (a separate temporary folder, passed as the system's applications folder):
//   Foo.app: Info.plist (com.example.foo, name Foo), Contents/Resources/{en.lproj 4096,
//            fr.lproj 8192, de.lproj 4096}                     language-packs: fr and de, 12288
//   Signed.app: Contents/_CodeSignature, Contents/Resources/fr.lproj 4096  skipped (signed)
//   Acme Studio.app: Info.plist (com.acme.studio, name Acme Studio, executable AcmeStudio)

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "junk/junk.h"

#include "support/fake_home.h"
#include "support/temp_dir.h"

namespace brisklane::testing_support {

// The totals each category of the junk scan reports for the fixture.
struct JunkFixtureSizes {
    static constexpr std::uint64_t user_caches = 12288;
    static constexpr std::uint64_t user_logs = 4096;
    static constexpr std::uint64_t download_junk = 8192;
    static constexpr std::uint64_t old_large_folders = 104857600;
    static constexpr std::uint64_t trash = 4096;
    static constexpr std::uint64_t large_downloads = 52428800;
    static constexpr std::uint64_t app_caches = 12288;
    static constexpr std::uint64_t installed_app_caches = 20480;
    static constexpr std::uint64_t developer_caches = 20480;
    static constexpr std::uint64_t browser_caches = 8192;
    static constexpr std::uint64_t mail_downloads = 8192;
    static constexpr std::uint64_t ios_backups = 16384;
    static constexpr std::uint64_t xcode_junk = 32768;
    static constexpr std::uint64_t empty_items = 0;
    static constexpr std::uint64_t language_packs = 12288;
    static constexpr std::uint64_t empty_item_rows = 3;
    static constexpr std::uint64_t photos_derivatives = 8192;
    static constexpr std::uint64_t mail_attachments = 4096;
};

// The categories of a scan without language packs, in the order the scan answers them, each with
// the total it reports for the fixture.
inline std::vector<std::pair<junk::JunkCategoryId, std::uint64_t>> junk_fixture_category_totals()
{
    using junk::JunkCategoryId;
    using Sizes = JunkFixtureSizes;
    return {
        {JunkCategoryId::UserCaches, Sizes::user_caches},
        {JunkCategoryId::UserLogs, Sizes::user_logs},
        {JunkCategoryId::DownloadJunk, Sizes::download_junk},
        {JunkCategoryId::OldLargeFolders, Sizes::old_large_folders},
        {JunkCategoryId::XcodeJunk, Sizes::xcode_junk},
        {JunkCategoryId::DeveloperCaches, Sizes::developer_caches},
        {JunkCategoryId::AppCaches, Sizes::app_caches},
        {JunkCategoryId::InstalledAppCaches, Sizes::installed_app_caches},
        {JunkCategoryId::BrowserCaches, Sizes::browser_caches},
        {JunkCategoryId::IosBackups, Sizes::ios_backups},
        {JunkCategoryId::MailDownloads, Sizes::mail_downloads},
        {JunkCategoryId::Trash, Sizes::trash},
        {JunkCategoryId::LargeDownloads, Sizes::large_downloads},
        {JunkCategoryId::EmptyItems, Sizes::empty_items},
    };
}

// Sets the environment variable `name` (nothing: unsets it) for the object's lifetime and puts
// back what it was.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value);
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv();

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// Points the XDG base folders at `home` (.cache, .config, .local/share) and the system data
// folders at `data_dirs`, so a scan of that home reads no other home's Linux folders and no
// system .desktop file the test did not put there.
class ScopedXdgFolders {
public:
    ScopedXdgFolders(const std::filesystem::path& home, const std::filesystem::path& data_dirs);

private:
    ScopedEnv cache_, config_, data_, data_dirs_;
};

class JunkFixtureHome {
public:
    JunkFixtureHome();  // builds everything; throws std::runtime_error on failure
    JunkFixtureHome(const JunkFixtureHome&) = delete;
    JunkFixtureHome& operator=(const JunkFixtureHome&) = delete;

    const std::filesystem::path& home() const noexcept { return home_.path(); }
    const std::filesystem::path& applications_root() const noexcept { return applications_.path(); }
    std::time_t built_at() const noexcept { return built_at_; }
    FakeHome& fake_home() noexcept { return home_; }

private:
    FakeHome home_;
    TempDir applications_;
    ScopedXdgFolders xdg_{home_.path(), applications_.path() / "no-such-share"};
    std::time_t built_at_ = 0;
};

// A temporary HOME laid out as a Linux desktop keeps it, beside the (empty) Mac folders FakeHome
// makes; the XDG variables point into it and the system data folders at an empty folder, so the
// only application installed is the one its .desktop file names. Sizes are multiples of 4096.
//   .config/user-dirs.dirs: XDG_DOWNLOAD_DIR="$HOME/Téléchargements", XDG_DESKTOP_DIR="$HOME/Bureau",
//     XDG_TEMPLATES_DIR="$HOME/Modèles"; Bureau/ and Modèles/ empty: no empty-items row
//   Téléchargements/old.zip 8192, 40 days old                 download-junk (selected)
//   Téléchargements/dataset.tar 52428800 (fallocated)          large-downloads
//   .cache/fontconfig/cache-8 4096                             user-caches "Cache data for fontconfig in ~/.cache"
//   .cache/huggingface/hub/model.bin 4096                      nothing here (the AI model stores' own)
//   .cache/google-chrome/Default/Cache/data_0 8192             browser-caches
//   .config/chromium/Default/GPUCache/data_0 4096              browser-caches (a profile's GPU shader cache)
//   .config/discord/Cache/Cache_Data/data_1 12288             app-caches "Discord · Cache"
//   .cache/pip/http/a/b 16384                                  developer-caches "pip cache" (selected); python-junk
//   .cache/pipenv/http/c 12288                                 user-caches; python-junk
//   .cache/yarn/v6/npm-left-pad.tgz 8192                       developer-caches "Yarn cache" (selected); node-junk
//   .cache/node-gyp/18.0.0/include/node/node.h 8192            user-caches; node-junk
//   .local/share/pnpm/store/v3/files/00/ab 12288               node-junk (pnpm's store)
//   .cache/go-build/00/0a-d 20480                              developer-caches "Go build cache" (selected)
//   go/pkg/mod/cache/download/x.zip 4096                       developer-caches "Go module cache"
//   .local/share/applications/acme-notes.desktop: Name=Acme Notes, Exec=/opt/acme/acme-notes %U
//   .cache/acme-notes/index 8192, .config/acme-notes/GPUCache/data_0 4096
//                                                              installed-app-caches "Acme Notes", 12288
//   .local/share/keyrings/login.keyring, .ssh/id_ed25519, .gnupg/pubring.kbx,
//   .mozilla/firefox/{profiles.ini, x1y2.default-release/cookies.sqlite}  never listed
class LinuxJunkFixtureHome {
public:
    LinuxJunkFixtureHome();  // builds everything; throws std::runtime_error on failure
    LinuxJunkFixtureHome(const LinuxJunkFixtureHome&) = delete;
    LinuxJunkFixtureHome& operator=(const LinuxJunkFixtureHome&) = delete;

    const std::filesystem::path& home() const noexcept { return home_.path(); }
    const std::filesystem::path& applications_root() const noexcept { return system_.path(); }

private:
    FakeHome home_;
    TempDir system_;  // an empty system: no /Applications, no system .desktop files
    ScopedXdgFolders xdg_{home_.path(), system_.path() / "share"};
};

// Writes `path` (parents created) with `size_bytes` allocated by fallocate, without writing data.
void allocate_file(const std::filesystem::path& path, std::uint64_t size_bytes);

// A minimal XML Info.plist (hand-written form of the real format) with the given keys; an empty
// value leaves its key out.
void write_info_plist(const std::filesystem::path& bundle, std::string_view bundle_id, std::string_view name,
                      std::string_view executable = {});

// A chain of `depth` nested folders named "d" below `root`, built and removed through descriptors
// so that no path longer than the system's limit is ever needed.
void make_deep_chain(const std::filesystem::path& root, int depth);
void remove_deep_chain(const std::filesystem::path& root, int depth);

}  // namespace brisklane::testing_support
