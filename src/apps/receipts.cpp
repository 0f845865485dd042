/*
 * Finds the installer receipts of a bundle identifier by running pkgutil and reading what it
 * prints. read_pkg_receipts lists the package ids once, matching_package_ids picks those that
 * belong to the identifier, and receipt_for runs the tool again for each id picked. A failed
 * listing gives no receipts at all, while a failed detail run still leaves a receipt with its id.
 */
#include "apps/receipts.h"

#include <algorithm>

#include "apps/bundles.h"
#include "apps/leftovers.h"
#include "core/property_list.h"
#include "core/runner.h"
#include "core/text.h"

namespace brisklane::apps {
namespace {

// The receipts database is local; a minute only bounds a tool that hangs.
constexpr std::uint32_t kPkgutilTimeoutSecs = 60;

std::optional<std::string> run_pkgutil(std::vector<std::string> args)
{
    core::Command command;
    command.program = "pkgutil";
    command.args = std::move(args);
    return core::run_capture_ok(command, kPkgutilTimeoutSecs);
}

PkgReceipt receipt_for(const std::string& id)
{
    // Starts with the id alone, so either early return below still reports the package, just
    // without version and location.
    PkgReceipt receipt{id, std::nullopt, std::nullopt, false};
    const auto info = run_pkgutil({"--pkg-info-plist", id});
    if (!info)
        return receipt;
    const auto document = core::PlistDocument::parse(*info);
    if (!document)
        return receipt;
    receipt.version = document->root().string_member("pkg-version");
    receipt.install_location = document->root().string_member("install-location");
    return receipt;
}

}  // namespace

void to_json(core::Json& out, const PkgReceipt& r)
{
    const auto optional = [](const auto& value) { return value ? core::Json(*value) : core::Json(); };
    out = core::Json::object();
    out["id"] = r.id;
    out["version"] = optional(r.version);
    out["install_location"] = optional(r.install_location);
    out["removable"] = r.removable;
}

std::vector<std::string> matching_package_ids(std::string_view pkgs_output, std::string_view bundle_id)
{
    const std::string id = core::ascii_lower(bundle_id);
    std::vector<std::string> taken;
    std::size_t start = 0;
    while (start <= pkgs_output.size()) {
        // A last line without a newline is still read: find gives npos, min clamps it to the size,
        // and start becomes size + 1, which ends the loop.
        const auto end = std::min(pkgs_output.find('\n', start), pkgs_output.size());
        const std::string_view line = core::trim_white_space(pkgs_output.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.starts_with('-') || is_apple_bundle_id(line))
            continue;
        const std::string lowered = core::ascii_lower(line);
        // The dot keeps the match on whole parts: for "com.acme.app", "com.acme.app.helper" is
        // taken but "com.acme.apple" is not, because the character after the prefix is "l".
        if (lowered == id || (lowered.starts_with(id) && lowered.size() > id.size() && lowered[id.size()] == '.'))
            taken.emplace_back(line);
    }
    std::ranges::sort(taken);
    taken.erase(std::unique(taken.begin(), taken.end()), taken.end());
    return taken;
}

std::vector<PkgReceipt> read_pkg_receipts(std::string_view bundle_id)
{
    // Tested before the tool runs, because the prefix rule would let an identifier as short as
    // "com" claim packages of many vendors.
    if (!is_usable_bundle_id(bundle_id) || is_apple_bundle_id(core::ascii_lower(bundle_id)))
        return {};
    const auto listing = run_pkgutil({"--pkgs"});
    if (!listing)
        return {};
    std::vector<PkgReceipt> receipts;
    for (const std::string& id : matching_package_ids(*listing, bundle_id))
        receipts.push_back(receipt_for(id));
    return receipts;
}

}  // namespace brisklane::apps
