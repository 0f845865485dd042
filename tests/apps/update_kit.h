#pragma once  // tests/apps/update_kit.h: bundles, signatures, archives and stand-in tools for the update tests
//
// The stand-ins for codesign, spctl, ditto, hdiutil and Homebrew are the scripts in
// tests/fixtures/updates/, which the end-to-end runs use too. A bundle "signed" here carries the
// stand-in signature: its team and a seal over its files, which any later change breaks.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/fake_tools.h"

namespace brisklane::apps {

// tests/fixtures/updates/<name>.
[[nodiscard]] std::filesystem::path update_fixture(std::string_view name);

// Writes an application bundle: Contents/Info.plist with the identifier and the short version
// (each left out when empty) and (when given) the feed address, and a small executable; signs it for `team` when given.
// Returns `bundle`.
struct BundleSpec {
    std::string bundle_id;
    std::string version;
    std::optional<std::string> team;
    std::optional<std::string> feed_url;
};
std::filesystem::path write_app(const std::filesystem::path& bundle, const BundleSpec& spec);

// Signs `bundle` for `team` with the stand-in codesign.
void sign_app(const std::filesystem::path& bundle, std::string_view team);

// Packs the entries of `folder` into the zip archive `zip`; returns its bytes.
std::string zip_folder(const std::filesystem::path& folder, const std::filesystem::path& zip);

// Points the tool table's codesign, spctl, ditto and hdiutil at their stand-ins, and pgrep and
// open at fakes that find nothing running and open nothing.
void install_update_tools(testing_support::FakeTools& fakes);

// Writes an executable shell script at `path` (parents created).
void write_script(const std::filesystem::path& path, std::string_view body);

}  // namespace brisklane::apps
