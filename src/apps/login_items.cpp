/*
 * Turns the text dump of the system's background-item database into rows for one user, then
 * attaches icons. The reader runs sfltool, passes its output as lossy UTF-8 to the parser with the
 * real user id, and looks up an icon for each row whose URL names a local path. The parser
 * collects "Key: value" lines in one pending record, which becomes a row or is dropped when the
 * next record, the next section or the end of the text arrives. Parsing needs no process or disk
 * access, so it can run on any text.
 */
#include "apps/login_items.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "apps/app_icon.h"
#include "core/runner.h"
#include "core/text.h"
#include "core/unicode_case.h"

namespace brisklane::apps {
namespace {

// The system's approval prompt stays open until the person answers it.
constexpr std::uint32_t kSfltoolTimeoutSecs = 15 * 60;

struct PendingRecord {
    std::optional<std::string> name, developer, type, disposition, url;
};

// Turns the printed placeholder "(null)" into an absent value, so the JSON carries null. It is
// applied to the developer and URL only; a name is kept as printed.
std::optional<std::string> present(std::optional<std::string> value)
{
    if (value && *value == "(null)")
        return std::nullopt;
    return value;
}

// Matches only the start of the type, with case: "agent (0x8)" is a Background Agent, while
// "legacy agent" gives nothing and its record is dropped.
std::optional<std::string> kind_of(std::string_view type)
{
    if (type.starts_with("login item"))
        return "Login Item";
    if (type.starts_with("agent"))
        return "Background Agent";
    if (type.starts_with("app"))
        return "App";
    return std::nullopt;
}

void finish(PendingRecord& pending, std::vector<LoginItem>& rows)
{
    // The exchange empties the pending record before any early return, so the fields of a dropped
    // record cannot leak into the next one.
    PendingRecord record = std::exchange(pending, {});
    if (!record.name || !record.type)
        return;
    auto kind = kind_of(*record.type);
    if (!kind)
        return;
    // The bracket is part of the test, so "[enabled, allowed]" counts and "[disabled, allowed]"
    // does not. A record without a disposition is listed as not enabled.
    const bool enabled = record.disposition && record.disposition->find("[enabled") != std::string::npos;
    rows.push_back({*record.name, present(record.developer), *kind, enabled, present(record.url), std::nullopt});
}

// Sets one pending field from a "Key: value" line; other lines change nothing.
void read_field(std::string_view line, PendingRecord& pending)
{
    struct Field {
        std::string_view prefix;
        std::optional<std::string> PendingRecord::*slot;
    };
    static constexpr Field kFields[] = {
        {"Name:", &PendingRecord::name},
        {"Developer Name:", &PendingRecord::developer},
        {"Type:", &PendingRecord::type},
        {"Disposition:", &PendingRecord::disposition},
        {"URL:", &PendingRecord::url},
    };
    for (const Field& field : kFields) {
        // Prefixes are tested at the start of the line, so "Developer Name:" is not taken for
        // "Name:". A key repeated within a record overwrites the earlier value.
        if (!line.starts_with(field.prefix))
            continue;
        pending.*field.slot = std::string(core::trim_white_space(line.substr(field.prefix.size())));
        return;
    }
}

std::string_view trim_leading(std::string_view text)
{
    const std::string_view trimmed = core::trim_white_space(text);
    // Cuts by the distance between the two views' starts, which keeps trailing white space. This
    // relies on the trimmed view pointing into the same text; the empty case returns before the
    // subtraction.
    return trimmed.empty() ? trimmed : text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

std::string percent_decoded(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two more characters: "%2F" becomes 2 * 16 + 15 = 47, a "/", while a
        // cut-off "%2" or a non-hex "%zz" is copied unchanged.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = core::hex_digit_value(text[i + 1]);
            const int low = core::hex_digit_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace

void to_json(core::Json& out, const LoginItem& item)
{
    const auto optional = [](const auto& value) { return value ? core::Json(*value) : core::Json(); };
    out = core::Json::object();
    out["name"] = item.name;
    out["developer"] = optional(item.developer);
    out["kind"] = item.kind;
    out["enabled"] = item.enabled;
    out["path"] = optional(item.path);
    out["icon_png"] = optional(item.icon_png);
}

std::vector<LoginItem> parse_login_items(std::string_view dump, uid_t uid)
{
    // The closing space keeps user 501 from matching the section of user 5012.
    const std::string header = "Records for UID " + std::to_string(uid) + " ";
    std::vector<LoginItem> rows;
    PendingRecord pending;
    bool in_section = false;
    for (std::size_t start = 0; start < dump.size();) {
        const auto end = std::min(dump.find('\n', start), dump.size());
        std::string_view line = dump.substr(start, end - start);
        start = end + 1;
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        line = trim_leading(line);
        if (line.starts_with("Records for UID")) {
            // Closes the last record of the section that ends here, before the flag changes; lines
            // of other users' sections never reach the pending record.
            finish(pending, rows);
            in_section = line.find(header) != std::string_view::npos;
        } else if (!in_section) {
            continue;
        } else if (line.starts_with('#') && line.ends_with(':')) {
            finish(pending, rows);
        } else {
            read_field(line, pending);
        }
    }
    finish(pending, rows);

    std::vector<std::pair<std::string, LoginItem>> keyed;
    // The key is computed before the pair's constructor moves the row, so the name is still intact
    // when it is lowercased.
    for (LoginItem& row : rows)
        keyed.emplace_back(core::unicode_lower(row.name), std::move(row));
    std::ranges::stable_sort(keyed, {}, &std::pair<std::string, LoginItem>::first);
    std::vector<LoginItem> sorted;
    for (auto& [key, row] : keyed)
        if (sorted.empty() || sorted.back().name != row.name || sorted.back().kind != row.kind)
            sorted.push_back(std::move(row));
    return sorted;
}

std::optional<std::string> local_path_of(std::string_view url)
{
    if (url.starts_with('/'))
        return std::string(url);
    if (url.size() < 5 || !core::equals_ascii_ci(url.substr(0, 5), "file:"))
        return std::nullopt;
    std::string_view rest = url.substr(5);
    // Cuts the query and fragment before decoding, so an escaped "%3F" or "%23" stays part of the
    // path. With neither mark present both searches give npos and the whole text remains.
    rest = rest.substr(0, std::min(rest.find('?'), rest.find('#')));
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !core::equals_ascii_ci(host, "localhost"))
            return std::nullopt;
        rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
    }
    if (!rest.starts_with('/'))
        return std::nullopt;
    return percent_decoded(rest);
}

std::expected<std::vector<LoginItem>, std::string> read_login_items()
{
    core::Command command;
    command.program = "sfltool";
    command.args = {"dumpbtm"};
    const auto run = core::run_with_timeout(command, kSfltoolTimeoutSecs);
    if (!run)
        return std::vector<LoginItem>{};
    if (run->wait_status != 0)
        return std::unexpected(std::string(kLoginItemsDeclined));
    std::vector<LoginItem> items = parse_login_items(core::lossy_utf8(run->stdout_bytes), ::getuid());
    // Only the icon lookup uses the decoded path; the item keeps its URL as printed. Items without
    // a local path keep a null icon.
    for (LoginItem& item : items)
        if (auto local = item.path ? local_path_of(*item.path) : std::nullopt)
            item.icon_png = app_icon_png(*local);
    return items;
}

}  // namespace brisklane::apps
