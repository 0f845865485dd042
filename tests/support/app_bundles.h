#pragma once  // tests/support/app_bundles.h: application bundles, launch jobs and icons in their real formats, for tests
//
// The XML property lists are written here by hand in Apple's format. The binary ones were made
// once with Python's plistlib (FMT_BINARY) and are kept as bytes, so that a writer other than the
// library that reads them made them.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace brisklane::testing_support {

// A property list whose top level is a dictionary. Values are written as given: a text becomes
// <string>, and a value beginning with "<" is taken as the element itself ("<true/>",
// "<integer>3</integer>", "<array>...</array>").
[[nodiscard]] std::string plist_xml(const std::map<std::string, std::string>& entries);

// Binary form of {CFBundleIdentifier: com.vendor.alpha, CFBundleName: Alpha,
// CFBundleShortVersionString: 2.1, CFBundleIconFile: AlphaIcon}.
[[nodiscard]] std::string_view binary_alpha_info_plist();

// Binary form of {Label: com.example.binary, ProgramArguments: [/tmp/a, -x], RunAtLoad: true}.
[[nodiscard]] std::string_view binary_launch_job();

// Writes `bundle`/Contents/Info.plist with `info_plist` (when given) and creates
// Contents/Resources; returns `bundle`. Throws on failure.
std::filesystem::path write_bundle(const std::filesystem::path& bundle, const std::optional<std::string>& info_plist);

// An icon family with one 16 x 16 run-length coded member (is32) of a single colour and its
// 8-bit mask (s8mk) of a single alpha.
[[nodiscard]] std::string solid_icns(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha);

// An icon family holding the given members, each as (type, payload), in order.
[[nodiscard]] std::string icns_family(const std::multimap<std::string, std::string>& members);

}  // namespace brisklane::testing_support
