/*
 * Runs a table of URLs through opener_allows and compares each verdict with the expected one. The
 * accepted rows are the maker's https origin and a set of share pages; most refused rows differ
 * from an accepted one in a single part, such as scheme, port, host or path. A new rule is covered
 * by adding a row. Its name becomes part of the test's name, so it must be unique and made of
 * letters, digits and underscores.
 */
#include "shell/opener_scope.h"

#include <gtest/gtest.h>

namespace brisklane::shell {
namespace {

struct ScopeCase {
    const char* name;
    const char* url;
    bool allowed;
};
// gtest finds this by argument-dependent lookup and prints the row's name in its output instead of
// the bytes of the struct.
void PrintTo(const ScopeCase& c, std::ostream* os) { *os << c.name; }
class OpenerScope : public testing::TestWithParam<ScopeCase> {};

TEST_P(OpenerScope, AllowsOnlyTheMakersSiteAndTheSharePages)
{
    EXPECT_EQ(opener_allows(GetParam().url), GetParam().allowed) << GetParam().url;
}

// In userinfo_trick the text before the @ is user information, so the host is what follows it; in
// suffix_lookalike the maker's name is just the leading labels of another domain. A comparison of
// text prefixes would accept both. The climbing row begins with the allowed share path, but its
// two .. segments take /intent/post/../../settings to /settings. Port 443 is the default of https,
// so naming it leaves the origin the same.
INSTANTIATE_TEST_SUITE_P(Urls, OpenerScope, testing::Values(
    ScopeCase{"maker_bare_origin", "https://brisklane.app", true},
    ScopeCase{"maker_page_below", "https://brisklane.app/docs/cleaning?from=app", true},
    ScopeCase{"maker_default_port", "https://brisklane.app:443/", true},
    ScopeCase{"maker_over_http", "http://brisklane.app/", false},
    ScopeCase{"maker_other_port", "https://brisklane.app:8443/", false},
    ScopeCase{"userinfo_trick", "https://brisklane.app@evil.example/", false},
    ScopeCase{"suffix_lookalike", "https://brisklane.app.evil.example/", false},
    ScopeCase{"mailto", "mailto:support@brisklane.app", false},
    ScopeCase{"x_intent_post", "https://x.com/intent/post?text=freed%203%20GB", true},
    ScopeCase{"x_other_path", "https://x.com/home", false},
    ScopeCase{"instagram_root_only", "https://www.instagram.com/", true},
    ScopeCase{"instagram_below_root", "https://www.instagram.com/p/abc", false},
    ScopeCase{"tiktok_root_only", "https://www.tiktok.com/@someone", false},
    ScopeCase{"facebook_sharer", "https://www.facebook.com/sharer/sharer.php?u=x", true},
    ScopeCase{"linkedin_feed", "https://www.linkedin.com/feed/?shareActive=true", true},
    ScopeCase{"peerlist_scroll", "https://peerlist.io/scroll", true},
    ScopeCase{"reddit_submit", "https://www.reddit.com/submit?title=x", true},
    ScopeCase{"threads_intent", "https://www.threads.net/intent/post?text=x", true},
    ScopeCase{"bluesky_compose", "https://bsky.app/intent/compose?text=x", true},
    ScopeCase{"climbing_out_of_share_path", "https://x.com/intent/post/../../settings", false},
    ScopeCase{"blank_inside", "https://x.com/intent/post x", false}),
    [](const testing::TestParamInfo<ScopeCase>& info) { return info.param.name; });

}  // namespace
}  // namespace brisklane::shell
