/*
 * Gathers what an update check needs from outside: text over HTTPS, the macOS major version, the
 * store country and the App Store's answer. Every outside call has a time limit, and a failure
 * ends as nothing or a fixed default, not as an error to handle. For the App Store, store_country
 * supplies the country that app_store_lookup_url takes, and apply_app_store_answer reads a lookup
 * answer into a row.
 */
#include "apps/update_sources.h"

#include "core/json.h"
#include "core/runner.h"
#include "core/text.h"

namespace brisklane::apps {
namespace {

constexpr std::uint32_t kSystemQuerySecs = 2;
constexpr std::uint32_t kDefaultMacosMajor = 13;

bool is_ascii_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// `text` lowered when it is exactly two ASCII letters.
std::optional<std::string> two_letters(std::string_view text)
{
    if (text.size() != 2 || !is_ascii_letter(text[0]) || !is_ascii_letter(text[1]))
        return std::nullopt;
    return core::ascii_lower(text);
}

// The first two characters of `text`, counted as Unicode scalar values so that a
// multi-byte character is never split (and then fails the letter test).
std::string_view first_two_chars(std::string_view text)
{
    std::size_t end = 0;
    // Each pass takes one byte and then the continuation bytes (top bits 10) that follow it.
    // "atzzzz" gives "at"; a two-byte character and a letter give three bytes, which two_letters
    // refuses by size.
    for (int chars = 0; chars < 2 && end < text.size(); ++chars) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
    }
    return text.substr(0, end);
}

}  // namespace

std::optional<std::string> fetch_update_text(std::string_view url, std::uint32_t timeout_secs,
                                             const UpdateSettings& settings)
{
    if (url.size() <= 7 || !url.starts_with("https://"))
        return std::nullopt;
    auto body = core::https_get(url, {.timeout = std::chrono::seconds(timeout_secs), .max_bytes = kUpdateAnswerMaxBytes}, settings.trust);
    if (!body)
        return std::nullopt;
    return core::lossy_utf8(*body);
}

std::uint32_t macos_major_version()
{
    const auto output = core::run_capture("sw_vers", {"-productVersion"}, kSystemQuerySecs);
    if (!output)
        return kDefaultMacosMajor;
    // The trim matters when the answer has no ".": major_version_number would refuse the line
    // ending in "15\n".
    return major_version_number(core::trim_white_space(*output)).value_or(kDefaultMacosMajor);
}

std::string store_country_of(std::string_view locale)
{
    // The region override wins over the language's region: "de_CH@rg=atzzzz" gives "at", not "ch".
    // An override that is not two letters falls through to the region.
    if (const std::size_t at = locale.find("rg="); at != std::string_view::npos) {
        std::string_view rest = locale.substr(at + 3);
        // Only the text up to a second "rg=" counts: "@rg=arg=at" leaves "a", which is too short,
        // so the override is passed over.
        rest = rest.substr(0, rest.find("rg="));
        if (auto country = two_letters(first_two_chars(rest)))
            return *country;
    }
    // Cutting at "@" first keeps an "_" among the keywords from being taken for the start of the
    // region.
    std::string_view head = locale.substr(0, locale.find('@'));
    const std::size_t underscore = head.find('_');
    if (underscore != std::string_view::npos) {
        std::string_view region = head.substr(underscore + 1);
        region = region.substr(0, region.find('_'));
        if (auto country = two_letters(first_two_chars(region)))
            return *country;
    }
    return "us";
}

std::string store_country()
{
    const auto output = core::run_capture("defaults", {"read", "-g", "AppleLocale"}, kSystemQuerySecs);
    return store_country_of(core::trim_white_space(output.value_or("")));
}

std::string app_store_lookup_url(std::string_view endpoint, std::string_view bundle_id, std::string_view country)
{
    return std::string(endpoint) + "/lookup?bundleId=" + core::percent_encode(bundle_id)
        + "&entity=macSoftware&country=" + core::percent_encode(country);
}

void apply_app_store_answer(std::string_view answer, AppUpdate& row)
{
    // The last argument turns exceptions off, so malformed text comes back as a discarded value
    // and the row stays untouched.
    const core::Json document = core::Json::parse(answer, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return;
    const auto results = document.find("results");
    // The order matters: front() may be called only on an array known to hold an element.
    if (results == document.end() || !results->is_array() || results->empty() || !results->front().is_object())
        return;
    const core::Json& first = results->front();
    // Target and version are filled independently, so an answer with just one of them still
    // updates that part of the row.
    if (const auto id = first.find("trackId"); id != first.end() && id->is_number_integer()) {
        // The unsigned test comes first because a number too large for int64_t could turn negative
        // in the conversion. dump() writes the integer as plain digits, the form
        // is_valid_app_store_id expects.
        if (id->is_number_unsigned() || id->get<std::int64_t>() >= 0)
            row.target = id->dump();
    }
    if (const auto version = first.find("version"); version != first.end() && version->is_string()) {
        row.latest_version = version->get<std::string>();
        // Uses the version stored just above. A row whose installed version has no digit gets
        // Unknown here, though it now has a latest version.
        row.status = status_against(row.installed_version, *row.latest_version);
    }
}

}  // namespace brisklane::apps
