#pragma once  // tests/support/byte_names_home.h: a home whose every area holds names that are not UTF-8
//
// A temporary HOME laid out as a Linux desktop keeps it (the XDG variables point into it, the
// system data folders at an empty folder), where each area the application reads holds a name
// that is not UTF-8, beside valid names of its kind. The names hold the bytes written here, \xNN
// as in C. Large files are allocated with fallocate, the others written in whole 4096-byte blocks
// or with the content given.
//
// Junk:
//   .cache/bad\xFF\xFE/data 8192                           user-caches (a folder, selected)
//   .cache/caf\xE9.bin 4096                                 user-caches (a file, selected)
//   .cache/fontconfig/cache-8 4096                          user-caches
//   .local/share/applications/caf\xE9-notes.desktop: Name=Café Notes, Exec=/opt/cafe/cafe-notes
//   .cache/caf\xE9-notes/index 12288                        installed-app-caches "Café Notes" (selected)
//   Projects/caf\xE9/{package.json, dist/bundle.js 24 MiB, node_modules/big.bin 60 MiB}
//                                                          rust-junk "caf\xE9/dist" (selected), node-junk
//   Projects/plain/{package.json, dist/bundle.js 24 MiB}   rust-junk "plain/dist" (selected)
//   .lmstudio/models/caf\xE9-7b/model.gguf 60 MiB,
//   .lmstudio/models/plain-7b/model.gguf 50 MiB             two LM Studio models
//   Desktop/Screenshot caf\xE9.png, Screenshot plain.png 8192  two screenshots (chat attachments)
// Files:
//   Documents/caf\xE9/report\xFF.pdf, report\xFE.pdf        one 64 KiB content: a duplicate pair
//   Documents/plain/a.bin, b.bin                            another 64 KiB content: a duplicate pair
//   Documents/caf\xE9 menu.txt, caf\xE9 menu copy.txt       a name-alike pair (different contents)
//   Documents/Notes.txt, Notes (1).txt                      a name-alike pair
//   Documents/gard\xE9/ledger.txt                           the folder the tests protect
//   Movies/caf\xE9/film\xFF.mkv 8 MiB, Movies/holiday.mkv 6 MiB   two large files
//   Pictures/caf\xE9/sunset\xFF.bmp, sunset\xFE.bmp         two similar pictures (320 x 256, one brighter)
//   Pictures/lake.bmp, lake copy.bmp                        two similar pictures of another scene
// Browsers and applications:
//   .mozilla/firefox/profiles.ini naming the default profile caf\xE9.default, which holds
//     cookies.sqlite and storage/default/https+++site.test/ls/data.sqlite 4096   privacy traces
//   <applications_folder()>/Tool.app (com.vendor.tool, name Tool) with its leftovers
//     Library/Application Support/com.vendor.tool-caf\xE9/data 4096 and
//     Library/Preferences/com.vendor.tool.plist
// The Trash (only on request: trash_pair_with_gio):
//   Downloads/bad\xFFname.bin "ff bytes", Downloads/bad\xFEname.bin "fe", put in the Trash by gio

#include <filesystem>
#include <map>
#include <string>

#include "support/fake_home.h"
#include "support/junk_home.h"
#include "support/temp_dir.h"

namespace brisklane::testing_support {

class ByteNamesHome {
public:
    ByteNamesHome();  // builds everything but the Trash pair; throws std::runtime_error on failure
    ByteNamesHome(const ByteNamesHome&) = delete;
    ByteNamesHome& operator=(const ByteNamesHome&) = delete;

    const std::filesystem::path& home() const noexcept { return home_.path(); }
    // The junk scan's applications folder: it holds no bundle.
    const std::filesystem::path& applications_root() const noexcept { return system_.path(); }
    // The system's applications folder of the installed-apps views, holding Tool.app.
    std::filesystem::path applications_folder() const { return system_.path() / "Applications"; }
    std::filesystem::path tool_app() const { return applications_folder() / "Tool.app"; }
    FakeHome& fake_home() noexcept { return home_; }

    // Writes the two Downloads files that differ only in an invalid byte and puts them in the
    // Trash with `gio trash`. The caller first calls require_gio() and runs in the process of
    // its own that gio_test_body_runs_here() gives (support/gio_trash.h). Fails the calling
    // test when gio fails.
    void trash_pair_with_gio() const;

private:
    FakeHome home_;
    TempDir system_;
    ScopedXdgFolders xdg_{home_.path(), system_.path() / "share"};
};

// Each name below `path` (`path` itself as "") with what it holds: a file's bytes, a folder's
// "/", a link's target after "-> ". Compared before an action and after its restore, it shows
// that the names and contents came back byte for byte.
[[nodiscard]] std::map<std::string, std::string> tree_bytes(const std::filesystem::path& path);

}  // namespace brisklane::testing_support
