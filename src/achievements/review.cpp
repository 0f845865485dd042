/*
 * Checks a review draft, builds its JSON body and posts it; submit_review runs these steps in
 * order and stops at the first failure. The checks and the body trim the text fields in the same
 * way, so the lengths checked are those of the text sent. The draft itself is left unchanged.
 */
#include "achievements/review.h"

#include <algorithm>

#include "core/app_version.h"
#include "core/text.h"

namespace brisklane::achievements {
namespace {

// The count of code points in valid UTF-8: every byte that does not continue a sequence.
[[nodiscard]] std::size_t char_count(std::string_view text)
{
    // Continuation bytes have the form 10xxxxxx, so "é" (C3 A9) counts once: C3 & 0xC0 gives C0,
    // but A9 & 0xC0 gives 80.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

[[nodiscard]] std::string trimmed(std::string_view text)
{
    return std::string(core::trim_white_space(text));
}

// True when some code point of `text` is Unicode white space.
[[nodiscard]] bool has_white_space(std::string_view text)
{
    // White space such as U+3000 takes three bytes (E3 80 80) and has to reach is_blank whole, so
    // the loop steps by code point, with the length taken from the lead byte. At the end of the
    // text substr clips a sequence that is cut short.
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead >= 0xF0)
            length = 4;
        else if (lead >= 0xE0)
            length = 3;
        else if (lead >= 0xC0)
            length = 2;
        const std::string_view one = text.substr(i, length);
        if (core::is_blank(one))
            return true;
        i += length;
    }
    return false;
}

}  // namespace

ReviewDraft review_draft_from_json(const core::Json& d)
{
    ReviewDraft draft;
    draft.rating = d.at("rating").get<std::uint8_t>();
    draft.review = d.at("review").get<std::string>();
    draft.name = d.at("name").get<std::string>();
    draft.country = d.at("country").get<std::string>();
    draft.email = d.at("email").get<std::string>();
    draft.consent = d.at("consent").get<bool>();
    draft.incentivized = d.at("incentivized").get<bool>();
    draft.elapsed_ms = d.at("elapsedMs").get<std::uint64_t>();
    return draft;
}

bool is_valid_email(std::string_view t)
{
    const auto at = t.find('@');
    if (at == std::string_view::npos || at == 0)
        return false;
    const std::string_view domain = t.substr(at + 1);
    if (domain.find('@') != std::string_view::npos)
        return false;
    const auto dot = domain.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || char_count(domain.substr(dot + 1)) < 2)
        return false;
    return !has_white_space(t);
}

std::expected<void, std::string> check_review(const ReviewDraft& d)
{
    if (d.rating < 1 || d.rating > 5)
        return std::unexpected("invalid_rating");
    const std::size_t review = char_count(trimmed(d.review));
    if (review < 20 || review > 1500)
        return std::unexpected("invalid_review");
    const std::size_t name = char_count(trimmed(d.name));
    if (name < 1 || name > 60 || char_count(trimmed(d.country)) > 60)
        return std::unexpected("invalid_name");
    // The address is optional: one that is empty after trimming skips both the length and the form
    // check.
    const std::string email = trimmed(d.email);
    if (!email.empty() && (char_count(email) > 120 || !is_valid_email(email)))
        return std::unexpected("invalid_email");
    if (!d.consent)
        return std::unexpected("no_consent");
    return {};
}

core::Json review_submission(const ReviewDraft& d)
{
    // Consent is written as a constant, which is right only for a draft that check_review has
    // passed. An elapsed time of 1200 is sent as 3000; larger values go unchanged.
    return {{"rating", d.rating},
            {"review", trimmed(d.review)},
            {"name", trimmed(d.name)},
            {"country", trimmed(d.country)},
            {"email", trimmed(d.email)},
            {"consent", true},
            {"incentivized", d.incentivized},
            {"elapsedMs", std::max<std::uint64_t>(d.elapsed_ms, 3000)},
            {"appVersion", core::kAppVersion}};
}

std::expected<void, std::string> submit_review(const WebServiceSettings& settings, const ReviewDraft& draft)
{
    auto checked = check_review(draft);
    if (!checked)
        return checked;
    auto site = usable_https_base(settings.site_base);
    if (!site)
        return std::unexpected("server");
    auto reply = post_json(settings, *site + "/api/submit-review", review_submission(draft));
    if (!reply)
        return std::unexpected(reply.error());
    if (reply->status >= 200 && reply->status <= 299)
        return {};
    return std::unexpected(reply->status == 429 ? "rate_limited" : "server");
}

}  // namespace brisklane::achievements
