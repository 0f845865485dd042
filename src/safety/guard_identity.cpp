#include "safety/guard_identity.h"

#include "core/text.h"
#include "safety/protected_paths.h"

namespace brisklane::safety {

namespace fs = std::filesystem;

ProtectedIdentities::ProtectedIdentities(std::span<const ProtectedFolder> folders)
{
    for (const ProtectedFolder& folder : folders) {
        struct stat st {};
        if (::stat(folder.path.c_str(), &st) != 0)
            continue;
        const Entry entry{core::path_text(folder.path), folder.whole, folder.chat_media_inside, folder.home};
        auto [it, inserted] = entries_.try_emplace(platform::identity_of(st), entry);
        // A folder named twice (the home in both its forms, a tree the user listed as well)
        // protects as its widest entry does.
        if (!inserted) {
            it->second.home = it->second.home || entry.home;
            if (entry.whole && !it->second.whole)
                it->second = Entry{entry.text, true, entry.chat_media_inside, it->second.home};
        }
    }
}

void ProtectedIdentities::add_tree(int fd, const std::string& text)
{
    struct stat st {};
    if (::fstat(fd, &st) == 0)
        entries_.insert_or_assign(platform::identity_of(st), Entry{text, true, false, false});
}

std::optional<std::string> ProtectedIdentities::protecting(std::span<const platform::FileIdentity> ancestors,
                                                           const struct stat& item,
                                                           std::span<const std::string> real_names) const
{
    if (const auto it = entries_.find(platform::identity_of(item)); it != entries_.end())
        return it->second.text;
    for (std::size_t level = 0; level < ancestors.size(); ++level) {
        const auto it = entries_.find(ancestors[level]);
        if (it != entries_.end() && it->second.home)
            return std::nullopt;
        if (it == entries_.end() || !it->second.whole)
            continue;
        // The entry lies `level + 1` names below this tree.
        if (it->second.chat_media_inside && real_names.size() > level) {
            std::vector<std::string> names{"Library", "Group Containers"};
            names.insert(names.end(), real_names.end() - static_cast<std::ptrdiff_t>(level + 1), real_names.end());
            if (is_chat_media_folder(names))
                continue;
        }
        return it->second.text;
    }
    return std::nullopt;
}

ProtectedIdentities read_protected_identities(const GuardContext& context)
{
    // The stored entries, not the comparison forms the guard keeps: those are folded and may
    // name no folder on a file system that tells case apart. An unreadable list protects
    // everything already.
    const auto stored = load_protected_paths();
    const auto folders = protected_folders(context, stored ? stored->paths : std::vector<std::string>{});
    return ProtectedIdentities(folders);
}

}  // namespace brisklane::safety
