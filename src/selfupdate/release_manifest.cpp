/*
 * Turns the texts that describe a release into checked values: versions, the words of a signed
 * comment, the file name in an address and the manifest's JSON. compare_versions relies on
 * parse_version having refused leading zeros. parse_manifest accepts a version only if
 * parse_version reads it but keeps the original text, so callers can parse it again without
 * failure and compare it with the signed text. No signature is verified here; the manifest's is
 * only base64-decoded.
 */
#include "selfupdate/release_manifest.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/base64.h"
#include "core/number_text.h"
#include "core/text.h"

namespace brisklane::selfupdate {
namespace {

// An empty text is not a number, although all_of alone would say yes to it.
bool all_digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A numeric part: digits without a leading zero (except "0" itself).
std::optional<std::uint64_t> read_number(std::string_view text)
{
    if (!all_digits(text) || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    return core::parse_unsigned(text);
}

bool identifier_ok(std::string_view id)
{
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

std::unexpected<std::string> invalid(std::string_view why)
{
    return std::unexpected("The update manifest is invalid: " + std::string(why));
}

std::optional<std::string> text_member(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

std::optional<SemanticVersion> parse_version(std::string_view text)
{
    if (text.starts_with('v'))
        text.remove_prefix(1);
    // The build part goes first because it may hold a hyphen: in "1.4.0+a-b" the search for '-'
    // would otherwise take "b" for a pre-release.
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        for (const auto id : core::split(text.substr(plus + 1), '.'))
            if (!identifier_ok(id))
                return std::nullopt;
        text = text.substr(0, plus);
    }
    SemanticVersion version;
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        for (const auto id : core::split(text.substr(dash + 1), '.')) {
            // Leading zeros are refused only in all-digit identifiers: "rc.01" fails, "rc.0a"
            // passes. compare_versions needs this, as it orders numbers by their length.
            if (!identifier_ok(id) || (all_digits(id) && id.size() > 1 && id.front() == '0'))
                return std::nullopt;
            version.prerelease.emplace_back(id);
        }
        text = text.substr(0, dash);
    }
    const auto numbers = core::split(text, '.');
    if (numbers.size() != 3)
        return std::nullopt;
    const auto major = read_number(numbers[0]);
    const auto minor = read_number(numbers[1]);
    const auto patch = read_number(numbers[2]);
    if (!major || !minor || !patch)
        return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b)
{
    if (auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); order != 0)
        return order;
    // Decided before the loop, because an empty list would otherwise count as the shorter and so
    // the smaller one.
    if (a.prerelease.empty() != b.prerelease.empty())
        return a.prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    for (std::size_t i = 0; i < std::min(a.prerelease.size(), b.prerelease.size()); ++i) {
        const std::string& x = a.prerelease[i];
        const std::string& y = b.prerelease[i];
        const bool x_number = all_digits(x);
        const bool y_number = all_digits(y);
        std::strong_ordering order = std::strong_ordering::equal;
        // Digits stay text so that no length can overflow: "9" against "10" is decided by 1 < 2
        // characters, "10" against "12" byte-wise. A number sorts before a word, so "1" comes
        // before "rc".
        if (x_number && y_number)
            order = x.size() != y.size() ? x.size() <=> y.size() : x <=> y;  // no leading zeros
        else if (x_number != y_number)
            order = x_number ? std::strong_ordering::less : std::strong_ordering::greater;
        else
            order = x <=> y;
        if (order != 0)
            return order;
    }
    // All shared identifiers are equal here, so the longer list wins: "rc.1" comes after "rc". Two
    // empty lists are equal, so versions that differ only after '+' compare equal.
    return a.prerelease.size() <=> b.prerelease.size();
}

std::expected<SignedRelease, std::string> parse_signed_release(std::string_view trusted_comment)
{
    SignedRelease release;
    int files = 0;
    int versions = 0;
    // Words with other keys, such as "timestamp:", are skipped. Counting instead of stopping at
    // the first match is what lets a repeated word be refused below.
    for (const auto word : core::split(trusted_comment, ' ')) {
        if (word.starts_with("file:")) {
            release.file = std::string(word.substr(5));
            ++files;
        } else if (word.starts_with("version:")) {
            release.version = std::string(word.substr(8));
            ++versions;
        }
    }
    // A word given twice could be read either way by different readers, so it names nothing.
    if (files != 1 || release.file.empty())
        return std::unexpected(std::string("The update signature does not name one file"));
    if (versions != 1 || release.version.empty())
        return std::unexpected(std::string("The update signature does not name one version"));
    return release;
}

std::string_view package_file_name(std::string_view url)
{
    // The query goes first because it may hold slashes: "host/dir/app?x=/y" gives "app", not "y".
    url = url.substr(0, url.find_first_of("?#"));
    const auto scheme = url.find("://");
    // Starting after the three characters of "://" keeps their slashes from counting as the path,
    // so an address with only a host gives an empty name. The result is a view into the caller's
    // text and must not outlive it.
    const auto path = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
    if (path == std::string_view::npos)
        return {};
    return url.substr(url.rfind('/') + 1);
}

std::string_view current_platform_key()
{
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#else
    return "linux-unknown";
#endif
}

std::expected<ReleaseManifest, std::string> parse_manifest(std::string_view json_text, std::string_view platform_key)
{
    // With exceptions off, broken JSON comes back as a discarded value, which is not an object, so
    // the next check catches both cases.
    const auto document = nlohmann::json::parse(json_text, nullptr, false);
    if (!document.is_object())
        return invalid("not a JSON object");
    ReleaseManifest manifest;
    auto version = text_member(document, "version");
    if (!version || !parse_version(*version))
        return invalid("the version does not read");
    manifest.version = std::move(*version);
    if (const auto notes = document.find("notes"); notes != document.end() && !notes->is_null()) {
        if (!notes->is_string())
            return invalid("the notes are not text");
        manifest.notes = notes->get<std::string>();
    }
    const auto platforms = document.find("platforms");
    if (platforms == document.end() || !platforms->is_object())
        return invalid("no platforms");
    const auto entry = platforms->find(std::string(platform_key));
    if (entry == platforms->end())
        return std::unexpected(std::string("No update for this platform"));
    if (!entry->is_object())
        return invalid("the platform entry is not an object");
    auto url = text_member(*entry, "url");
    if (!url || !url->starts_with("https://"))
        return invalid("the package address is not https");
    manifest.url = std::move(*url);
    const auto signature = text_member(*entry, "signature");
    auto signature_file = signature ? core::base64_decode(*signature) : std::unexpected(std::string("missing"));
    if (!signature_file)
        return invalid("the signature does not decode");
    manifest.signature = std::move(*signature_file);
    // The size may be left out, but a negative, fractional or null one fails the whole manifest
    // instead of counting as absent.
    if (const auto size = entry->find("size"); size != entry->end()) {
        if (!size->is_number_unsigned())
            return invalid("the size is not a whole number");
        manifest.size_bytes = size->get<std::uint64_t>();
    }
    return manifest;
}

}  // namespace brisklane::selfupdate
