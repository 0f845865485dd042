/*
 * Lists regular files that are derived Photos images or stored Mail attachments, and tests whether
 * a single path has that shape. Both scans take the home folder from the environment, walk the
 * tree without following links, and pass what they find through one filter that also sorts by
 * size. The Photos scan and the single-path test share derivative_components, so a change to that
 * rule affects both. The Mail rule is written twice, once as a shape and once as the walk, and the
 * two have to be changed together.
 */
#include "junk/apple_junk.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <system_error>

#include "core/app_paths.h"
#include "safety/path_guard.h"
#include "core/wire_path.h"
#include "junk/junk.h"
#include "junk/name_rules.h"
#include "junk/path_shapes.h"

namespace brisklane::junk {
namespace fs = std::filesystem;
namespace {

// Both folders are relative to the home folder and are joined to it before use.
constexpr std::string_view kPhotosLibrary = "Pictures/Photos Library.photoslibrary";
constexpr std::string_view kMailFolder = "Library/Mail";
constexpr std::string_view kAttachments = "Attachments";

bool derivative_components(const Components& relative)
{
    // The size test comes first because the two leading components are read by index.
    if (relative.size() < 2 || relative[0] != "resources" || (relative[1] != "derivatives" && relative[1] != "caches"))
        return false;
    // Property lists are kept out: "resources/derivatives/a/b.jpeg" passes,
    // "resources/caches/b.plist" does not. A name without an extension passes.
    const auto extension = name_extension(relative.back());
    return !extension || !equals_ascii_ci(*extension, "plist");
}

// The shape test of a removable Photos or Mail copy, on one spelling of the path and the home folder.
bool has_apple_junk_shape(const Components& path, const Components& home)
{
    // The search stops before the last component, so an Attachments folder must lie above the
    // file: "V/Attachments/1/a.pdf" passes, while a file that is itself named "Attachments" does
    // not.
    if (auto mail = components_below(path, joined_components(home, kMailFolder)))
        return std::find(mail->begin(), mail->end() - 1, kAttachments) != mail->end() - 1;
    if (auto photos = components_below(path, joined_components(home, kPhotosLibrary)))
        return derivative_components(*photos);
    return false;
}

// st_blocks counts units of 512 bytes whatever the block size of the file system, so 8 blocks give
// 4096 bytes. A sparse file therefore counts for less than its length. The division tests for
// overflow before multiplying.
std::uint64_t allocated_bytes(const struct stat& st)
{
    const auto blocks = static_cast<std::uint64_t>(st.st_blocks);
    return blocks > UINT64_MAX / 512 ? UINT64_MAX : blocks * 512;
}

AppleJunkItem apple_item(const fs::path& path, const struct stat& st, std::string_view kind)
{
    return AppleJunkItem{.path = path.native(), .name = file_name_of(path), .size = allocated_bytes(st), .kind = std::string(kind)};
}

// Depth first without following links, in the order a recursive walk meets the entries: a
// folder's files as listed, a sub-folder's files at the place where the sub-folder is listed.
// The open folders live on the heap, one frame each with its names read in full. `enter` decides
// for each folder (given its path) whether to go in, `take` whether a file is an item.
template <class Enter, class Take>
void walk_files(const fs::path& root, Enter enter, Take take)
{
    // `next` is the position of the first name not yet handled, so a folder resumes where it
    // stopped once a sub-folder is finished.
    struct Frame {
        fs::path dir;
        std::vector<std::string> names;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{root, list_names(root)});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.names.size()) {
            stack.pop_back();
            continue;
        }
        // The position advances before anything is pushed, since a push may move the frames and
        // leave `top` dangling.
        fs::path path = top.dir / top.names[top.next++];
        struct stat st {};
        // An entry that vanished after the listing is skipped. Leaving links out keeps the walk
        // inside the tree and free of loops.
        if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
            continue;
        if (S_ISREG(st.st_mode)) {
            take(path, st);
        } else if (S_ISDIR(st.st_mode) && enter(path)) {
            std::vector<std::string> names = list_names(path);
            stack.push_back(Frame{std::move(path), std::move(names)});  // may move `top`; not touched again
        }
    }
}

std::vector<AppleJunkItem> post_process(std::vector<AppleJunkItem> items)
{
    // Protected files go before the sort and the path check runs on what is left; the stable sort
    // keeps files of equal size in walk order.
    std::erase_if(items, [](const AppleJunkItem& item) { return safety::is_user_protected(item.path); });
    std::ranges::stable_sort(items, [](const AppleJunkItem& a, const AppleJunkItem& b) { return a.size > b.size; });
    std::erase_if(items, [](const AppleJunkItem& item) { return safety::check_safe_path(item.path).has_value(); });
    return items;
}

}  // namespace

void to_json(core::Json& out, const AppleJunkItem& item)
{
    out = {{"path", core::wire_path(item.path)}, {"name", core::wire_path(item.name)}, {"size", item.size}, {"kind", item.kind}};
}

bool is_photos_derivative_path(const fs::path& relative) { return derivative_components(path_components(relative.native())); }

bool is_apple_junk_path(std::string_view path)
{
    const auto home = home_for_shape_test(path);
    if (!home)
        return false;
    // Copied because lstat needs a terminated string, which a string_view does not promise.
    const std::string text(path);
    struct stat st {};
    // lstat looks at the entry itself, so a link is refused even when it points to a regular file.
    if (::lstat(text.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return holds_as_written_and_resolved(path, *home, has_apple_junk_shape);
}

std::expected<std::vector<AppleJunkItem>, std::string> scan_photos_derivatives()
{
    const auto home = core::home_env();
    if (!home)
        return std::unexpected(std::string(core::kHomeNotSetError));
    const fs::path library = fs::path(*home) / kPhotosLibrary;
    std::vector<AppleJunkItem> items;
    std::error_code ec;
    // A missing library is a normal result with no items; only an unset home folder is reported as
    // an error.
    if (!fs::exists(library, ec))
        return items;
    // The path is made relative to the library because the rule looks at the first two components.
    // The walk uses it both to enter folders and to take files, so a folder named "x.plist" is not
    // searched.
    auto derivative = [&](const fs::path& path) { return is_photos_derivative_path(path.lexically_relative(library)); };
    for (std::string_view sub : {std::string_view("resources/derivatives"), std::string_view("resources/caches")}) {
        if (!fs::exists(library / sub, ec))
            continue;
        walk_files(library / sub, derivative, [&](const fs::path& path, const struct stat& st) {
            if (derivative(path))
                items.push_back(apple_item(path, st, "photos-derivative"));
        });
    }
    return post_process(std::move(items));
}

std::expected<std::vector<AppleJunkItem>, std::string> scan_mail_attachments()
{
    const auto home = core::home_env();
    if (!home)
        return std::unexpected(std::string(core::kHomeNotSetError));
    const fs::path mail = fs::path(*home) / kMailFolder;
    std::vector<AppleJunkItem> items;
    std::error_code ec;
    if (!fs::exists(mail, ec))
        return items;
    auto take = [&](const fs::path& path, const struct stat& st) { items.push_back(apple_item(path, st, "mail-attachment")); };
    // Folders named Attachments are collected whole; the others are searched, their files ignored.
    walk_files(mail, [&](const fs::path& dir) {
        // The name has to match exactly, including case, as it does in has_apple_junk_shape.
        if (dir.filename() != kAttachments)
            return true;
        // The inner walk takes the whole folder, nested ones included. Returning false then keeps
        // the outer walk out of it; otherwise an Attachments folder nested inside would be
        // collected twice.
        walk_files(dir, [](const fs::path&) { return true; }, take);
        return false;
    }, [](const fs::path&, const struct stat&) {});
    return post_process(std::move(items));
}

}  // namespace brisklane::junk
