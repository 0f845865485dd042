/*
 * Fills a temporary home with files whose names are not valid UTF-8, next to ordinary ones, and
 * takes snapshots of a tree for comparison. The constructor runs three builders, for junk, for
 * user files, and for browsers and applications; the pair for the Trash is written only on
 * request. Names are spelled as raw bytes in string literals and stay bytes throughout, including
 * in the snapshot's keys. Contents are chosen so that files meant to match do, and the others
 * differ.
 */
#include "support/byte_names_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/file_read.h"
#include "support/app_bundles.h"
#include "support/gio_trash.h"

namespace brisklane::testing_support {
namespace fs = std::filesystem;
namespace {

constexpr std::uint32_t kPictureWidth = 320;  // 24-bit rows of 960 bytes need no padding
constexpr std::uint32_t kPictureHeight = 256;  // the shortest side the fingerprint takes

// A 24-bit bottom-up BMP (BITMAPINFOHEADER, no compression) of smooth waves of `frequency`
// with a bright block, every sample raised by `brighter`: pictures of one frequency look alike
// whatever the brightness, and each brightness gives other bytes.
std::string wave_bmp(double frequency, int brighter)
{
    // The 54 bytes before the pixels are a 14-byte file header and a 40-byte information header.
    // The pixels take 960 x 256 = 245760 bytes, so the file has 245814.
    const std::uint32_t row_bytes = kPictureWidth * 3;
    const std::uint32_t pixel_bytes = row_bytes * kPictureHeight;
    std::string out = "BM";
    put_le(out, 54 + pixel_bytes, 4);
    put_le(out, 0, 4);
    put_le(out, 54, 4);
    put_le(out, 40, 4);
    put_le(out, kPictureWidth, 4);
    put_le(out, kPictureHeight, 4);
    put_le(out, 1, 2);
    put_le(out, 24, 2);
    put_le(out, 0, 4);
    put_le(out, pixel_bytes, 4);
    put_le(out, 2835, 4);
    put_le(out, 2835, 4);
    put_le(out, 0, 4);
    put_le(out, 0, 4);
    for (std::uint32_t row = 0; row < kPictureHeight; ++row) {
        // Rows are stored from the bottom up, so the first one written gets v = 255/256 and the
        // last v = 0, at the top of the picture.
        const double v = static_cast<double>(kPictureHeight - 1 - row) / kPictureHeight;
        for (std::uint32_t x = 0; x < kPictureWidth; ++x) {
            const double u = static_cast<double>(x) / kPictureWidth;
            // The block covers roughly columns 48 to 144 and rows 103 to 204 from the top. Samples
            // inside it are inverted.
            const bool in_block = std::abs(u - 0.3) < 0.15 && std::abs(v - 0.6) < 0.2;
            for (int channel = 0; channel < 3; ++channel) {
                // Each channel has its own horizontal frequency: one, two and three times the
                // base. Values stay between 38 and 218, or 37 and 217 when inverted, so the small
                // brightness steps used below never reach the clamp.
                double value = 128 + 90 * std::sin(6.283 * frequency * (channel + 1) * u) * std::cos(6.283 * frequency * v);
                if (in_block)
                    value = 255 - value;
                // The value is cut to an integer before brighter is added, so two pictures of one
                // frequency differ by exactly the same amount in every sample.
                out.push_back(static_cast<char>(std::clamp(static_cast<int>(value) + brighter, 0, 255)));
            }
        }
    }
    return out;
}

void build_junk(const FakeHome& home)
{
    // 0xFF and 0xFE occur nowhere in UTF-8, and 0xE9 is invalid without continuation bytes after
    // it. A \x escape swallows every hex digit that follows, so the next character in a literal
    // must not be one, as with the hyphen in "caf\xE9-7b".
    home.write_sized(".cache/bad\xFF\xFE/data", 8192);
    home.write_sized(".cache/caf\xE9.bin", 4096);
    home.write_sized(".cache/fontconfig/cache-8", 4096);
    // The displayed name is a proper é while the file name holds the lone byte, so the two cannot
    // be compared as bytes. The cache folder below shares the file name's stem.
    home.write_text(".local/share/applications/caf\xE9-notes.desktop",
                    "[Desktop Entry]\nType=Application\nName=Caf\u00e9 Notes\nExec=/opt/cafe/cafe-notes %U\n");
    home.write_sized(".cache/caf\xE9-notes/index", 12288);
    for (const char* project : {"Projects/caf\xE9", "Projects/plain"}) {
        home.write_text(fs::path(project) / "package.json", "{}\n");
        allocate_file(home.path() / project / "dist/bundle.js", 24 * kMiB);
    }
    // Only the project with the invalid name gets node_modules; the dist folders are the same in
    // both.
    allocate_file(home.path() / "Projects/caf\xE9/node_modules/big.bin", 60 * kMiB);
    allocate_file(home.path() / ".lmstudio/models/caf\xE9-7b/model.gguf", 60 * kMiB);
    allocate_file(home.path() / ".lmstudio/models/plain-7b/model.gguf", 50 * kMiB);
    home.write_sized("Desktop/Screenshot caf\xE9.png", 8192);
    home.write_sized("Desktop/Screenshot plain.png", 8192);
}

void build_files(const FakeHome& home)
{
    // Both pairs have files of 65536 bytes but different fill letters, so size alone would wrongly
    // join all four.
    const std::string report(64 * 1024, 'r');
    home.write_text("Documents/caf\xE9/report\xFF.pdf", report);
    home.write_text("Documents/caf\xE9/report\xFE.pdf", report);
    const std::string plain(64 * 1024, 'p');
    home.write_text("Documents/plain/a.bin", plain);
    home.write_text("Documents/plain/b.bin", plain);
    // The names are alike but the contents differ in length, so these are not duplicates by
    // content.
    home.write_text("Documents/caf\xE9 menu.txt", "the first menu");
    home.write_text("Documents/caf\xE9 menu copy.txt", "the second menu, longer");
    home.write_text("Documents/Notes.txt", "notes");
    home.write_text("Documents/Notes (1).txt", "more notes");
    home.write_text("Documents/gard\xE9/ledger.txt", "kept");
    allocate_file(home.path() / "Movies/caf\xE9/film\xFF.mkv", 8 * kMiB);
    allocate_file(home.path() / "Movies/holiday.mkv", 6 * kMiB);
    // One frequency per scene makes a pair look alike, and the brightness step keeps its files
    // from being byte-for-byte duplicates. A new scene needs a frequency of its own.
    home.write_text("Pictures/caf\xE9/sunset\xFF.bmp", wave_bmp(1.5, 0));
    home.write_text("Pictures/caf\xE9/sunset\xFE.bmp", wave_bmp(1.5, 6));
    home.write_text("Pictures/lake.bmp", wave_bmp(3.5, 0));
    home.write_text("Pictures/lake copy.bmp", wave_bmp(3.5, 4));
}

void build_browsers_and_apps(const FakeHome& home, const fs::path& applications)
{
    // IsRelative=1 makes Path relative to the folder of this ini file, so its bytes must equal the
    // profile folder's name below.
    home.write_text(".mozilla/firefox/profiles.ini", "[Profile0]\nName=default\nIsRelative=1\nPath=caf\xE9.default\nDefault=1\n");
    home.write_text(".mozilla/firefox/caf\xE9.default/cookies.sqlite", "cookies");
    home.write_sized(".mozilla/firefox/caf\xE9.default/storage/default/https+++site.test/ls/data.sqlite", 4096);
    // The bundle lies outside the home, while its leftovers lie inside. The identifier links them,
    // so it must stay in step with the two names that follow.
    write_bundle(applications / "Tool.app", plist_xml({{"CFBundleIdentifier", "com.vendor.tool"}, {"CFBundleName", "Tool"}}));
    home.write_sized("Library/Application Support/com.vendor.tool-caf\xE9/data", 4096);
    home.write_text("Library/Preferences/com.vendor.tool.plist", plist_xml({{"LastRun", "today"}}));
}

}  // namespace

ByteNamesHome::ByteNamesHome()
{
    // The members are already initialised in declaration order, so the XDG folders are set before
    // any file is written.
    build_junk(home_);
    build_files(home_);
    build_browsers_and_apps(home_, applications_folder());
}

void ByteNamesHome::trash_pair_with_gio() const
{
    // The contents differ in length as well as in bytes, so a restored file can be told from its
    // twin.
    const fs::path ff = home_.write_text("Downloads/bad\xFF" "name.bin", "ff bytes");
    const fs::path fe = home_.write_text("Downloads/bad\xFE" "name.bin", "fe");
    // A failed ASSERT returns from this method only; the calling test goes on unless it checks for
    // a fatal failure.
    ASSERT_TRUE(gio_trash({ff.string(), fe.string()})) << "gio trash failed";
    ASSERT_FALSE(fs::exists(fs::symlink_status(ff))) << "gio left the file in place";
}

std::map<std::string, std::string> tree_bytes(const fs::path& path)
{
    std::map<std::string, std::string> out;
    const auto note = [&out](const fs::path& at, const std::string& relative) {
        // The link test comes first and uses the link's own status, so a link to a folder is
        // recorded by its target and not as a folder.
        const fs::file_status status = fs::symlink_status(at);
        if (fs::is_symlink(status))
            out[relative] = "-> " + fs::read_symlink(at).native();
        else if (fs::is_directory(status))
            out[relative] = "/";
        else
            out[relative] = core::read_file(at).value_or("(unreadable)");
    };
    note(path, "");
    // The iterator throws on anything but a folder, so a single file or link is finished after its
    // own entry. Links to folders are not entered. A folder holding x/f with "hi" gives "" and "x"
    // as "/", and "x/f" as "hi".
    if (fs::is_directory(fs::symlink_status(path)))
        for (const auto& entry : fs::recursive_directory_iterator(path))
            note(entry.path(), entry.path().lexically_relative(path).native());
    return out;
}

}  // namespace brisklane::testing_support
