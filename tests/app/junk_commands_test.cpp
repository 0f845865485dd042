// The developer-junk, chat-attachment, Mail and Photos junk, ignored-folder, AI-model and Move to
// Trash bodies reached through the real registry and dispatcher, so their argument keys and reply
// forms are checked as the page uses them.
#include <gtest/gtest.h>

#include "registered_commands.h"

namespace brisklane::app {
namespace {

struct JunkCommandCase {
    const char* name;
    const char* command;
    const char* args;
    bool ok;
    const char* reply;  // the whole reply text, or its start when it ends with "*"
};
void PrintTo(const JunkCommandCase& c, std::ostream* os) { *os << c.name; }

class JunkCommands : public RegisteredCommandsTest, public testing::WithParamInterface<JunkCommandCase> {};

TEST_P(JunkCommands, AnswerInAnEmptyHome)
{
    const JunkCommandCase& c = GetParam();
    const auto [ok, text] = call(c.command, c.args);
    EXPECT_EQ(ok, c.ok) << text;
    const std::string_view expected = c.reply;
    if (expected.ends_with('*'))
        EXPECT_TRUE(text.starts_with(expected.substr(0, expected.size() - 1))) << text;
    else
        EXPECT_EQ(text, expected);
}

INSTANTIATE_TEST_SUITE_P(Bodies, JunkCommands, testing::Values(
    JunkCommandCase{"developer_junk", "scan_developer_junk", "{}", true, "[]"},
    JunkCommandCase{"chat_attachments", "scan_chat_attachments", R"({"scanId":"chat-1"})", true, "[]"},
    JunkCommandCase{"chat_clean_refuses", "clean_chat_attachments", R"({"paths":["/etc"]})", false,
        "\"Refusing to remove /etc: not a chat attachment folder or screenshot file\""},
    // A path argument arrives as its bytes; a message shows a byte that is not text as U+FFFD,
    // never as the escape of the wire form.
    JunkCommandCase{"chat_clean_refuses_a_name_that_is_not_utf8", "clean_chat_attachments", R"({"paths":["/etc/caf\u0000E9"]})",
        false, "\"Refusing to remove /etc/caf\xEF\xBF\xBD: not a chat attachment folder or screenshot file\""},
    JunkCommandCase{"apple_junk_clean_refuses_a_name_that_is_not_utf8", "clean_apple_junk_items",
        R"({"paths":["/etc/caf\u0000E9"]})", false,
        "\"Refusing to remove /etc/caf\xEF\xBF\xBD: not a Mail attachment copy or Photos cache file\""},
    JunkCommandCase{"move_to_trash_of_a_missing_name_that_is_not_utf8", "move_to_trash", R"({"path":"/nowhere/bad\u0000FF\u0000FE"})",
        false, "\"Path does not exist: /nowhere/bad\xEF\xBF\xBD\xEF\xBF\xBD\""},
    JunkCommandCase{"chat_clean_of_nothing", "clean_chat_attachments", R"({"paths":[]})", true, "null"},
    JunkCommandCase{"ignored_folders", "scan_ignored_folders", R"({"minSizeMb":100,"paths":null,"scanId":null})", true, "[]"},
    JunkCommandCase{"ignored_folders_need_a_size", "scan_ignored_folders", R"({"paths":["~"]})", false, "*"},
    JunkCommandCase{"ai_models", "scan_ai_models", "{}", true, "[]"},
    JunkCommandCase{"ai_models_gone", "trash_ai_models", R"({"ids":["Ollama|/nowhere"]})", false,
        "\"Those models are no longer on this Mac. Refresh and try again.\""}),
    [](const testing::TestParamInfo<JunkCommandCase>& info) { return info.param.name; });

}  // namespace
}  // namespace brisklane::app
