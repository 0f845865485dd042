/*
 * Tests how the arguments of a page call are decoded and refused. Each case finds its command with
 * find_command and takes the key's declared type from there, so changing a declaration in the
 * command table can fail a row here. read_argument then gives a value, nothing, or an error text.
 * The parameterized test compares values and whole messages as text, a second test compares
 * decoded paths byte by byte, and the last one covers Args, which holds decoded values by key.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/arguments.h"
#include "app/command_table.h"

namespace brisklane::app {
namespace {

// Not valid JSON, so it can't be mistaken for the dumped text of a real value.
constexpr const char* not_given = "<not given>";

// value picks one of three outcomes, and error is compared only when value is nullptr, so accepted
// rows leave it empty.
struct ArgumentCase {
    const char* name;
    const char* command;
    const char* key;
    const char* payload;  // JSON text; nullptr: a raw byte body
    const char* value;    // compact JSON of the accepted value, not_given, or nullptr when refused
    const char* error = "";
};
// GoogleTest finds this overload by argument lookup and shows the case name in failures in place
// of the struct's bytes.
void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

class ReadArgument : public testing::TestWithParam<ArgumentCase> {};

TEST_P(ReadArgument, AcceptsOrRefusesWithTheReadersMessage)
{
    const ArgumentCase& c = GetParam();
    const CommandSpec* spec = find_command(c.command);
    ASSERT_NE(spec, nullptr);
    const ArgSpec* arg = nullptr;
    // The argument is found by key, not by position, so reordering a command's declared arguments
    // leaves the rows valid.
    for (const auto& candidate : spec->args)
        if (candidate.key == c.key)
            arg = &candidate;
    // A row with a misspelt key stops here; going on would dereference a null pointer below.
    ASSERT_NE(arg, nullptr);

    // The null check comes before parsing because a null payload pointer stands for a byte body
    // and has no JSON text behind it.
    Payload payload = c.payload == nullptr ? Payload(RawBody{{0x01, 0x02}}) : Payload(Json::parse(c.payload));
    // Whether the key is required comes from the declaration, not from the row. That is why an
    // empty object is fine for limit of get_top_apps, while a missing pid is an error for
    // quit_process.
    auto got = read_argument(payload, spec->name, arg->key, *arg->type, arg->required);
    // Refused rows are handled first and return, since the comparison at the end would otherwise
    // read a null value as a C string.
    if (c.value == nullptr) {
        // got has two levels: the outer one says whether reading succeeded, the inner one whether
        // a value was given. Both are checked before the value is dumped.
        ASSERT_FALSE(got) << "accepted " << (got && *got ? (*got)->dump() : "nothing");
        EXPECT_EQ(got.error(), c.error);
        return;
    }
    ASSERT_TRUE(got) << got.error();
    // dump() gives compact JSON with no blanks, so the expected values in the rows must be written
    // the same way.
    EXPECT_EQ(*got ? (*got)->dump() : std::string(not_given), c.value);
}

// For an optional key, absent and null both mean not given; for a required one they fail with
// different messages. An array payload has no keys and acts like an empty object, but a byte body
// is an error even for optional keys. Whole floats such as 2.0 are refused like 2.5. A choice
// given as "homebrew" or {"homebrew":null} decodes to the same name. Records drop undeclared keys
// and come out in declared order, and an array fills them from the front, so [false,true] sets
// homebrew and maker and leaves the other fields out.
INSTANTIATE_TEST_SUITE_P(Payloads, ReadArgument, testing::Values(
    ArgumentCase{"missing_required_key", "quit_process", "pid", R"({"name":"x"})", nullptr,
        "invalid args `pid` for command `quit_process`: command quit_process missing required key pid"},
    ArgumentCase{"null_for_required", "quit_process", "pid", R"({"pid":null})", nullptr,
        "invalid args `pid` for command `quit_process`: invalid type: null, expected u32"},
    ArgumentCase{"optional_absent", "get_top_apps", "limit", "{}", not_given},
    ArgumentCase{"optional_null", "get_top_apps", "limit", R"({"limit":null})", not_given},
    ArgumentCase{"extra_keys_ignored", "get_top_apps", "limit", R"({"dryRun":true,"limit":3})", "3"},
    ArgumentCase{"array_payload_required", "quit_process", "pid", "[1,2]", nullptr,
        "invalid args `pid` for command `quit_process`: command quit_process missing required key pid"},
    ArgumentCase{"array_payload_optional", "get_top_apps", "limit", "[1,2]", not_given},
    ArgumentCase{"string_payload_required", "move_to_trash", "path", R"("path")", nullptr,
        "invalid args `path` for command `move_to_trash`: command move_to_trash missing required key path"},
    ArgumentCase{"bytes_payload_required", "move_to_trash", "path", nullptr, nullptr,
        "invalid args `path` for command `move_to_trash`: command move_to_trash expected a value for key path but the IPC call used a bytes payload"},
    ArgumentCase{"bytes_payload_optional", "get_top_apps", "limit", nullptr, nullptr,
        "invalid args `limit` for command `get_top_apps`: command get_top_apps expected a value for key limit but the IPC call used a bytes payload"},
    ArgumentCase{"fraction_for_usize", "get_top_apps", "limit", R"({"limit":2.5})", nullptr,
        "invalid args `limit` for command `get_top_apps`: invalid type: floating point `2.5`, expected usize"},
    ArgumentCase{"integral_float_for_usize", "get_top_apps", "limit", R"({"limit":2.0})", nullptr,
        "invalid args `limit` for command `get_top_apps`: invalid type: floating point `2.0`, expected usize"},
    ArgumentCase{"string_for_usize", "get_top_apps", "limit", R"({"limit":"2"})", nullptr,
        "invalid args `limit` for command `get_top_apps`: invalid type: string \"2\", expected usize"},
    ArgumentCase{"u8_upper_bound", "set_low_disk_threshold", "percent", R"({"percent":255})", "255"},
    ArgumentCase{"u8_past_bound", "set_low_disk_threshold", "percent", R"({"percent":300})", nullptr,
        "invalid args `percent` for command `set_low_disk_threshold`: invalid value: integer `300`, expected u8"},
    ArgumentCase{"u8_negative", "set_low_disk_threshold", "percent", R"({"percent":-1})", nullptr,
        "invalid args `percent` for command `set_low_disk_threshold`: invalid value: integer `-1`, expected u8"},
    ArgumentCase{"u16_past_bound", "set_monitor_history", "days", R"({"enabled":true,"days":65536})", nullptr,
        "invalid args `days` for command `set_monitor_history`: invalid value: integer `65536`, expected u16"},
    ArgumentCase{"u32_past_bound", "quit_process", "pid", R"({"pid":4294967296})", nullptr,
        "invalid args `pid` for command `quit_process`: invalid value: integer `4294967296`, expected u32"},
    ArgumentCase{"u64_upper_bound", "record_achievement_scan", "files", R"({"files":18446744073709551615})",
        "18446744073709551615"},
    ArgumentCase{"boolean_for_u64", "record_achievement_scan", "bytes", R"({"bytes":true})", nullptr,
        "invalid args `bytes` for command `record_achievement_scan`: invalid type: boolean `true`, expected u64"},
    ArgumentCase{"i64_negative", "get_monitor_history", "after", R"({"after":-5})", "-5"},
    ArgumentCase{"i64_fraction", "get_monitor_history", "after", R"({"after":1.5})", nullptr,
        "invalid args `after` for command `get_monitor_history`: invalid type: floating point `1.5`, expected i64"},
    ArgumentCase{"i64_past_bound", "get_monitor_history", "after", R"({"after":9223372036854775808})", nullptr,
        "invalid args `after` for command `get_monitor_history`: invalid value: integer `9223372036854775808`, expected i64"},
    ArgumentCase{"badge_as_string", "record_achievement", "badge", R"({"badge":"38"})", nullptr,
        "invalid args `badge` for command `record_achievement`: invalid type: string \"38\", expected u8"},
    ArgumentCase{"number_for_string", "move_to_trash", "path", R"({"path":7})", nullptr,
        "invalid args `path` for command `move_to_trash`: invalid type: integer `7`, expected a string"},
    ArgumentCase{"object_for_boolean", "empty_trash", "dryRun", R"({"dryRun":{}})", nullptr,
        "invalid args `dryRun` for command `empty_trash`: invalid type: map, expected a boolean"},
    ArgumentCase{"strings_with_a_number", "clean_junk_items", "paths", R"({"paths":["/a",1]})", nullptr,
        "invalid args `paths` for command `clean_junk_items`: invalid type: integer `1`, expected a string"},
    ArgumentCase{"string_for_strings", "clean_junk_items", "paths", R"({"paths":"/a"})", nullptr,
        "invalid args `paths` for command `clean_junk_items`: invalid type: string \"/a\", expected a sequence"},
    ArgumentCase{"choice_as_name", "update_app", "source", R"({"source":"homebrew"})", R"("homebrew")"},
    ArgumentCase{"choice_as_object", "update_app", "source", R"({"source":{"homebrew":null}})", R"("homebrew")"},
    ArgumentCase{"choice_object_with_data", "update_app", "source", R"({"source":{"homebrew":1}})", nullptr,
        "invalid args `source` for command `update_app`: invalid type: integer `1`, expected unit variant"},
    ArgumentCase{"choice_object_two_keys", "update_app", "source", R"({"source":{"homebrew":null,"github":null}})", nullptr,
        "invalid args `source` for command `update_app`: invalid value: map, expected map with a single key"},
    ArgumentCase{"choice_unknown_name", "compress_media", "level", R"({"path":"/a","level":"max"})", nullptr,
        "invalid args `level` for command `compress_media`: unknown variant `max`, expected one of `best`, `balanced`, `smallest`"},
    ArgumentCase{"choice_unknown_key", "compress_media", "level", R"({"level":{"Best":null}})", nullptr,
        "invalid args `level` for command `compress_media`: unknown variant `Best`, expected one of `best`, `balanced`, `smallest`"},
    ArgumentCase{"choice_as_number", "compress_media", "level", R"({"level":2})", nullptr,
        "invalid args `level` for command `compress_media`: invalid type: integer `2`, expected string or map"},
    ArgumentCase{"choices_in_array", "set_monitor_settings", "menubarMetrics", R"({"menubarMetrics":["cpu",{"gpu":null}]})",
        R"(["cpu","gpu"])"},
    ArgumentCase{"unknown_choice_in_array", "set_monitor_settings", "menubarMetrics", R"({"menubarMetrics":["cpu","fan"]})", nullptr,
        "invalid args `menubarMetrics` for command `set_monitor_settings`: unknown variant `fan`, expected one of `cpu`, `memory`, `gpu`, `battery`, `disk`, `network`, `temperature`"},
    ArgumentCase{"record_keeps_declared_keys", "set_cleanup_schedule", "schedule",
        R"({"schedule":{"minute":5,"hour":3,"enabled":true,"interval":"daily","cleanup_type":"junk","extra":1,"steps":null}})",
        R"({"enabled":true,"interval":"daily","hour":3,"minute":5,"cleanup_type":"junk"})"},
    ArgumentCase{"record_missing_field", "submit_review", "draft",
        R"({"draft":{"rating":5,"review":"r","name":"n","country":"","consent":true,"incentivized":false,"elapsedMs":9}})", nullptr,
        "invalid args `draft` for command `submit_review`: missing field `email`"},
    ArgumentCase{"record_field_out_of_range", "set_cleanup_schedule", "schedule",
        R"({"schedule":{"enabled":true,"interval":"daily","hour":300,"minute":0,"cleanup_type":"junk"}})", nullptr,
        "invalid args `schedule` for command `set_cleanup_schedule`: invalid value: integer `300`, expected u8"},
    ArgumentCase{"record_as_sequence", "check_app_updates", "sources", R"({"sources":[false,true]})",
        R"({"homebrew":false,"maker":true})"},
    ArgumentCase{"record_sequence_too_long", "check_app_updates", "sources", R"({"sources":[true,true,true,true,true]})", nullptr,
        "invalid args `sources` for command `check_app_updates`: invalid length 5, expected struct Sources with 4 elements"},
    ArgumentCase{"record_as_string", "check_app_updates", "sources", R"({"sources":"all"})", nullptr,
        "invalid args `sources` for command `check_app_updates`: invalid type: string \"all\", expected struct Sources"},
    ArgumentCase{"malformed_wire_path", "move_to_trash", "path", R"({"path":"/tmp/caf\u0000e9"})", nullptr,
        "invalid args `path` for command `move_to_trash`: invalid value: string \"/tmp/caf\\u0000e9\", "
        "expected a path: malformed escaped byte in a path"},
    ArgumentCase{"array_of_records", "verify_sampled_duplicates", "groups",
        R"({"groups":[{"original":"/a","duplicates":["/b"]},{"original":"/c"}]})", nullptr,
        "invalid args `groups` for command `verify_sampled_duplicates`: missing field `duplicates`"}),
    [](const testing::TestParamInfo<ArgumentCase>& info) { return info.param.name; });

// A path argument reaches the command as the bytes it names, in arrays and records too.
TEST(ReadArgument, HandsPathsOnAsTheirBytes)
{
    // bytes lists the paths of the decoded value in the order the test collects them: the original
    // before its duplicate.
    struct Row {
        const char* command;
        const char* key;
        const char* payload;
        std::vector<std::string> bytes;
    };
    const Row rows[] = {
        {"move_to_trash", "path", R"({"path":"/h/caf\u0000E9"})", {"/h/caf\xE9"}},
        {"move_to_trash", "path", R"({"path":"/h/caf\u00e9"})", {"/h/caf\xC3\xA9"}},
        {"clean_junk_items", "paths", R"({"paths":["/h/bad\u0000FF","/h/bad\u0000FE"]})", {"/h/bad\xFF", "/h/bad\xFE"}},
        {"verify_sampled_duplicates", "groups", R"({"groups":[{"original":"/h/a\u0000FF","duplicates":["/h/b\u0000FE"]}]})",
            {"/h/a\xFF", "/h/b\xFE"}},
    };
    for (const auto& row : rows) {
        // The rows have no names, so the payload is what identifies a failing one.
        SCOPED_TRACE(row.payload);
        const CommandSpec* spec = find_command(row.command);
        ASSERT_NE(spec, nullptr);
        const ArgSpec* arg = nullptr;
        for (const auto& candidate : spec->args)
            if (candidate.key == row.key)
                arg = &candidate;
        // Guards the dereference of arg->type below against a row whose key the command doesn't
        // declare.
        ASSERT_NE(arg, nullptr);
        // Passes true for required whatever the declaration says, because the rows here all supply
        // their key.
        auto got = read_argument(Payload(Json::parse(row.payload)), spec->name, arg->key, *arg->type, true);
        // Both levels must hold before the double dereference below; the message tells a missing
        // value from a refusal.
        ASSERT_TRUE(got && *got) << (got ? "not given" : got.error());
        std::vector<std::string> bytes;
        // Refers into got, so it is valid only until the end of this pass of the loop.
        const Json& value = **got;
        // The shape of the decoded value picks the branch: one path, an array of paths, or an
        // array of records. The last two look at element 0, so a row must not use an empty array.
        if (value.is_string())
            bytes.push_back(value.get<std::string>());
        else if (value[0].is_string())
            bytes = value.get<std::vector<std::string>>();
        else {
            // Reads the first group and its first duplicate only; a row with more of either would
            // need a loop here to have them compared.
            bytes.push_back(value[0]["original"].get<std::string>());
            bytes.push_back(value[0]["duplicates"][0].get<std::string>());
        }
        // Compares raw strings and not dumped JSON, since a lone FF or FE is not valid UTF-8 and
        // JSON text can't carry it as it is.
        EXPECT_EQ(bytes, row.bytes);
    }
}

TEST(Args, GivesDecodedValuesAndRejectsUndeclaredKeys)
{
    Args args;
    args.add("path", Json("/tmp/x"));
    // Declares the key without a value, which is how an optional argument that was not given is
    // held.
    args.add("limit", std::nullopt);
    EXPECT_EQ(args.text("path"), "/tmp/x");
    // The optional getter reports a declared key without a value as nullopt and doesn't throw.
    EXPECT_EQ(args.optional_unsigned_number("limit"), std::nullopt);
    // A key that was not added is a mistake in the calling code, not in the page's input, so it
    // throws logic_error even though an optional argument may be missing.
    EXPECT_THROW((void)args.text("other"), std::logic_error);
    // The plain getter promises a value, so on a key held without one it throws instead of making
    // up a zero. The cast to void drops the result, as only the exception matters.
    EXPECT_THROW((void)args.unsigned_number("limit"), std::logic_error);
}

}  // namespace
}  // namespace brisklane::app
