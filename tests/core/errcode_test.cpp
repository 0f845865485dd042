/*
 * Pins down the byte format of coded error segments and the English they render to. Builders such
 * as refuse_last_copy_error and clean_issues_message wrap a JSON object between control bytes;
 * render_plain_error goes the other way and puts the object's "en" text in place of the segment.
 * Messages can nest: a group holds parts, and its English joins theirs. Several tests compare
 * whole strings, so a change in key order, wording or punctuation shows up as a failure.
 */
#include "core/errcode.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/os_error.h"

namespace brisklane::core {
namespace {

using std::filesystem::path;

// Builds the expected frame: byte 0x1E, the letters BL, the JSON, then byte 0x1F. The literal is
// split after \x1E because a hex escape takes in every hex digit that follows, and B is one.
std::string segment(std::string_view json)
{
    return "\x1E" "BL" + std::string(json) + "\x1F";
}

// Paths under "Docs" stand for the user's Protected Folders in these tests.
bool under_docs(const path& p)
{
    return p.native().find("/Docs/") != std::string::npos;
}

const std::string kLastCopy = "Refusing to delete every copy of '/Users/me/a.jpg': at least one copy must be kept.";

TEST(CodedSegments, LastCopyRefusalHasTheExactBytes)
{
    // The keys come in alphabetical order: code, en, params, text. For a message without parts,
    // "en" and "text" hold the same sentence.
    EXPECT_EQ(refuse_last_copy_error("/Users/me/a.jpg"),
              segment(R"({"code":"refuseLastCopy","en":")" + kLastCopy
                      + R"(","params":{"path":"/Users/me/a.jpg"},"text":")" + kLastCopy + R"("})"));
}

TEST(CodedSegments, SyncRootRefusalHasTheExactBytes)
{
    const std::string sentence =
        "Refusing to remove '/Users/me/Dropbox/x': it is inside a cloud sync folder (Dropbox, Google Drive or "
        "OneDrive). Deleting it here would also delete it from the cloud. Use the provider's Make Online-Only / "
        "Free Up Space option in Finder instead.";
    EXPECT_EQ(refuse_sync_root_error("/Users/me/Dropbox/x"),
              segment(R"({"code":"refuseSyncRoot","en":")" + sentence
                      + R"(","params":{"path":"/Users/me/Dropbox/x"},"text":")" + sentence + R"("})"));
}

TEST(CodedSegments, ProtectedRefusalCarriesTheCallersSentence)
{
    // Here the caller supplies the sentence and the builder must carry it through unchanged. The
    // path is passed separately, because the sentence may name a second one, as "/System" here.
    const std::string sentence = resolves_to_protected_sentence("/tmp/link", "/System");
    EXPECT_EQ(sentence, "Refusing to move '/tmp/link' to ~/.Trash: it resolves to the protected item '/System'.");
    EXPECT_EQ(refuse_protected_error("/tmp/link", sentence),
              segment(R"({"code":"refuseProtected","en":")" + sentence + R"(","params":{"path":"/tmp/link"},"text":")"
                      + sentence + R"("})"));
    EXPECT_EQ(protected_system_item_sentence("/bin"),
              "Refusing to remove '/bin': protected macOS system item (managed by the OS; removing it can break "
              "system services). Skipped for safety.");
    EXPECT_EQ(protected_trash_move_sentence("/bin"), "Refusing to move '/bin' to ~/.Trash: protected macOS system item.");
}

TEST(CodedSegments, InvalidUtf8InAPathBecomesReplacementCharacters)
{
    const std::string got = refuse_sync_root_error(path("/Users/me/bad\xFFname"));
    // The single byte 0xFF is not valid UTF-8 and becomes U+FFFD, the three bytes EF BF BD. The
    // parameter and the sentence must both show it, since JSON text has to be valid UTF-8.
    EXPECT_NE(got.find(R"("params":{"path":"/Users/me/bad)" "\xEF\xBF\xBD" R"(name"})"), std::string::npos) << got;
    EXPECT_NE(got.find("Refusing to remove '/Users/me/bad\xEF\xBF\xBDname'"), std::string::npos) << got;
    EXPECT_EQ(got.find('\xFF'), std::string::npos);
}

TEST(CodedSegments, ParameterHoldingASegmentStoresItsEnglish)
{
    const std::string inner = refuse_last_copy_error("/Users/me/a.jpg");
    const std::string outer = refuse_last_copy_error(inner);
    // Strips the frame: three bytes in front and one at the end, four in all. A segment of 20
    // bytes would leave 16 bytes of JSON, starting at index 3.
    const auto json = nlohmann::json::parse(outer.substr(3, outer.size() - 4));
    EXPECT_EQ(json["params"]["path"], kLastCopy);
    // Only the parameter is rendered; the sentence quotes the text it was given.
    EXPECT_EQ(json["text"], "Refusing to delete every copy of '" + inner + "': at least one copy must be kept.");
}

TEST(CodedSegments, ControlBytesInTextsAreEscapedSoTheSegmentStaysWhole)
{
    // The literals are split because b and c are hex digits and would otherwise join the escapes
    // before them.
    const std::string got = refuse_last_copy_error("a\x1F" "b\x1E" "c");
    // The one raw 0x1F left is the terminator. An unescaped one from the path would end the
    // segment early, and a reader would cut the JSON in the middle.
    EXPECT_EQ(std::count(got.begin(), got.end(), '\x1F'), 1);
    EXPECT_EQ(got.back(), '\x1F');
    EXPECT_NE(got.find(R"(a\u001fb\u001ec)"), std::string::npos) << got;
}

TEST(CodedMessages, EnglishSkipsEmptyTextsAndParts)
{
    // The fields are code, text, params and parts. The inner group has neither text nor parts, so
    // it must add nothing, not even a second space between "First." and "Second.".
    CodedMessage message{"group", "", {}, {{"a", "First.", {}, {}}, {"group", "", {}, {}}, {"b", "Second.", {}, {}}}};
    EXPECT_EQ(coded_message_english(message), "First. Second.");
    message.text = "Lead.";
    EXPECT_EQ(coded_message_english(message), "Lead. First. Second.");
}

TEST(CodedMessages, WithParamReplacesAnEarlierValue)
{
    // The inner call runs first and sets "one"; the outer call then overwrites it, so the key
    // appears once, with "two".
    CodedMessage message = with_param(with_param(CodedMessage{"x", "t", {}, {}}, "path", "one"), "path", "two");
    EXPECT_EQ(coded_message_json(message).dump(), R"({"code":"x","en":"t","params":{"path":"two"},"text":"t"})");
}

// Taken from the same function that words real system errors, so the classification is tested on
// the text it meets in use.
const std::string kEperm = platform::os_error_text(EPERM);  // "Operation not permitted (os error 1)"
const std::string kProtectedTwo =
    "2 item(s) are protected by macOS and can't be removed by any app (system-managed caches such as a.txt, "
    "b.txt). These are safe to leave — macOS manages them itself.";
const std::string kOtherOne = "1 item(s) could not be removed: 'c.txt': disk full";
const std::string kUserOne =
    "1 item(s) were skipped because they're inside a folder on your Protected Folders list (keep.txt). Remove the "
    "folder from Settings → Protected Folders to clean these.";
const std::string kSystemOne =
    "1 item(s) were skipped: protected macOS system items that no app may remove (system-managed — safe to leave).";

TEST(CleanIssuesMessage, FullSummaryHasTheExactBytes)
{
    // The count covers failures alone: a.txt, b.txt and c.txt make 3, and the two skipped paths
    // are not added. The English nests in the same way: cleaned_en joins this text with its two
    // parts, and all_en adds the two skipped parts.
    const std::string cleaned = "Cleaned with 3 issue(s).";
    const std::string cleaned_en = cleaned + " " + kProtectedTwo + " " + kOtherOne;
    const std::string all_en = cleaned_en + " " + kUserOne + " " + kSystemOne;
    const std::string expected = segment(
        R"({"code":"group","en":")" + all_en + R"(","params":{},"parts":[)"
        R"({"code":"cleanedWithIssues","en":")" + cleaned_en + R"(","params":{"count":3},"parts":[)"
        R"({"code":"cleanProtected","en":")" + kProtectedTwo + R"(","params":{"count":2,"names":"a.txt, b.txt"},"text":")"
        + kProtectedTwo + R"("},)"
        R"({"code":"cleanOther","en":")" + kOtherOne + R"(","params":{"count":1,"detail":"'c.txt': disk full"},"text":")"
        + kOtherOne + R"("}],"text":")" + cleaned + R"("},)"
        R"({"code":"skippedUserProtected","en":")" + kUserOne + R"(","params":{"count":1,"names":"keep.txt"},"text":")"
        + kUserOne + R"("},)"
        R"({"code":"skippedSystem","en":")" + kSystemOne + R"(","params":{"count":1},"text":")" + kSystemOne
        + R"("}],"text":""})");

    // The system item comes first in the list, yet its part comes last.
    const std::string got = clean_issues_message(
        {{"a.txt", kEperm}, {"c.txt", "disk full"}, {"b.txt", kEperm}},
        {path("/System/Library/x"), path("/Users/me/Docs/keep.txt")}, under_docs);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(render_plain_error(got), all_en);
}

TEST(CleanIssuesMessage, WithoutProblemsIsAnEmptyGroup)
{
    const std::string got = clean_issues_message({}, {}, under_docs);
    // An empty result is still a complete segment, not an empty string, and the "parts" key is
    // left out when there are none.
    EXPECT_EQ(got, segment(R"({"code":"group","en":"","params":{},"text":""})"));
    EXPECT_EQ(got, skipped_items_message({}, under_docs));
}

TEST(CleanIssuesMessage, WithoutFailuresEqualsTheSkippedMessage)
{
    // The first path satisfies under_docs and counts as the user's own protection. The root does
    // not, so it falls to the system part.
    const std::vector<path> skipped{"/Users/me/Docs/a", "/"};
    EXPECT_EQ(clean_issues_message({}, skipped, under_docs), skipped_items_message(skipped, under_docs));
    const auto parts = skipped_item_parts(skipped, under_docs);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].code, "skippedUserProtected");
    EXPECT_EQ(parts[1].code, "skippedSystem");
}

TEST(CleanIssuesMessage, FailuresOnlyGiveOnePart)
{
    const std::string got = clean_issues_message({{"a.txt", "disk full"}}, {}, under_docs);
    // Even a single part stays wrapped in the outer group, so readers find the same shape whatever
    // the number of parts.
    const auto json = nlohmann::json::parse(got.substr(3, got.size() - 4));
    ASSERT_EQ(json["parts"].size(), 1u);
    EXPECT_EQ(json["parts"][0]["code"], "cleanedWithIssues");
    EXPECT_EQ(json["parts"][0]["parts"][0]["params"]["detail"], "'a.txt': disk full");
}

struct ClassifyCase {
    const char* name;
    std::string error;
    const char* code;    // the part the failure lands in
    std::string detail;  // the expected detail of a "cleanOther" part
};
void PrintTo(const ClassifyCase& c, std::ostream* os) { *os << c.name; }
class FailureClassification : public testing::TestWithParam<ClassifyCase> {};

TEST_P(FailureClassification, SplitsPermissionRefusalsFromOtherFailures)
{
    const ClassifyCase& c = GetParam();
    const std::string got = clean_issues_message({{"x", c.error}}, {}, under_docs);
    const auto json = nlohmann::json::parse(got.substr(3, got.size() - 4));
    // The first index picks "cleanedWithIssues" inside the group, the second the part that holds
    // the single failure.
    const auto& part = json["parts"][0]["parts"][0];
    EXPECT_EQ(part["code"], c.code);
    // An empty detail means the row does not check one; "cleanProtected" parts carry names
    // instead.
    if (!c.detail.empty()) {
        EXPECT_EQ(part["params"]["detail"], c.detail);
    }
}

// Permission wording is matched without regard to case, as "NOT PERMITTED here" shows. EPERM
// counts as protected by macOS, but EACCES does not: "Permission denied" is an ordinary failure
// and keeps its detail.
INSTANTIATE_TEST_SUITE_P(Errors, FailureClassification, testing::Values(
    ClassifyCase{"eperm", platform::os_error_text(EPERM), "cleanProtected", ""},
    ClassifyCase{"eacces", platform::os_error_text(EACCES), "cleanOther", "'x': Permission denied (os error 13)"},
    ClassifyCase{"finder_code", "Finder got an error (-5000)", "cleanProtected", ""},
    ClassifyCase{"upper_case", "NOT PERMITTED here", "cleanProtected", ""},
    ClassifyCase{"sandbox", "SANDBOX_EXTENSION_ISSUE_FILE", "cleanProtected", ""},
    ClassifyCase{"necessary_permission", "You don't have the necessary permission", "cleanProtected", ""},
    // The raw segment is matched, not its English, and the detail shows the English.
    ClassifyCase{"segment_error", refuse_last_copy_error("/Users/me/a.jpg"), "cleanOther", "'x': " + kLastCopy}),
    [](const testing::TestParamInfo<ClassifyCase>& info) { return info.param.name; });

// A row whose text and rendered are equal states that malformed input passes through byte for
// byte.
struct RenderCase {
    const char* name;
    std::string text;
    std::string rendered;
};
void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }
class RenderPlainError : public testing::TestWithParam<RenderCase> {};

TEST_P(RenderPlainError, ReplacesWellFormedSegmentsOnly)
{
    EXPECT_EQ(render_plain_error(GetParam().text), GetParam().rendered);
}

// Has no "code" and must still render: "en" is the one key the renderer needs. kOk2 carries a code
// as well, which must make no difference.
const std::string kOk = segment(R"({"en":"One."})");
const std::string kOk2 = segment(R"({"code":"x","en":"Two."})");

// A segment is replaced when it has the right letters, an end byte, and a JSON object whose "en"
// is a string. A bad one does not stop the scan: in bad_json the first segment stays as it is, and
// the valid one right behind it still becomes "One.".
INSTANTIATE_TEST_SUITE_P(Texts, RenderPlainError, testing::Values(
    RenderCase{"plain", "nothing coded", "nothing coded"},
    RenderCase{"text_around_two_segments", "a " + kOk + " b " + kOk2 + " c", "a One. b Two. c"},
    RenderCase{"unterminated", "x \x1E" "BL{\"en\":\"One.\"} y", "x \x1E" "BL{\"en\":\"One.\"} y"},
    RenderCase{"wrong_letters", "\x1E" "XY{\"en\":\"One.\"}\x1F", "\x1E" "XY{\"en\":\"One.\"}\x1F"},
    RenderCase{"bad_json", "\x1E" "BL{\"en\":}\x1F" + kOk, "\x1E" "BL{\"en\":}\x1F" "One."},
    RenderCase{"not_an_object", "\x1E" "BL[\"en\"]\x1F", "\x1E" "BL[\"en\"]\x1F"},
    RenderCase{"en_not_text", "\x1E" "BL{\"en\":1}\x1F", "\x1E" "BL{\"en\":1}\x1F"},
    RenderCase{"no_en", "\x1E" "BL{\"text\":\"t\"}\x1F", "\x1E" "BL{\"text\":\"t\"}\x1F"},
    RenderCase{"lone_separator_at_end", "end \x1E", "end \x1E"},
    // The outer attempt ends at the inner segment's 0x1F and fails to parse; scanning resumes
    // after its 0x1E, so the inner segment is still replaced.
    RenderCase{"nested", "\x1E" "BL{\"en\":\"" + kOk + "\"}\x1F", "\x1E" "BL{\"en\":\"One.\"}\x1F"},
    // English that looks like a segment is inserted once and not scanned again.
    RenderCase{"english_not_rescanned", segment(R"({"en":"\u001eBL{\"en\":\"no\"}\u001f"})"),
               "\x1E" "BL{\"en\":\"no\"}\x1F"}),
    [](const testing::TestParamInfo<RenderCase>& info) { return info.param.name; });

struct NameCase {
    const char* name;
    const char* path;
    const char* display;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
class DisplayName : public testing::TestWithParam<NameCase> {};

TEST_P(DisplayName, IsTheLastNameOrTheWholePath)
{
    EXPECT_EQ(display_name(GetParam().path), GetParam().display);
}

// A trailing slash or "/." is skipped to reach the last real name, so both forms give "dir". A
// path that ends in ".." or is just the root has no name of its own and is shown whole; an empty
// path stays empty.
INSTANTIATE_TEST_SUITE_P(Paths, DisplayName, testing::Values(
    NameCase{"file", "/Users/me/a.txt", "a.txt"},
    NameCase{"trailing_slash", "/Users/me/dir/", "dir"},
    NameCase{"trailing_dot", "/Users/me/dir/.", "dir"},
    NameCase{"relative", "a.txt", "a.txt"},
    NameCase{"root", "/", "/"},
    NameCase{"parent", "/Users/me/..", "/Users/me/.."},
    NameCase{"empty", "", ""}),
    [](const testing::TestParamInfo<NameCase>& info) { return info.param.name; });

}  // namespace
}  // namespace brisklane::core
