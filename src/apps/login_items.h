#pragma once  // src/apps/login_items.h: the login and background items the system's background-task database records

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "core/json.h"

namespace brisklane::apps {

// The answer when the user declines the system's approval prompt; the web UI recognises it.
inline constexpr std::string_view kLoginItemsDeclined = "LOGIN_ITEMS_DECLINED";

struct LoginItem {
    std::string name;
    std::optional<std::string> developer;
    std::string kind;  // "Login Item", "Background Agent" or "App"
    bool enabled = false;
    std::optional<std::string> path;      // the record's URL exactly as printed
    std::optional<std::string> icon_png;  // Base64 PNG of the item's application
};

// Keys in declared order; absent values are null.
void to_json(core::Json& out, const LoginItem& item);

// The rows of `dump` (the text of `sfltool dumpbtm`) in the section of user `uid`: records of
// the types login item, agent and app, sorted stably by the Unicode-lowercased name, neighbours
// with the same name and kind listed once. Icons are not looked up.
[[nodiscard]] std::vector<LoginItem> parse_login_items(std::string_view dump, uid_t uid);

// The local file path a record's URL names: a path as printed when it starts with "/", or the
// percent-decoded path of a file URL whose host is empty or "localhost"; nothing otherwise.
[[nodiscard]] std::optional<std::string> local_path_of(std::string_view url);

// The current user's items with their icons, an empty list when sfltool cannot start, or
// kLoginItemsDeclined when it fails (the user declined the prompt). sfltool's limit is long,
// because the system holds it while its approval prompt waits for the person. Blocking.
[[nodiscard]] std::expected<std::vector<LoginItem>, std::string> read_login_items();

}  // namespace brisklane::apps
