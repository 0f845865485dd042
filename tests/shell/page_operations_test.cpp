/*
 * Drives the operations a page can ask of the shell, popup_menu and open_dialog, through
 * answer_common_operation with a FakeShell in place of a desktop. A test scripts the fake's answer
 * first, then calls operate with JSON arguments, and checks both the reply to the page and what
 * the fake recorded. Menu arguments are strict, where one bad entry refuses the whole call, while
 * dialog filters are lenient, where bad entries are dropped and the dialog still opens. The last
 * tests follow folder names of arbitrary bytes to the page and back.
 */
#include "shell/page_operations.h"

#include "core/wire_path.h"
#include "shell/fake_shell.h"
#include "shell/file_filters.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace brisklane::shell {
namespace {

using nlohmann::json;

// value holds the parsed reply, so tests compare JSON values and not their spelling.
struct Answer {
    bool ok = false;
    json value;
};

// Runs one shell operation from the page of "main" against `shell`; the fake answers inline.
std::optional<Answer> operate(FakeShell& shell, std::string_view operation, const std::string& args_json)
{
    // The callback writes to this local by reference, which holds just because the fake answers
    // before the call returns. An empty result means that no reply was given, and json::parse
    // throws on a reply that is not valid JSON, which fails the test.
    std::optional<Answer> answer;
    const bool handled = answer_common_operation(shell, operation, args_json, main_window_label,
        [&](bool ok, std::string json_text) { answer = Answer{ok, json::parse(json_text)}; });
    EXPECT_TRUE(handled) << operation << " was left to the backend";
    return answer;
}

// Four entries cover the accepted forms: a plain item, a separator without id or label, an item
// switched off, and one whose enabled is null. The coordinates are fractional and negative so that
// rounding or clamping on the way to the shell would show.
constexpr const char* item_menu_args = R"({"items":[
    {"id":"open","label":"Open"},
    {"separator":true},
    {"id":"queued","label":"Already in Cleanup List","enabled":false},
    {"id":"trash","label":"Move to Trash","enabled":null}],
    "x":120.5,"y":-4})";

TEST(PopupMenu, PassesTheMenuToTheShellAndRepliesTheChosenId)
{
    FakeShell shell;
    shell.script_menu_answer("trash");
    auto answer = operate(shell, "popup_menu", item_menu_args);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->value, "trash");

    // The call log proves that the menu was opened once, for the window whose page asked, with no
    // other logged call.
    EXPECT_EQ(shell.calls(), std::vector<std::string>{"show_context_menu main"});
    ASSERT_EQ(shell.context_menus().size(), 1u);
    const ContextMenu menu = shell.context_menus().front();
    EXPECT_DOUBLE_EQ(menu.x, 120.5);
    EXPECT_DOUBLE_EQ(menu.y, -4);
    ASSERT_EQ(menu.items.size(), 4u);
    EXPECT_EQ(menu.items[0].id, "open");
    EXPECT_EQ(menu.items[0].label, "Open");
    EXPECT_TRUE(menu.items[0].enabled);
    EXPECT_TRUE(menu.items[1].separator);
    EXPECT_FALSE(menu.items[2].enabled);
    EXPECT_TRUE(menu.items[3].enabled) << "a null `enabled` reads as absent";
}

TEST(PopupMenu, RepliesNullWhenNothingWasChosen)
{
    FakeShell shell;  // nothing scripted: the menu closes without a choice
    auto answer = operate(shell, "popup_menu", item_menu_args);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok);
    EXPECT_TRUE(answer->value.is_null());
}

// args_json is a std::string and not a plain pointer because some rows are put together at run
// time.
struct RefusedArgsCase {
    const char* name;
    std::string args_json;
};
void PrintTo(const RefusedArgsCase& c, std::ostream* os) { *os << c.name; }
class PopupMenuArguments : public testing::TestWithParam<RefusedArgsCase> {};

TEST_P(PopupMenuArguments, AreRefusedBeforeAnyMenuIsShown)
{
    FakeShell shell;
    auto answer = operate(shell, "popup_menu", GetParam().args_json);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    // The page gets the same short text for every row, so the reply does not tell which check
    // failed.
    EXPECT_EQ(answer->value, "not allowed");
    EXPECT_TRUE(shell.context_menus().empty()) << "a menu was shown for refused arguments";
}

// Builds arguments that are valid in every respect but possibly the count, so a refusal can be
// blamed on the count alone. A count of 2 gives the ids item0 and item1.
std::string many_items(std::size_t count)
{
    json items = json::array();
    for (std::size_t i = 0; i < count; ++i)
        items.push_back({{"id", "item" + std::to_string(i)}, {"label", "Item"}});
    return json{{"items", items}, {"x", 0}, {"y", 0}}.dump();
}

// Apart from the first, the rows are well-formed JSON with mostly one thing wrong, so that a
// single check is responsible for each refusal. A separator must be true: false is refused and not
// read as an ordinary item. The last row opens and closes 600 lists under a key that the menu has
// no use for, so its depth is what gets it refused.
INSTANTIATE_TEST_SUITE_P(Shapes, PopupMenuArguments, testing::Values(
    RefusedArgsCase{"not_json", "{items"},
    RefusedArgsCase{"no_items", R"({"x":1,"y":1})"},
    RefusedArgsCase{"items_not_a_list", R"({"items":{"id":"a","label":"A"},"x":1,"y":1})"},
    RefusedArgsCase{"empty_list", R"({"items":[],"x":1,"y":1})"},
    RefusedArgsCase{"too_many_items", many_items(max_context_menu_items + 1)},
    RefusedArgsCase{"entry_not_an_object", R"({"items":["Open"],"x":1,"y":1})"},
    RefusedArgsCase{"numeric_id", R"({"items":[{"id":7,"label":"A"}],"x":1,"y":1})"},
    RefusedArgsCase{"empty_id", R"({"items":[{"id":"","label":"A"}],"x":1,"y":1})"},
    RefusedArgsCase{"missing_label", R"({"items":[{"id":"a"}],"x":1,"y":1})"},
    RefusedArgsCase{"object_label", R"({"items":[{"id":"a","label":{"html":"<b>A</b>"}}],"x":1,"y":1})"},
    RefusedArgsCase{"text_enabled", R"({"items":[{"id":"a","label":"A","enabled":"no"}],"x":1,"y":1})"},
    RefusedArgsCase{"separator_false", R"({"items":[{"separator":false}],"x":1,"y":1})"},
    RefusedArgsCase{"text_x", R"({"items":[{"id":"a","label":"A"}],"x":"1","y":1})"},
    RefusedArgsCase{"missing_y", R"({"items":[{"id":"a","label":"A"}],"x":1})"},
    // The strict reader's refusals: the lenient one took the last of two keys and any depth.
    RefusedArgsCase{"key_given_twice", R"({"items":[{"id":"a","label":"A"}],"items":[{"id":"b","label":"B"}],"x":1,"y":1})"},
    RefusedArgsCase{"nested_past_the_bound", R"({"items":[{"id":"a","label":"A"}],"x":1,"y":1,"extra":)"
        + std::string(600, '[') + std::string(600, ']') + "}"}),
    [](const testing::TestParamInfo<RefusedArgsCase>& info) { return info.param.name; });

// Counterpart of the too_many_items row: together they pin the limit, with max_context_menu_items
// accepted and one more refused.
TEST(PopupMenu, TheLongestAllowedMenuIsShown)
{
    FakeShell shell;
    auto answer = operate(shell, "popup_menu", many_items(max_context_menu_items));
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok);
    ASSERT_EQ(shell.context_menus().size(), 1u);
    EXPECT_EQ(shell.context_menus().front().items.size(), max_context_menu_items);
}

// ---- Open dialog ----

struct FilterCase {
    const char* name;
    // Spliced in right after the title and before the closing brace, so a value that is not empty
    // must start with a comma and its own key.
    std::string filters_json;
    // What the shell should receive, in the page's order; empty means that the dialog opens
    // without filters.
    std::vector<FileFilter> offered;
};
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }
class OpenDialogFilters : public testing::TestWithParam<FilterCase> {};

TEST_P(OpenDialogFilters, ReachTheShellAsThePageNamedThem)
{
    FakeShell shell;
    shell.script_open_answer({"/home/me/a.jpg", "/home/me/b.MOV"});
    auto answer = operate(shell, "open_dialog",
        R"({"directory":false,"multiple":true,"title":"Photos and videos")" + GetParam().filters_json + "}");
    ASSERT_TRUE(answer);
    // With multiple set the reply is a list, in the order in which the shell returned the paths,
    // and the upper-case ending of b.MOV is kept.
    EXPECT_EQ(answer->value, json::parse(R"(["/home/me/a.jpg","/home/me/b.MOV"])"));
    ASSERT_EQ(shell.open_dialogs().size(), 1u);
    const OpenDialog dialog = shell.open_dialogs().front();
    EXPECT_EQ(dialog.title, "Photos and videos");
    EXPECT_TRUE(dialog.multiple);
    EXPECT_EQ(dialog.filters, GetParam().offered);
}

// Bad filters narrow what is offered but refuse nothing. Of the six extensions in the glob row
// just png survives, the number 7 being dropped for its type. A filter left with no extension
// disappears as a whole, as P does while Q stays. The malformed row fails in four ways: no name,
// an entry that is a string, extensions given as text, and a numeric name.
INSTANTIATE_TEST_SUITE_P(Shapes, OpenDialogFilters, testing::Values(
    FilterCase{"none", "", {}},
    FilterCase{"one_filter", R"(,"filters":[{"name":"Photos and videos","extensions":["jpg","heic","m4v"]}])",
        {{"Photos and videos", {"jpg", "heic", "m4v"}}}},
    FilterCase{"two_filters", R"(,"filters":[{"name":"Photos","extensions":["png"]},{"name":"Videos","extensions":["mov"]}])",
        {{"Photos", {"png"}}, {"Videos", {"mov"}}}},
    // Each extension becomes part of a glob: anything but letters and digits would widen it.
    FilterCase{"glob_characters_left_out", R"(,"filters":[{"name":"P","extensions":["*","jp[g","../x","","png",7]}])",
        {{"P", {"png"}}}},
    FilterCase{"filter_without_extensions_left_out", R"(,"filters":[{"name":"P","extensions":["*"]},{"name":"Q","extensions":["tif"]}])",
        {{"Q", {"tif"}}}},
    FilterCase{"malformed_entries_left_out", R"(,"filters":[{"extensions":["png"]},"png",{"name":"P","extensions":"png"},{"name":3,"extensions":["png"]}])",
        {}},
    FilterCase{"filters_not_a_list", R"(,"filters":{"name":"P","extensions":["png"]})", {}}),
    [](const testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

// Each letter turns into a bracket pair with the lower case first, whatever the case of the input,
// and a digit stands as it is. So M4v gives [mM], 4 and [vV] behind the leading *. part.
TEST(AnyCasePattern, MatchesTheExtensionInEveryLetterCase)
{
    EXPECT_EQ(any_case_pattern("jpg"), "*.[jJ][pP][gG]");
    EXPECT_EQ(any_case_pattern("M4v"), "*.[mM]4[vV]");
    EXPECT_EQ(any_case_pattern("7z"), "*.7[zZ]");
}
// A folder chosen in the dialog may be named by any bytes. The page gets each path in the wire
// form, which names the very folder when sent back; the plain text of such a name is no JSON.
struct ChosenFoldersCase {
    const char* name;
    // Also decides the shape of the reply: a list when true, a single path when false.
    bool multiple;
    std::vector<const char*> folders;  // names below a fresh folder, their bytes
};
void PrintTo(const ChosenFoldersCase& c, std::ostream* os) { *os << c.name; }
class OpenDialogAnswer : public testing::TestWithParam<ChosenFoldersCase> {};

TEST_P(OpenDialogAnswer, NamesTheChosenFoldersInTheWireForm)
{
    const ChosenFoldersCase& c = GetParam();
    testing_support::TempDir root;
    std::vector<std::filesystem::path> chosen;
    for (const char* folder : c.folders) {
        chosen.push_back(root.path() / folder);
        // create_directory returns false for a folder that already exists, so this also proves
        // that the names of one row are distinct on disk.
        ASSERT_TRUE(std::filesystem::create_directory(chosen.back()));
    }
    FakeShell shell;
    shell.script_open_answer(chosen);
    auto answer = operate(shell, "open_dialog", c.multiple ? R"({"directory":true,"multiple":true})" : R"({"directory":true})");
    ASSERT_TRUE(answer);
    ASSERT_TRUE(answer->ok) << answer->value;
    // A single answer is wrapped in a list so that the loop below serves both shapes.
    const json listed = c.multiple ? answer->value : json::array({answer->value});
    ASSERT_EQ(listed.size(), chosen.size()) << answer->value;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        EXPECT_EQ(listed[i], core::wire_path(chosen[i]));
        // Equality with wire_path alone would not notice two names collapsing into one text.
        // Decoding the answer and finding a folder under the resulting bytes shows that the form
        // can be reversed.
        const auto bytes = core::path_from_wire(listed[i].get<std::string>());
        ASSERT_TRUE(bytes) << bytes.error();
        EXPECT_TRUE(std::filesystem::is_directory(*bytes)) << "the answer names another folder: " << listed[i];
    }
}

// The byte E9 is an accented e in Latin-1 but is not valid UTF-8 when it stands alone, and FF and
// FE occur nowhere in UTF-8. A conversion that replaced bad bytes with a substitute character
// would give the last row's first two folders the same name.
INSTANTIATE_TEST_SUITE_P(Names, OpenDialogAnswer, testing::Values(
    ChosenFoldersCase{"one_valid_name", false, {"Caf\u00e9"}},
    ChosenFoldersCase{"one_latin1_name", false, {"caf\xE9"}},
    ChosenFoldersCase{"names_differing_only_in_invalid_bytes", true, {"bad\xFF", "bad\xFE", "plain"}}),
    [](const testing::TestParamInfo<ChosenFoldersCase>& info) { return info.param.name; });

}  // namespace
}  // namespace brisklane::shell
