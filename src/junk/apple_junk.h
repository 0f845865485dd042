#pragma once  // src/junk/apple_junk.h: rebuildable copies kept by Photos and Mail, and the rule for removing them

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace brisklane::junk {

// One file a Photos or Mail scan found.
struct AppleJunkItem {
    std::string path;   // its bytes; the reply writes it and the name in the wire form
    std::string name;   // file_name_of
    std::uint64_t size = 0;  // allocated bytes (512-byte blocks), saturating
    std::string kind;   // "photos-derivative" or "mail-attachment"
};
void to_json(core::Json& out, const AppleJunkItem& item);

// `relative` is a path below the Photos library: true when it starts with resources/derivatives
// or resources/caches (component by component) and its extension is not "plist" (ASCII case
// ignored). No file-system access.
[[nodiscard]] bool is_photos_derivative_path(const std::filesystem::path& relative);

// Whether `path` (as sent by the web UI) is a file one of the two scans could have produced: HOME
// set; absolute without ".."; a regular file itself (not a link); below ~/Library/Mail with an
// "Attachments" folder on the way, or a Photos derivative below ~/Pictures/Photos
// Library.photoslibrary. The shape must hold for the path as written and for its canonical form
// (parent folder with links resolved, below the canonical home), so a linked folder cannot lead
// outside. Blocking (reads the file's status and resolves its parent).
[[nodiscard]] bool is_apple_junk_path(std::string_view path);

// The scans: largest first; user-protected items and items check_safe_path refuses are left out.
// Fail only with "HOME environment variable is not set"; a missing library or Mail folder gives an
// empty list. Walks never follow symbolic links and keep their stack on the heap. Blocking.
[[nodiscard]] std::expected<std::vector<AppleJunkItem>, std::string> scan_photos_derivatives();
[[nodiscard]] std::expected<std::vector<AppleJunkItem>, std::string> scan_mail_attachments();

}  // namespace brisklane::junk
