/*
 * Checks what the update sources are asked and how their answers are read: the store country taken
 * from a locale text, the lookup address built from a bundle identifier, and the store's JSON
 * answer applied to a row. These three are tables of text cases. The last test runs the two system
 * lookups against fake tools, first with useful answers and then without, to pin the fallback
 * values.
 */
#include "apps/update_sources.h"

#include <gtest/gtest.h>

#include "support/fake_tools.h"

namespace brisklane::apps {
namespace {

struct CountryCase {
    const char* name;
    const char* locale;
    const char* country;
};
void PrintTo(const CountryCase& c, std::ostream* os) { *os << c.name; }
class StoreCountry : public testing::TestWithParam<CountryCase> {};

TEST_P(StoreCountry, ComesFromTheRegion)
{
    EXPECT_EQ(store_country_of(GetParam().locale), GetParam().country);
}

// An override after "@rg=" beats the region: de_CH@rg=atzzzz gives "at" from the first two letters
// of its value. One that is too short, such as "1", leaves the region in force, and a locale with
// no region at all gives "us".
INSTANTIATE_TEST_SUITE_P(Locales, StoreCountry, testing::Values(
    CountryCase{"language_and_region", "en_GB", "gb"},
    CountryCase{"region_override", "de_CH@rg=atzzzz", "at"},
    CountryCase{"override_stops_at_next_override", "en_GB@rg=xrg=fr", "gb"},
    CountryCase{"broken_override_falls_back_to_region", "fr_CA@rg=1", "ca"},
    CountryCase{"region_then_variant", "sr_RS_LATN", "rs"},
    CountryCase{"lower_cased", "pt_BR", "br"},
    CountryCase{"bare_language", "en", "us"},
    CountryCase{"empty", "", "us"}),
    [](const testing::TestParamInfo<CountryCase>& info) { return info.param.name; });

// `query` is the encoded identifier alone; the test puts the fixed address and the other
// parameters around it.
struct QueryCase {
    const char* name;
    const char* bundle_id;
    const char* query;
};
void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }
class AppStoreLookupUrl : public testing::TestWithParam<QueryCase> {};

// The identifier comes from a bundle's Info.plist: whatever it holds must stay one value.
TEST_P(AppStoreLookupUrl, EncodesTheIdentifierAsOneValue)
{
    EXPECT_EQ(app_store_lookup_url("https://store.test", GetParam().bundle_id, "gb"),
              std::string("https://store.test/lookup?bundleId=") + GetParam().query + "&entity=macSoftware&country=gb");
}

// A percent sign is itself encoded, so "%41" is sent as "%2541" and decodes to the original text,
// not to "A". Bytes outside ASCII are encoded one at a time: C3 A9 becomes %C3%A9.
INSTANTIATE_TEST_SUITE_P(Identifiers, AppStoreLookupUrl, testing::Values(
    QueryCase{"plain", "com.vendor.Tool-2_x~", "com.vendor.Tool-2_x~"},
    QueryCase{"ampersand_adds_no_parameter", "com.vendor&country=zz", "com.vendor%26country%3Dzz"},
    QueryCase{"hash_ends_no_query", "com.vendor#frag", "com.vendor%23frag"},
    QueryCase{"percent_is_not_an_escape", "com.vendor%41", "com.vendor%2541"},
    QueryCase{"space_and_plus", "com vendor+x", "com%20vendor%2Bx"},
    QueryCase{"non_ascii_bytes", "com.caf\xC3\xA9", "com.caf%C3%A9"}),
    [](const testing::TestParamInfo<QueryCase>& info) { return info.param.name; });

// `latest` without a value means that the row must still have no latest version after the answer
// is applied.
struct AnswerCase {
    const char* name;
    const char* answer;
    const char* target;
    std::optional<std::string> latest;
    UpdateStatus status;
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }
class AppStoreAnswer : public testing::TestWithParam<AnswerCase> {};

TEST_P(AppStoreAnswer, FillsTheRowFromTheFirstResult)
{
    const AnswerCase& c = GetParam();
    // The installed version is fixed at 1.4, so 1.5 must read as Outdated and 1.4.0 as Current. In
    // the "same" case a second result offers version 9, which would give Outdated if it were used.
    AppUpdate row{.installed_version = "1.4", .source = UpdateSource::AppStore};
    apply_app_store_answer(c.answer, row);
    EXPECT_EQ(row.target, c.target);
    EXPECT_EQ(row.latest_version, c.latest);
    EXPECT_EQ(row.status, c.status);
}

// The identifier and the version are read independently: an id of -5 leaves the target empty, yet
// version 2 still counts. An empty body is no JSON at all and must leave the row Unknown.
INSTANTIATE_TEST_SUITE_P(Answers, AppStoreAnswer, testing::Values(
    AnswerCase{"newer", R"({"resultCount":1,"results":[{"trackId":497799835,"version":"1.5"}]})", "497799835", "1.5", UpdateStatus::Outdated},
    AnswerCase{"same", R"({"results":[{"trackId":1,"version":"1.4.0"},{"trackId":2,"version":"9"}]})", "1", "1.4.0", UpdateStatus::Current},
    AnswerCase{"negative_id_left_out", R"({"results":[{"trackId":-5,"version":"2"}]})", "", "2", UpdateStatus::Outdated},
    AnswerCase{"id_as_text_left_out", R"({"results":[{"trackId":"5"}]})", "", std::nullopt, UpdateStatus::Unknown},
    AnswerCase{"no_results", R"({"resultCount":0,"results":[]})", "", std::nullopt, UpdateStatus::Unknown},
    AnswerCase{"empty_body_of_a_failed_fetch", "", "", std::nullopt, UpdateStatus::Unknown}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

TEST(SystemFacts, FallBackWhenTheToolsAnswerNothingUseful)
{
    testing_support::FakeTools fakes;
    fakes.install("sw_vers", {.stdout_text = "14.6.1\n"});
    fakes.install("defaults", {.stdout_text = "en_GB@rg=iezzzz\n"});
    EXPECT_EQ(macos_major_version(), 14u);
    EXPECT_EQ(store_country(), "ie");
    // The arguments matter as much as the answer, since the fake replies with its text whatever it
    // is asked.
    EXPECT_EQ(fakes.calls("defaults").at(0).argv, (std::vector<std::string>{"read", "-g", "AppleLocale"}));

    // Both kinds of failure are covered: a tool that answers without a number, and one that is not
    // there. The fallbacks are 13 and "us".
    fakes.install("sw_vers", {.stdout_text = "unknown\n"});
    fakes.remove("defaults");
    EXPECT_EQ(macos_major_version(), 13u);
    EXPECT_EQ(store_country(), "us");
}

}  // namespace
}  // namespace brisklane::apps
