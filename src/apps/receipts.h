#pragma once  // src/apps/receipts.h: the installer receipts the system keeps for an application's packages

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace brisklane::apps {

// One receipt. Receipts are listed only: forgetting one needs administrator rights.
struct PkgReceipt {
    std::string id;                           // as `pkgutil --pkgs` printed it, trimmed
    std::optional<std::string> version;       // "pkg-version" of its info property list
    std::optional<std::string> install_location;  // "install-location" of the same
    bool removable = false;                   // always false
};

void to_json(core::Json& out, const PkgReceipt& receipt);

// The package identifiers in `pkgs_output` (the text of `pkgutil --pkgs`) that belong to
// `bundle_id`: lines trimmed; empty lines, lines starting with "-" and Apple's identifiers
// skipped; a line matches when it equals the identifier or continues it with "." (ASCII case
// ignored). Sorted by bytes, neighbouring repeats removed, in the case printed.
[[nodiscard]] std::vector<std::string> matching_package_ids(std::string_view pkgs_output, std::string_view bundle_id);

// The receipts of `bundle_id`, sorted by id: empty for an identifier with fewer than three
// parts or an Apple one (no tool runs then), or when `pkgutil --pkgs` fails. Each receipt's
// version and location come from `pkgutil --pkg-info-plist <id>`, null where that fails.
// Every run goes through the tool table with a time limit. Blocking.
[[nodiscard]] std::vector<PkgReceipt> read_pkg_receipts(std::string_view bundle_id);

}  // namespace brisklane::apps
