/*
 * Finds translations inside app bundles that can be offered for removal. scan_language_packs picks
 * bundles by name from the application folders, and add_bundle_packs appends a row for each .lproj
 * folder that is_english_language_code rejects. The rows of all bundles gather in one list, sorted
 * once at the end.
 */
#include "junk/language_packs.h"

#include <system_error>

#include "safety/sizes.h"
#include "core/text.h"
#include "junk/name_rules.h"

namespace brisklane::junk {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kLprojEnding = ".lproj";

bool is_bundle_name(std::string_view name)
{
    const auto extension = name_extension(name);
    // Only the name is judged. A plain file named "x.app" passes, then drops out in
    // add_bundle_packs for lack of a Contents/Resources folder.
    return extension && extension->size() == 3 && equals_ascii_ci(*extension, "app");
}

void add_bundle_packs(const fs::path& bundle, const FolderListings& listings, std::vector<JunkItem>& items)
{
    std::error_code ec;
    if (fs::exists(bundle / "Contents/_CodeSignature", ec))
        return;
    const fs::path resources = bundle / "Contents/Resources";
    if (!fs::is_directory(resources, ec))
        return;
    const std::string app_name = core::lossy_utf8(name_stem(bundle.filename().native()));
    for (const std::string& raw : listings.names(resources)) {
        const fs::path folder = resources / raw;
        if (!fs::is_directory(folder, ec))
            continue;
        const std::string name = core::lossy_utf8(raw);
        if (name.size() < kLprojEnding.size() || !ascii_lower(name).ends_with(kLprojEnding))
            continue;
        // Cut from `name`, not the lowered copy, so "pt-BR.LPROJ" is described as "pt-BR".
        const std::string code = name.substr(0, name.size() - kLprojEnding.size());
        if (is_english_language_code(code))
            continue;
        // `path` is built from the raw name, since the lossy text may no longer match the folder
        // on disk.
        items.push_back(JunkItem{.path = folder,
                                 .name = file_name_of(folder),
                                 .size = safety::path_reclaimable_size(folder),
                                 .description = code + " localization in " + app_name});
    }
}

}  // namespace

bool is_english_language_code(std::string_view code)
{
    const std::string lower = ascii_lower(code);
    if (lower == "en" || lower == "base")
        return true;
    if (lower.size() <= 2)
        return false;
    // The separator is required: "en_GB" counts as English, "enm" does not.
    return lower.starts_with("en_") || lower.starts_with("en-") || lower == "english";
}

std::vector<JunkItem> scan_language_packs(const fs::path& applications_root, const std::optional<fs::path>& home,
                                          const FolderListings& listings, const std::atomic<bool>& cancel)
{
    std::vector<JunkItem> items;
    if (cancel.load())
        return items;
    std::vector<fs::path> roots{applications_root};
    if (home)
        roots.push_back(*home / "Applications");
    for (const fs::path& root : roots)
        for (const std::string& name : listings.names(root))
            if (is_bundle_name(name))
                add_bundle_packs(root / name, listings, items);
    sort_by_size(items);
    return items;
}

}  // namespace brisklane::junk
