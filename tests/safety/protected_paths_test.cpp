/*
 * Tests the user's list of protected folders: how entries are added and removed, the exact text
 * and permissions of the file, and what happens when it cannot be read or parsed. Changes go
 * through add_protected_path and remove_protected_path and are checked in three places: the loaded
 * list, the JSON reply and the bytes on disk. The guard reads the same file through
 * user_protected_paths, so it has to follow writes by other processes. A missing file means an
 * empty list, while a damaged one makes every path count as protected.
 */
#include "safety/protected_paths.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/file_read.h"
#include "core/wire_path.h"
#include "safety/path_guard.h"
#include "support/fake_home.h"
#include "support/unprivileged.h"

namespace brisklane::safety {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeHome;
using testing_support::write_text_file;

struct Step {
    bool add;  // false: remove
    const char* argument;
};
struct ChangeCase {
    const char* name;
    std::vector<Step> steps;
    // The whole list in its stored order, compared exactly.
    std::vector<const char*> stored;  // "~" stands for the home folder
};
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }
class ProtectedPathChanges : public testing::TestWithParam<ChangeCase> {
protected:
    FakeHome home_;
};

// Runs the steps in order against one home folder, each seeing the file left by the one before,
// and compares only the final list.
TEST_P(ProtectedPathChanges, StoreExpectedEntries)
{
    for (const auto& step : GetParam().steps) {
        SCOPED_TRACE(step.argument);
        // A plain "~" reaches the call untouched, so the code under test must expand it;
        // "@~/Projects" is expanded here and arrives as a full path. An empty argument is fine, as
        // its first character is the terminating null.
        const std::string argument = step.argument[0] == '@' ? testing_support::at_home(step.argument + 1, home_.path()) : step.argument;
        const auto done = step.add ? add_protected_path(argument) : remove_protected_path(argument);
        ASSERT_TRUE(done) << done.error();
    }
    std::vector<std::string> expected;
    for (const char* entry : GetParam().stored)
        expected.push_back(testing_support::at_home(entry, home_.path()));
    const auto stored = load_protected_paths();
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(stored->paths, expected);
    // The reply is a bare array of paths, without the "paths" object that the file has.
    EXPECT_EQ(get_protected_paths().value(), core::Json(expected));
}

// An argument starting with "@" names a path below the home folder without the tilde.
INSTANTIATE_TEST_SUITE_P(Sequences, ProtectedPathChanges, testing::Values(
    ChangeCase{"tilde_and_plain_spelling_are_one", {{true, "~/Projects/"}, {true, "@~/Projects"}}, {"~/Projects"}},
    ChangeCase{"other_letter_case_is_another_entry", {{true, "~/Projects"}, {true, "~/projects"}},
               {"~/Projects", "~/projects"}},
    ChangeCase{"unchecked_entries_are_stored_normalised", {{true, "no/such/../dir"}, {true, ""}}, {"no/dir", ""}},
    ChangeCase{"remove_keeps_order_of_others", {{true, "/a"}, {true, "/b"}, {true, "/c"}, {false, "/b/"}}, {"/a", "/c"}},
    ChangeCase{"remove_of_absent_entry_changes_nothing", {{true, "/a"}, {false, "/z"}}, {"/a"}}),
    [](const testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

TEST(ProtectedPathsFile, HasItsExactLayout)
{
    // Two spaces of indent, no newline at the end, and UTF-8 letters written as they are; only the
    // quotes are escaped.
    EXPECT_EQ(protected_paths_text({"/Users/me/Projects", "/Volumes/Caf\u00E9 \"x\""}),
              "{\n  \"paths\": [\n    \"/Users/me/Projects\",\n    \"/Volumes/Caf\u00E9 \\\"x\\\"\"\n  ]\n}");
    EXPECT_EQ(protected_paths_text({}), "{\n  \"paths\": []\n}");
    // The lone byte 0xE9 is not UTF-8 and JSON cannot hold it, so it is written as an escaped null
    // followed by its two hex digits. A real path cannot contain a null, so this form cannot be
    // confused with a name.
    EXPECT_EQ(protected_paths_text({"/home/me/caf\xE9"}), "{\n  \"paths\": [\n    \"/home/me/caf\\u0000E9\"\n  ]\n}");
}

TEST(ProtectedPathsFile, RemoveWithoutFileWritesPrivateEmptyList)
{
    FakeHome home;
    // Removing from a list that does not exist succeeds and still writes the file.
    ASSERT_TRUE(remove_protected_path("/a"));
    const fs::path file = home.app_data() / "protected_paths.json";
    EXPECT_EQ(core::read_file(file).value_or(""), "{\n  \"paths\": []\n}");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Only the owner may read or write the list, and only the owner may enter its folder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(home.app_data().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A folder whose name is not UTF-8 is a real folder: it is stored as its exact bytes (in the
// wire form in the file and in the reply) and protects what lies inside it.
TEST(ProtectedPathsFile, AFolderNamedInBytesThatAreNotUtf8IsProtectedExactly)
{
    FakeHome home;
    const fs::path folder = home.make_dir("caf\xE9");
    const fs::path inside = home.write_sized("caf\xE9/tax.txt", 10);
    ASSERT_TRUE(add_protected_path("~/caf\xE9"));
    // Loading turns the wire form back into the original byte, while the reply and the file keep
    // the escaped form.
    EXPECT_EQ(load_protected_paths().value().paths, std::vector<std::string>{folder.string()});
    EXPECT_EQ(get_protected_paths().value(), core::Json::array({core::wire_path(folder.string())}));
    EXPECT_NE(core::read_file(home.app_data() / "protected_paths.json").value_or("").find("caf\\u0000E9"), std::string::npos);
    const auto reason = check_safe_path(inside);
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->kind, ProtectedReason::Kind::UserProtected);
    ASSERT_TRUE(remove_protected_path(folder.string()));
    EXPECT_TRUE(load_protected_paths().value().paths.empty());
    // The length is passed because the text contains a null, at which a plain literal would end
    // after "/a". Such a path is refused, which keeps the null free for the wire form.
    EXPECT_EQ(add_protected_path(std::string("/a\0b", 4)), std::unexpected(std::string("Invalid path encoding")));
}

struct BrokenCase {
    const char* name;
    const char* content;
};
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }
class BrokenProtectedPaths : public testing::TestWithParam<BrokenCase> {};

// A list that cannot be parsed fails every command and every guard query, and is left as it is.
TEST_P(BrokenProtectedPaths, FailClosedAndStayUntouched)
{
    FakeHome home;
    const fs::path file = home.app_data() / "protected_paths.json";
    write_text_file(file, GetParam().content);

    const auto expect_parse_error = [](const std::string& message) {
        EXPECT_TRUE(message.starts_with("Could not parse protected paths: ")) << message;
    };
    expect_parse_error(get_protected_paths().error());
    expect_parse_error(add_protected_path("/a").error());
    expect_parse_error(remove_protected_path("/a").error());
    expect_parse_error(user_protected_paths().error());
    // The path is not in any list; it counts as protected because the list is unknown.
    EXPECT_TRUE(is_user_protected(home.path() / "Downloads/anything"));
    EXPECT_EQ(core::read_file(file).value_or(""), GetParam().content);
}

// Each file is damaged in one way. Two "paths" keys are refused instead of one being picked, and
// "zz" after the escaped null is not a pair of hex digits. An object without "paths" is an error
// too, unlike a missing file.
INSTANTIATE_TEST_SUITE_P(Files, BrokenProtectedPaths, testing::Values(
    BrokenCase{"truncated", "{\n  \"paths\": [\n    \"/a\""},
    BrokenCase{"without_paths", "{\"other\": []}"},
    BrokenCase{"paths_twice", "{\"paths\": [], \"paths\": [\"/a\"]}"},
    BrokenCase{"paths_not_a_list", "{\"paths\": \"/a\"}"},
    BrokenCase{"entry_not_a_text", "{\"paths\": [1]}"},
    BrokenCase{"entry_in_a_malformed_wire_form", "{\"paths\": [\"/a\\u0000zz\"]}"},
    BrokenCase{"text_after_object", "{\"paths\": []} x"},
    BrokenCase{"not_an_object", "[\"/a\"]"}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

TEST(BrokenProtectedPathsFile, UnreadableFileFailsClosed)
{
    FakeHome home;
    ASSERT_TRUE(add_protected_path("/a"));
    const fs::path file = home.app_data() / "protected_paths.json";
    // Root can read a file whatever its mode, so the check runs as an unprivileged user. That user
    // must own the files first, since only the owner or root may change a mode.
    testing_support::give_to_unprivileged_user(home.path());
    testing_support::run_as_unprivileged([&] {
        ASSERT_EQ(::chmod(file.c_str(), 0), 0);
        const auto list = user_protected_paths();
        ASSERT_FALSE(list);
        EXPECT_TRUE(list.error().starts_with("Could not read protected paths: ")) << list.error();
        EXPECT_TRUE(is_user_protected("/elsewhere"));
    });
}

TEST(UserProtectedPaths, FollowsEveryChangeOfTheFile)
{
    FakeHome home;
    // A null pointer in a successful result means that there is no list; an error would mean that
    // it could not be read.
    EXPECT_EQ(user_protected_paths().value(), nullptr);

    ASSERT_TRUE(add_protected_path("/Data/\u00C4BC"));
    const auto after_save = user_protected_paths();
    ASSERT_TRUE(after_save && *after_save);
    // This list holds folded paths, ready for comparing, whereas load_protected_paths gives them
    // as stored.
    EXPECT_EQ(**after_save, std::vector<std::string>{fold_case_nfc("/Data/\u00C4BC")});

    // Another process (the command-line tool) rewrites the list.
    write_text_file(home.app_data() / "protected_paths.json", "{\"paths\": [\"/Other\"]}");
    const auto after_other = user_protected_paths();
    ASSERT_TRUE(after_other && *after_other);
    EXPECT_EQ(**after_other, std::vector<std::string>{"/other"});
    EXPECT_EQ(**after_save, std::vector<std::string>{fold_case_nfc("/Data/\u00C4BC")});  // a held list stays
}

// Each add reads the list, extends it and writes it back, so two processes that overlap could
// overwrite each other's entry unless the whole change is serialised.
TEST(ProtectedPathChangesAcrossProcesses, OverlappingAddsAreAllKept)
{
    FakeHome home;
    constexpr int kProcesses = 3;
    constexpr int kAddsEach = 15;
    std::vector<pid_t> children;
    for (int process = 0; process < kProcesses; ++process) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child must end with _exit: returning would run the rest of the tests and the
        // destructor of its copy of `home` while the parent still uses the folder.
        if (pid == 0) {
            bool ok = true;
            // After a failed add the remaining ones are skipped and the child exits with 1.
            for (int i = 0; i < kAddsEach; ++i)
                ok = ok && add_protected_path("/p" + std::to_string(process) + "/" + std::to_string(i)).has_value();
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    // Waiting starts only after all children are forked, so that their adds can overlap.
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Every path is different, from /p0/0 to /p2/14, so 3 times 15 gives 45 entries and a lost
    // write shows as a smaller number. A list that fails to load counts as 0.
    EXPECT_EQ(load_protected_paths().value_or(ProtectedPathsConfig{}).paths.size(),
              static_cast<std::size_t>(kProcesses * kAddsEach));
}

}  // namespace
}  // namespace brisklane::safety
