#pragma once  // src/achievements/review.h: the in-app review, checked and posted to the web site

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "achievements/web_client.h"
#include "core/json.h"

namespace brisklane::achievements {

struct ReviewDraft {
    std::uint8_t rating = 0;
    std::string review;
    std::string name;
    std::string country;
    std::string email;
    bool consent = false;
    bool incentivized = false;
    std::uint64_t elapsed_ms = 0;
};

// The draft record the command layer checked ({"rating", "review", …, "elapsedMs"}).
[[nodiscard]] ReviewDraft review_draft_from_json(const core::Json& draft);

// The first rule the draft breaks, as the page's error word: "invalid_rating",
// "invalid_review", "invalid_name", "invalid_email" or "no_consent"; lengths are counted in
// Unicode scalar values after trimming white space.
[[nodiscard]] std::expected<void, std::string> check_review(const ReviewDraft& draft);

// An address with one part before the first "@", a domain after it holding no further "@" and
// a "." with at least one byte before its last "." and two characters after, and no white space.
[[nodiscard]] bool is_valid_email(std::string_view text);

// The body sent for a checked draft, members in the order the web site reads them.
[[nodiscard]] core::Json review_submission(const ReviewDraft& draft);

// Checks the draft and posts it to "<site>/api/submit-review". Fails with a check word, or
// "server" (no usable site address, the client could not be set up, a status other than 2xx
// and 429), "offline" (no status, or an unreadable reply) or "rate_limited". Blocks.
[[nodiscard]] std::expected<void, std::string> submit_review(const WebServiceSettings& settings,
                                                             const ReviewDraft& draft);

}  // namespace brisklane::achievements
