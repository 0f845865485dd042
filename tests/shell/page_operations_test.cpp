#include "shell/page_operations.h"

#include "shell/fake_shell.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace brisklane::shell {
namespace {

using nlohmann::json;

struct Answer {
    bool ok = false;
    json value;
};

// Runs one shell operation from the page of "main" against `shell`; the fake answers inline.
std::optional<Answer> operate(FakeShell& shell, std::string_view operation, const std::string& args_json)
{
    std::optional<Answer> answer;
    const bool handled = answer_common_operation(shell, operation, args_json, main_window_label,
        [&](bool ok, std::string json_text) { answer = Answer{ok, json::parse(json_text)}; });
    EXPECT_TRUE(handled) << operation << " was left to the backend";
    return answer;
}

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
    EXPECT_EQ(answer->value, "not allowed");
    EXPECT_TRUE(shell.context_menus().empty()) << "a menu was shown for refused arguments";
}

std::string many_items(std::size_t count)
{
    json items = json::array();
    for (std::size_t i = 0; i < count; ++i)
        items.push_back({{"id", "item" + std::to_string(i)}, {"label", "Item"}});
    return json{{"items", items}, {"x", 0}, {"y", 0}}.dump();
}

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

TEST(PopupMenu, TheLongestAllowedMenuIsShown)
{
    FakeShell shell;
    auto answer = operate(shell, "popup_menu", many_items(max_context_menu_items));
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok);
    ASSERT_EQ(shell.context_menus().size(), 1u);
    EXPECT_EQ(shell.context_menus().front().items.size(), max_context_menu_items);
}

}  // namespace
}  // namespace brisklane::shell
