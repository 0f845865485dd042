/*
 * Finds the media folders of Messages, WhatsApp and Telegram and the user's screenshot files, and
 * removes the ones a request names. The scan builds candidate specs per app, measures them with
 * items_from_specs and keeps those is_chat_media_path accepts. Cleaning puts every requested path
 * through that same test before removing anything. The candidate builders and the shapes in
 * chat_shape therefore have to change together: a candidate without a matching shape vanishes from
 * the scan, and its path is refused when cleaning.
 */
#include "junk/chat_attachments.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "core/app_paths.h"
#include "core/text.h"
#include "core/wire_path.h"
#include "junk/cache_specs.h"
#include "junk/name_rules.h"
#include "junk/path_shapes.h"
#include "safety/clean_engine.h"
#include "safety/path_guard.h"
#include "storage/scan_registry.h"

namespace brisklane::junk {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kDot = " \u00b7 ";

constexpr std::string_view kMessagesAttachments = "Library/Messages/Attachments";
constexpr std::string_view kGroupContainers = "Library/Group Containers";
constexpr std::string_view kWhatsAppMedia = "Library/Group Containers/group.net.whatsapp.WhatsApp.shared/Message/Media";
constexpr std::string_view kTelegramDesktop = "Library/Application Support/Telegram Desktop/tdata/user_data";
constexpr std::string_view kTelegramGroupSuffix = ".ru.keepcoder.Telegram";
constexpr std::string_view kTelegramAccountPrefix = "account-";

constexpr std::string_view kMessagesDescription =
    "Photos, videos and files received or sent in Messages. The conversation text stays, but these files may not be "
    "downloadable again if the sender removed them or iCloud Messages is off";
constexpr std::string_view kWhatsAppDescription =
    "Media saved from one WhatsApp conversation. Messages stay, but old media may no longer be available from WhatsApp's servers";
constexpr std::string_view kTelegramDesktopDescription =
    "Downloaded chat media. Cloud chats re-download it on demand; files from secret chats cannot be restored";
constexpr std::string_view kTelegramAccountDescription =
    "Downloaded chat media for one Telegram account. Cloud chats re-download it on demand; files from secret chats cannot be restored";
constexpr std::string_view kScreenshotDescription = "Screenshot or screen recording. Not stored anywhere else unless you saved a copy";

constexpr std::array<std::string_view, 3> kScreenshotPrefixes{"Screenshot ", "Screen Shot ", "Screen Recording "};
constexpr std::array<std::string_view, 7> kScreenshotExtensions{"png", "jpg", "jpeg", "heic", "tiff", "mov", "mp4"};

bool is_telegram_group(std::string_view name)
{
    // 22 is the length of the suffix itself, so the bare suffix passes, as does
    // "ABC.ru.keepcoder.Telegram". The comparison is case-sensitive.
    return name.size() >= 22 && name.ends_with(kTelegramGroupSuffix);
}

bool is_telegram_account(std::string_view name)
{
    // 8 is the length of "account-"; whatever follows it, even nothing, is accepted.
    return name.size() >= 8 && name.starts_with(kTelegramAccountPrefix);
}

enum class Needs { Folder, RegularFile };

// The type a relative shape needs, or nothing when the components have none of the shapes.
std::optional<Needs> chat_shape(const Components& r)
{
    // Compares the leading components and ignores the rest. This form of std::equal does not check
    // the end of `r`, so `names` must not be longer than `r`; the case labels below ensure that.
    const auto is = [&r](std::initializer_list<std::string_view> names) {
        return std::equal(names.begin(), names.end(), r.begin(), [](std::string_view a, const std::string& b) { return a == b; });
    };
    // The exact count keeps a shape from matching its parent or its contents.
    // Library/Messages/Attachments/ab has 4 components and matches; the Attachments folder has 3
    // and Attachments/ab/cd has 5, and neither does.
    switch (r.size()) {
    case 2:
        if (r[0] == "Desktop" && is_screenshot_name(r[1]))
            return Needs::RegularFile;
        break;
    case 3:
        if (is({"Pictures", "Screenshots"}) && is_screenshot_name(r[2]))
            return Needs::RegularFile;
        break;
    case 4:
        if (is({"Library", "Messages", "Attachments"}))
            return Needs::Folder;
        break;
    case 6:
        if (is({"Library", "Application Support", "Telegram Desktop", "tdata", "user_data"}) && (r[5] == "cache" || r[5] == "media_cache"))
            return Needs::Folder;
        // The sixth component is free: it is the folder of one conversation, so the Media folder
        // as a whole has no shape.
        if (is({"Library", "Group Containers", "group.net.whatsapp.WhatsApp.shared", "Message", "Media"}))
            return Needs::Folder;
        break;
    case 7:
        if (is({"Library", "Group Containers"}) && is_telegram_group(r[2]) && r[3] == "appstore" && is_telegram_account(r[4])
            && r[5] == "postbox" && r[6] == "media")
            return Needs::Folder;
        break;
    default:
        break;
    }
    return std::nullopt;
}

bool has_chat_shape(const Components& path, const Components& home, Needs needs)
{
    const auto relative = components_below(path, home);
    // An empty optional never equals `needs`, so a path without a shape fails here. The type must
    // match too: a folder named "Screenshot 1.png" on the Desktop is not accepted.
    return relative && chat_shape(*relative) == needs;
}

// lstat does not follow a link, so a link to a folder is not a folder here. A failed call counts
// as no.
bool is_folder_entry(const fs::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_entry(const fs::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// `app` is a view and needs text that outlives the group; chat_groups passes string literals.
struct Group {
    std::string_view app;
    std::vector<CacheItemSpec> candidates;
};

// A spec for every folder entry of `relative_folder`, labelled with `label_prefix` and its name.
std::vector<CacheItemSpec> folder_entries(const fs::path& home, std::string_view relative_folder, std::string_view label_prefix,
                                          std::string_view description)
{
    std::vector<CacheItemSpec> specs;
    for (const std::string& name : list_names(home / relative_folder))
        if (is_folder_entry(home / relative_folder / name))
            specs.push_back({std::string(relative_folder) + "/" + name, std::string(label_prefix) + name, std::string(description), false});
    return specs;
}

std::vector<CacheItemSpec> telegram_candidates(const fs::path& home)
{
    // The two Telegram Desktop specs are added without a check, since measuring drops missing
    // folders. The account folders have to be discovered, because their group and account names
    // vary.
    std::vector<CacheItemSpec> specs{
        {std::string(kTelegramDesktop) + "/media_cache", "Telegram" + std::string(kDot) + "Telegram Desktop media cache",
         std::string(kTelegramDesktopDescription), false},
        {std::string(kTelegramDesktop) + "/cache", "Telegram" + std::string(kDot) + "Telegram Desktop cache",
         std::string(kTelegramDesktopDescription), false},
    };
    for (const std::string& group : list_names(home / kGroupContainers)) {
        if (!is_telegram_group(group))
            continue;
        const std::string appstore = std::string(kGroupContainers) + "/" + group + "/appstore";
        for (const std::string& account : list_names(home / appstore))
            if (is_telegram_account(account))
                specs.push_back({appstore + "/" + account + "/postbox/media", "Telegram" + std::string(kDot) + "media (" + account + ")",
                                 std::string(kTelegramAccountDescription), false});
    }
    return specs;
}

std::vector<CacheItemSpec> screenshot_candidates(const fs::path& home)
{
    std::vector<CacheItemSpec> specs;
    for (std::string_view folder : {std::string_view("Desktop"), std::string_view("Pictures/Screenshots")})
        for (const std::string& name : list_names(home / folder))
            if (is_screenshot_name(name) && is_regular_entry(home / folder / name))
                specs.push_back({std::string(folder) + "/" + name, name, std::string(kScreenshotDescription), false});
    return specs;
}

// The order of the groups decides ties: the later sort is stable, so of two rows with equal size
// the Messages one comes before the WhatsApp one.
std::vector<Group> chat_groups(const fs::path& home)
{
    std::vector<Group> groups;
    groups.push_back({"messages", folder_entries(home, kMessagesAttachments, "Messages" + std::string(kDot) + "attachments group ", kMessagesDescription)});
    groups.push_back({"whatsapp", folder_entries(home, kWhatsAppMedia, "WhatsApp" + std::string(kDot), kWhatsAppDescription)});
    groups.push_back({"telegram", telegram_candidates(home)});
    groups.push_back({"screenshots", screenshot_candidates(home)});
    return groups;
}

}  // namespace

void to_json(core::Json& out, const ChatAttachmentItem& item)
{
    out = {{"path", core::wire_path(item.path)}, {"name", core::wire_path(item.name)}, {"size", item.size},
           {"app", item.app},    {"description", item.description}, {"safe_default", item.safe_default}};
}

bool is_screenshot_name(std::string_view name)
{
    // Prefixes are case-sensitive and end in a space, while the extension ignores ASCII case:
    // "Screenshot 1.PNG" passes, "screenshot 1.png" and "Screenshot.png" do not.
    if (std::ranges::none_of(kScreenshotPrefixes, [name](std::string_view p) { return name.starts_with(p); }))
        return false;
    const auto extension = name_extension(name);
    return extension && std::ranges::any_of(kScreenshotExtensions, [&](std::string_view e) { return equals_ascii_ci(*extension, e); });
}

bool is_chat_media_path(std::string_view path)
{
    const auto home = home_for_shape_test(path);
    if (!home)
        return false;
    const std::string text(path);
    struct stat st {};
    // check_safe_path returns a value when it refuses a path, so a value here means false. A link
    // is turned away before the shape is looked at.
    if (::lstat(text.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || safety::check_safe_path(text))
        return false;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
        return false;
    // The type comes from the entry on disk and is captured by the lambda, so has_chat_shape
    // compares the shape with what the path really is.
    const Needs type = S_ISDIR(st.st_mode) ? Needs::Folder : Needs::RegularFile;
    return holds_as_written_and_resolved(path, *home, [type](const Components& p, const Components& h) { return has_chat_shape(p, h, type); });
}

std::vector<ChatAttachmentItem> find_chat_attachments(const fs::path& home, const std::atomic<bool>& cancel)
{
    std::vector<ChatAttachmentItem> items;
    // Read once and shared by the four groups, so their candidates are measured against the same
    // guard state.
    const safety::GuardContext guard = safety::read_guard_context();
    for (const Group& group : chat_groups(home))
        for (JunkItem& measured : items_from_specs(home, group.candidates, guard, cancel)) {
            // items_from_specs asks the guard but knows nothing of shapes. This is the test
            // clean_chat_attachments applies, so a row it would refuse is not listed.
            if (!is_chat_media_path(measured.path.native()))
                continue;
            items.push_back(ChatAttachmentItem{.path = measured.path.native(), .name = std::move(measured.name), .size = measured.size,
                                               .app = std::string(group.app), .description = std::move(measured.description)});
        }
    std::erase_if(items, [](const ChatAttachmentItem& item) { return safety::is_user_protected(item.path); });
    std::ranges::stable_sort(items, [](const ChatAttachmentItem& a, const ChatAttachmentItem& b) { return a.size > b.size; });
    std::erase_if(items, [](const ChatAttachmentItem& item) { return safety::check_safe_path(item.path).has_value(); });
    return items;
}

std::expected<core::Json, std::string> scan_chat_attachments(const std::optional<std::string>& scan_id)
{
    const auto home = core::home_env();
    if (!home)
        return std::unexpected(std::string(core::kHomeNotSetError));
    // A named local, so the registration and its cancel flag last until the result has been built.
    const storage::ScanGuard guard = storage::register_scan(scan_id);  // unregisters however the scan ends
    return core::Json(find_chat_attachments(*home, *guard.flag()));
}

std::expected<core::Json, std::string> clean_chat_attachments(const std::vector<std::string>& paths)
{
    // The whole list is checked before the first removal, so one path that fails refuses the
    // request and nothing is deleted. An empty list passes the loop and goes on to clean_paths.
    for (const std::string& path : paths)
        if (!is_chat_media_path(path))
            return std::unexpected("Refusing to remove " + core::lossy_utf8(path) + ": not a chat attachment folder or screenshot file");
    const safety::CleanOutcome outcome = safety::clean_paths(paths, "chat_attachments");
    // A message from the engine becomes the error of the whole call; without one the reply is an
    // empty Json value.
    if (outcome.message)
        return std::unexpected(*outcome.message);
    return core::Json();
}

}  // namespace brisklane::junk
