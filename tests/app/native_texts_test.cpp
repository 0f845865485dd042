/*
 * Checks the built-in text table, the parsing of language codes and the command that switches
 * language, which stores the choice and relabels the tray menu. The table tests walk each row and
 * compare columns, while the command tests go through a real dispatcher with a fake shell and a
 * temporary home. The current language is shared by the whole process, so a test that changes it
 * has to leave English behind for those that assume it. The last test reads texts from two threads
 * while a third switches the language.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <set>
#include <thread>

#include "app/app_state.h"
#include "app/commands/command_areas.h"
#include "app/dispatcher.h"
#include "app/native_texts.h"
#include "core/blocking_pool.h"
#include "core/file_read.h"
#include "shell/fake_shell.h"
#include "support/fake_home.h"

namespace brisklane::app {
namespace {

using testing_support::FakeHome;

// Collects the distinct {name} marks of a text. Being a set, it ignores order and repeats, so a
// translation may move a placeholder or use it twice and still match the English one.
std::set<std::string> placeholders(std::string_view text)
{
    std::set<std::string> found;
    static const std::regex placeholder(R"(\{[a-z]+\})");
    // The regex iterator works on std::string iterators and keeps pointing into the text, so the
    // copy has to live until the loop ends.
    const std::string copy(text);
    for (auto it = std::sregex_iterator(copy.begin(), copy.end(), placeholder); it != std::sregex_iterator(); ++it)
        found.insert(it->str());
    return found;
}

TEST(NativeTextTable, EveryCellIsFilledWithTheEnglishPlaceholders)
{
    const auto table = native_text_table();
    // The row count is pinned: adding or removing a text means changing this number too. ASSERT
    // stops here, before the per-row checks.
    ASSERT_EQ(table.size(), 31u);
    std::set<std::string_view> keys;
    for (const auto& row : table) {
        SCOPED_TRACE(std::string(row.key));
        EXPECT_TRUE(keys.insert(row.key).second) << "key repeated";
        // Column 0 is English and sets the placeholders that the other columns of the row must
        // have; the columns follow the order of ui_languages.
        const auto english = placeholders(row.texts[0]);
        for (std::size_t column = 0; column < row.texts.size(); ++column) {
            EXPECT_FALSE(row.texts[column].empty()) << ui_languages[column];
            EXPECT_EQ(placeholders(row.texts[column]), english) << ui_languages[column];
        }
    }
}

TEST(NativeTextTable, ProductRowsNameTheProductInEveryLanguage)
{
    const std::set<std::string_view> product_rows = {"background.askTitle", "background.askBody", "tray.open",
        "alert.lowDisk.body", "alert.lowDisk.body2", "alert.cpu.body", "alert.mem.body", "test.title", "sched.title"};
    for (const auto& row : native_text_table())
        for (const auto text : row.texts)
            EXPECT_EQ(text.find("Brisklane") != std::string_view::npos, product_rows.contains(row.key)) << row.key << ": " << text;
}

TEST(NativeTextTable, ScheduledSummaryKeepsItsDashAndSecondLine)
{
    for (const auto& row : native_text_table()) {
        if (row.key == "sched.title") {
            EXPECT_EQ(row.texts[0], "Brisklane \u2014 Scheduled cleanup complete");
        }
        if (row.key == "sched.done") {
            // The line break before {lines} is checked in each language, since it keeps the
            // summary's first line apart from the details.
            for (const auto text : row.texts) {
                EXPECT_TRUE(text.ends_with("\n{lines}")) << text;
            }
        }
    }
}

// Blanks and line ends around the code are dropped, but case and length must match exactly;
// anything else, an empty file included, falls back to English.
TEST(LanguageFile, OnlyAnExactCodeSelectsALanguage)
{
    const std::pair<const char*, const char*> cases[] = {
        {"fr\n", "fr"}, {"  de \r\n", "de"}, {"FR", "en"}, {"fra", "en"}, {"xx", "en"}, {"", "en"}, {"f r", "en"}};
    for (const auto& [text, language] : cases)
        EXPECT_EQ(language_from_file_text(text), language) << '"' << text << '"';
}

// Unlike the language file, a tag is lowercased and cut at the first "-" or "_". So "pt-BR" gives
// "pt", but "eng" is not shortened to "en", and an empty leading part gives nothing instead of
// English.
TEST(LanguageTag, NormalisesToTheLeadingSubtag)
{
    const std::pair<const char*, std::optional<std::string>> cases[] = {{"pt-BR", "pt"}, {"zh_CN", "zh"}, {"EN", "en"},
        {"ar", "ar"}, {"sv", std::nullopt}, {"", std::nullopt}, {"-de", std::nullopt}, {"_", std::nullopt}, {"eng", std::nullopt}};
    for (const auto& [tag, code] : cases)
        EXPECT_EQ(normalize_language(tag), code) << '"' << tag << '"';
}

TEST(Translate, FillsPlaceholdersPairByPair)
{
    ASSERT_EQ(ui_language(), "en");
    EXPECT_EQ(translate_with("alert.lowDisk.body", {{"pct", "7.5"}, {"gb", "18.2"}}),
        "Only 7.5% free (18.2 GB) on your startup disk. Open Brisklane to reclaim space.");
    // No value is passed for {now}, so that placeholder stays in the text as it is.
    EXPECT_EQ(translate_with("alert.cpu.body", {{"limit", "80"}}),
        "CPU has stayed above 80% (now {now}%). Open Brisklane to see which apps are busy.");
    // A key outside the table is its own text, and a value may carry a later placeholder.
    EXPECT_EQ(translate("no.such.key"), "no.such.key");
    // The first pair turns both {a} into {b}, giving "{b} and {b}"; the second pair then fills
    // those with x.
    EXPECT_EQ(translate_with("{a} and {a}", {{"a", "{b}"}, {"b", "x"}}), "x and x");
    EXPECT_EQ(translate_with("tray.quit", {}), "Quit");
}

class NativeLanguageCommand : public testing::Test {
protected:
    // Puts the process-wide language back after each test, even a failed one.
    ~NativeLanguageCommand() override { set_native_language("en"); }

    // Runs the command once with its own dispatcher. The tests read replies_ right afterwards
    // without waiting, so they rely on the reply arriving before dispatch_command returns.
    void send(std::string_view lang)
    {
        Dispatcher dispatcher(state_, &shell_, pool_, make_command_registry());
        const std::string args = Json({{"lang", lang}}).dump();
        ASSERT_TRUE(dispatcher.dispatch_command(make_invocation("set_native_language", args, "main",
            [this](bool ok, std::string text) { replies_.emplace_back(ok, std::move(text)); })));
    }

    FakeHome home_;
    AppState state_;
    shell::FakeShell shell_;
    core::BlockingPool pool_;
    std::vector<std::pair<bool, std::string>> replies_;
};

TEST_F(NativeLanguageCommand, StoresTheLanguagePrivatelyAndRelabelsTheMenu)
{
    // Only with this flag set does the command touch the menu labels.
    state_.tray_menu_ready = true;
    send("pt-BR");
    ASSERT_EQ(replies_.size(), 1u);
    EXPECT_EQ(replies_[0], std::make_pair(true, std::string("null")));
    EXPECT_EQ(ui_language(), "pt");
    EXPECT_EQ(shell_.menu_item_text("open"), "Abrir o Brisklane");
    EXPECT_EQ(shell_.menu_item_text("smart_care"), "Executar o Smart Care");
    EXPECT_EQ(shell_.menu_item_text("quit"), "Sair");
    EXPECT_EQ(shell_.menu_item_text(shell::tray_click_entry_id), "Saúde do Mac") << "the popover's entry stayed English";

    const auto file = home_.app_data() / "lang.txt";
    EXPECT_EQ(core::read_file(file).value_or("?"), "pt");
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // The mask drops the file type bits of st_mode, leaving the permissions: the file and its
    // folder are open to their owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(home_.app_data().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST_F(NativeLanguageCommand, UnknownLanguageKeepsTheOldOneButStillRelabels)
{
    // German is chosen while the menu is not ready, so no label is written yet. The first
    // "Beenden" seen below must therefore come from the send with the rejected tag.
    send("de");
    state_.tray_menu_ready = true;
    for (const char* tag : {"sv", "", "-de", "_"}) {
        send(tag);
        EXPECT_EQ(ui_language(), "de") << tag;
        EXPECT_EQ(shell_.menu_item_text("quit"), "Beenden") << tag;
    }
    EXPECT_EQ(replies_.size(), 5u);
    for (const auto& reply : replies_)
        EXPECT_EQ(reply, std::make_pair(true, std::string("null")));
}

TEST_F(NativeLanguageCommand, MenuIsLeftAloneUntilItExists)
{
    // The language changes at once even without a menu; the shell just gets no label, hence
    // nullopt.
    send("fr");
    EXPECT_EQ(shell_.menu_item_text("open"), std::nullopt);
    EXPECT_EQ(translate("tray.open"), "Ouvrir Brisklane");
}

TEST(Translate, ReadersSeeOneLanguageOrTheOtherWhileItChanges)
{
    FakeHome home;
    std::atomic<bool> done = false;
    std::vector<std::thread> readers;
    std::atomic<int> torn = 0;
    for (int i = 0; i < 2; ++i)
        readers.emplace_back([&] {
            while (!done) {
                const auto text = translate("tray.quit");
                if (text != "Quit" && text != "Esci")
                    ++torn;
            }
        });
    // The count is even, so the last round (i = 39) sets English again for later tests.
    for (int i = 0; i < 40; ++i)
        set_native_language(i % 2 == 0 ? "it" : "en");
    done = true;
    // The readers use done and torn by reference, and destroying an unjoined std::thread ends the
    // program, so they are joined before the checks.
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(ui_language(), "en");
}

}  // namespace
}  // namespace brisklane::app
