#include "maintenance/system_paths.h"

namespace brisklane::maintenance {
namespace {

std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix)
{
    std::filesystem::path staged = path;
    staged += suffix;
    return staged;
}

}  // namespace

std::filesystem::path HelperPaths::helper_staging() const
{
    return with_suffix(helper_script, ".tmp");
}

std::filesystem::path HelperPaths::rule_staging() const
{
    return with_suffix(sudoers_rule, ".tmp");
}

std::vector<std::filesystem::path> HelperPaths::folders_above_usr_local() const
{
    std::vector<std::filesystem::path> folders;
    for (auto folder = usr_local.parent_path(); ; folder = folder.parent_path()) {
        folders.insert(folders.begin(), folder);
        if (folder == root || folder == folder.parent_path())
            return folders;
    }
}

HelperPaths helper_paths(const std::filesystem::path& given_root)
{
    // Without a trailing "/", so the walk up from the helper recognises the root when it meets it.
    std::filesystem::path root = given_root;
    if (root.has_relative_path() && !root.has_filename())
        root = root.parent_path();
    const auto usr_local = root / "usr/local";
    const auto sbin = usr_local / "sbin";
    const auto sudoers = root / "etc/sudoers.d";
    // The rule's name holds no ".": sudo skips such names in its include folder, which is what
    // keeps the ".tmp" staging copy from ever taking effect.
    return HelperPaths{root, usr_local, sbin, sbin / "brisklane-maintenance", sudoers, sudoers / "com_brisklane_maintenance"};
}

std::filesystem::path system_bin_dir(const std::filesystem::path& root)
{
    return root / "usr/local/bin";
}

}  // namespace brisklane::maintenance
