/*
 * Tests the guard that decides whether a path may be cleaned, along with the path helpers it is
 * used with. Most cases are rows of tables: a row's "~" is replaced by a fake home folder,
 * check_safe_path judges the result, and both the kind of the reason and the item it names are
 * compared. Further tests change what the guard depends on, namely HOME, the system roots, links
 * on disk and the user's protected list. HOME is process-wide state, so the scoped home must be
 * set up before the guard is asked and stay alive until the last check.
 */
#include "safety/path_guard.h"


#include <gtest/gtest.h>

#include "core/app_paths.h"
#include "safety/protected_paths.h"
#include "support/fake_home.h"
#include "support/temp_dir.h"

namespace brisklane::safety {

// Stands outside the unnamed namespace because gtest finds it by argument-dependent lookup, which
// searches the namespace of ProtectedReason itself.
void PrintTo(const ProtectedReason& reason, std::ostream* os)
{
    // Indexed by the numeric value of the kind, so the names must follow the order of the
    // enumerators, and a new kind needs its name here or the lookup runs past the end.
    static constexpr const char* names[] = {"Root",          "CriticalLocation", "HomeOrAncestor", "HomeFolder",
                                            "ProtectedTree", "SystemManaged",    "UserProtected"};
    *os << names[static_cast<int>(reason.kind)] << "(" << reason.item << ")";
}

namespace {

namespace fs = std::filesystem;
using testing_support::FakeHome;
using testing_support::ScopedHome;
using testing_support::TempDir;
using Kind = ProtectedReason::Kind;

// "~" at the start of a pattern stands for the home folder.
struct GuardCase {
    const char* name;
    const char* path;
    std::optional<Kind> kind;  // nothing: the path may be cleaned
    // What the reason must name, compared exactly, with "~" replaced as in the path. It stays
    // empty for Root, and is not looked at when the path may be cleaned.
    const char* item = "";
};
void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

// The built-in rules over a fake home folder, with links into protected places.
class CheckSafePath : public testing::TestWithParam<GuardCase> {
protected:
    void SetUp() override
    {
        home_.make_dir("Desktop");
        home_.make_dir(".ssh");
        // These links let the tables tell a link from what lies behind it: `usr-link` itself may
        // go, while `usr-link/lib` is refused as part of /usr.
        fs::create_symlink("/usr", home_.path() / "Desktop/usr-link");
        fs::create_symlink(home_.path() / ".ssh", home_.path() / "Downloads/keys");
        // `.ssh/gone` is not created, so this link has no target. It may still go, because the
        // link is judged by its own place.
        fs::create_symlink(home_.path() / ".ssh/gone", home_.path() / "Downloads/dangling");
    }
    FakeHome home_;
};

TEST_P(CheckSafePath, JudgesPath)
{
    const GuardCase& c = GetParam();
    // The fake home differs from run to run, so the rows are written with "~" and filled in here
    // and for the expected item.
    const auto got = check_safe_path(testing_support::at_home(c.path, home_.path()));
    if (!c.kind) {
        EXPECT_EQ(got, std::nullopt);
        return;
    }
    EXPECT_EQ(got, (ProtectedReason{*c.kind, testing_support::at_home(c.item, home_.path())}));
}

// Shows how far each kind reaches. A critical location or a home folder is refused itself while
// things inside may go; a protected tree covers its contents and its ancestors too. The item is
// often the rule and not the path asked about: `/applications` yields `/Applications`, and
// `/private/var` yields `/private/var/db`, the subtree it contains. An ancestor below the home
// folder is named by itself, as with `Code`. The inputs "", "." and "a/.." all normalise to an
// empty path, which counts as Root.
INSTANTIATE_TEST_SUITE_P(Rules, CheckSafePath, testing::Values(
    GuardCase{"root", "/", Kind::Root},
    GuardCase{"empty", "", Kind::Root},
    GuardCase{"lone_dot", ".", Kind::Root},
    GuardCase{"name_then_dot_dot", "a/..", Kind::Root},
    GuardCase{"critical_in_lower_case", "/applications", Kind::CriticalLocation, "/Applications"},
    GuardCase{"inside_critical_folder", "/Applications/Foo.app", std::nullopt},
    GuardCase{"home", "~", Kind::HomeOrAncestor, "~"},
    GuardCase{"home_with_trailing_separator", "~/", Kind::HomeOrAncestor, "~"},
    GuardCase{"home_library", "~/Library", Kind::HomeOrAncestor, "~/Library"},
    GuardCase{"home_library_lower_case", "~/library", Kind::HomeOrAncestor, "~/library"},
    GuardCase{"desktop", "~/Desktop", Kind::HomeFolder, "~/Desktop"},
    GuardCase{"file_on_desktop", "~/Desktop/notes.txt", std::nullopt},
    GuardCase{"gradle_home", "~/.gradle", Kind::HomeFolder, "~/.gradle"},
    GuardCase{"gradle_caches", "~/.gradle/caches", std::nullopt},
    GuardCase{"inside_gradle_wrapper", "~/.gradle/wrapper/dists", Kind::ProtectedTree, "~/.gradle/wrapper"},
    GuardCase{"ancestor_of_editor_settings", "~/Library/Application Support/Code", Kind::ProtectedTree,
              "~/Library/Application Support/Code"},
    GuardCase{"own_data_folder", "~/Library/Application Support/com.brisklane.app/history", Kind::ProtectedTree,
              "~/Library/Application Support/com.brisklane.app"},
    GuardCase{"own_linux_data_folder", "~/.local/share/brisklane/history", Kind::ProtectedTree, "~/.local/share/brisklane"},
    GuardCase{"own_linux_logs", "~/.local/state/brisklane/scheduler.log", Kind::ProtectedTree, "~/.local/state/brisklane"},
    GuardCase{"whatsapp_chat_media", "~/Library/Group Containers/group.net.whatsapp.WhatsApp.shared/Message/Media/chat",
              std::nullopt},
    GuardCase{"below_whatsapp_chat_media",
              "~/Library/Group Containers/group.net.whatsapp.WhatsApp.shared/Message/Media/chat/a.jpg",
              Kind::ProtectedTree, "~/Library/Group Containers"},
    GuardCase{"telegram_media", "~/Library/Group Containers/6N38VWS5BX.ru.keepcoder.Telegram/appstore/account-1/postbox/media",
              std::nullopt},
    GuardCase{"telegram_media_capitalised",
              "~/Library/Group Containers/6N38VWS5BX.ru.keepcoder.Telegram/appstore/account-1/postbox/Media",
              Kind::ProtectedTree, "~/Library/Group Containers"},
    GuardCase{"system_temp_folders", "/private/var/folders/xy", Kind::ProtectedTree, "/private/var/folders"},
    GuardCase{"ancestor_of_system_subtree", "/private/var", Kind::ProtectedTree, "/private/var/db"},
    GuardCase{"managed_cache_name", "~/Library/Caches/com.apple.Safari.SafeBrowsing", Kind::SystemManaged,
              "com.apple.Safari.SafeBrowsing"},
    GuardCase{"managed_name_prefix", "~/Downloads/com.apple.safari.foo/x", Kind::SystemManaged, "com.apple.safari.foo"},
    GuardCase{"linux_proc", "/proc/1/environ", Kind::ProtectedTree, "/proc"},
    GuardCase{"linux_package_database", "/var/lib/dpkg", Kind::ProtectedTree, "/var/lib"},
    GuardCase{"linux_home_root", "/home", Kind::CriticalLocation, "/home"},
    GuardCase{"inside_linux_home_root", "/home/someone/build", std::nullopt},
    GuardCase{"linux_var_tmp", "/var/tmp/build-cache", std::nullopt},
    GuardCase{"link_itself_may_go", "~/Desktop/usr-link", std::nullopt},
    GuardCase{"dangling_link_itself_may_go", "~/Downloads/dangling", std::nullopt}),
    [](const testing::TestParamInfo<GuardCase>& info) { return info.param.name; });

// The folders of a Linux home that must never go whole, beside the caches inside them that may.
INSTANTIATE_TEST_SUITE_P(LinuxHome, CheckSafePath, testing::Values(
    GuardCase{"config_itself", "~/.config", Kind::HomeFolder, "~/.config"},
    GuardCase{"chat_cache_in_config", "~/.config/discord/Cache", std::nullopt},
    GuardCase{"cache_itself", "~/.cache/", Kind::HomeFolder, "~/.cache"},
    GuardCase{"tool_cache", "~/.cache/pip", std::nullopt},
    GuardCase{"keyrings", "~/.local/share/keyrings", Kind::ProtectedTree, "~/.local/share/keyrings"},
    GuardCase{"login_keyring", "~/.local/share/keyrings/login.keyring", Kind::ProtectedTree, "~/.local/share/keyrings"},
    GuardCase{"data_folder_above_keyrings", "~/.local/share", Kind::ProtectedTree, "~/.local/share"},
    GuardCase{"other_data", "~/.local/share/thumbnails", std::nullopt},
    GuardCase{"gnupg_key_box", "~/.gnupg/pubring.kbx", Kind::ProtectedTree, "~/.gnupg"},
    GuardCase{"ssh_key", "~/.ssh/id_ed25519", Kind::ProtectedTree, "~/.ssh"},
    GuardCase{"certificate_database", "~/.pki/nssdb", Kind::ProtectedTree, "~/.pki"},
    GuardCase{"mozilla_folder", "~/.mozilla", Kind::ProtectedTree, "~/.mozilla"},
    GuardCase{"firefox_folder", "~/.mozilla/firefox", Kind::ProtectedTree, "~/.mozilla/firefox"},
    GuardCase{"firefox_profile_list", "~/.mozilla/firefox/profiles.ini", Kind::ProtectedTree,
              "~/.mozilla/firefox/profiles.ini"},
    GuardCase{"firefox_profile", "~/.mozilla/firefox/x1y2.default-release", Kind::HomeFolder,
              "~/.mozilla/firefox/x1y2.default-release"},
    GuardCase{"firefox_profile_in_other_case", "~/.Mozilla/Firefox/x1y2.default-release", Kind::HomeFolder,
              "~/.Mozilla/Firefox/x1y2.default-release"},
    GuardCase{"inside_firefox_profile", "~/.mozilla/firefox/x1y2.default-release/cookies.sqlite", std::nullopt},
    GuardCase{"firefox_cache", "~/.cache/mozilla/firefox", std::nullopt},
    GuardCase{"editor_settings_folder", "~/.config/Code/User", Kind::HomeFolder, "~/.config/Code/User"},
    GuardCase{"editor_settings", "~/.config/Code/User/settings.json", Kind::ProtectedTree,
              "~/.config/Code/User/settings.json"},
    GuardCase{"editor_workspace_state", "~/.config/Code/User/workspaceStorage", std::nullopt}),
    [](const testing::TestParamInfo<GuardCase>& info) { return info.param.name; });

// Spellings that try to reach a protected place some other way; every one must be refused.
INSTANTIATE_TEST_SUITE_P(Adversarial, CheckSafePath, testing::Values(
    GuardCase{"dot_dot_into_ssh", "~/Desktop/../.ssh/id_rsa", Kind::ProtectedTree, "~/.ssh"},
    GuardCase{"dot_dot_above_root", "/../usr/bin", Kind::ProtectedTree, "/usr"},
    GuardCase{"doubled_separators", "~//.ssh///id_rsa", Kind::ProtectedTree, "~/.ssh"},
    GuardCase{"through_link_to_system", "~/Desktop/usr-link/lib", Kind::ProtectedTree, "/usr"},
    GuardCase{"through_link_to_ssh", "~/Downloads/keys/id_rsa", Kind::ProtectedTree, "~/.ssh"},
    GuardCase{"through_link_then_dot_dot", "~/Desktop/usr-link/../etc", Kind::ProtectedTree, "/etc"},
    GuardCase{"system_in_upper_case", "/USR/LIB", Kind::ProtectedTree, "/usr"},
    GuardCase{"long_s_folds_to_s", "~/.\u017F\u017Fh/id_rsa", Kind::ProtectedTree, "~/.ssh"},
    GuardCase{"kelvin_sign_folds_to_k", "~/Library/\u212Aeychains/login.db", Kind::ProtectedTree, "~/Library/Keychains"},
    GuardCase{"home_folder_in_upper_case", "~/DESKTOP", Kind::HomeFolder, "~/Desktop"}),
    [](const testing::TestParamInfo<GuardCase>& info) { return info.param.name; });

// The two spellings of the home name look alike but differ in bytes: U+00C9 is one code point, E
// followed by U+0301 is two. HOME uses the first and the paths asked about use the second, so a
// plain byte comparison would miss the home folder and its rules.
TEST(CheckSafePathUnicode, HomeSpelledInAnotherNormalisationIsStillHome)
{
    TempDir dir;
    const fs::path home = dir.path() / "\u00C9mile";  // composed É
    fs::create_directories(home / ".ssh");
    const ScopedHome scoped(home.string());
    const std::string decomposed = (dir.path() / "E\u0301mile").string();

    // The reason names the tree in the spelling of HOME, not in the one that was asked about.
    EXPECT_EQ(check_safe_path(decomposed + "/.ssh/id_rsa"), (ProtectedReason{Kind::ProtectedTree, home.string() + "/.ssh"}));
    // value_or supplies a default reason if the path was let through, so the check does not read
    // an empty optional.
    EXPECT_EQ(check_safe_path(decomposed + "/Library").value_or(ProtectedReason{}).kind, Kind::HomeOrAncestor);
    // An ordinary file stays cleanable under the other spelling, so the match applies the normal
    // home rules and does not refuse everything.
    EXPECT_EQ(check_safe_path(decomposed + "/Desktop/notes.txt"), std::nullopt);
}

// The system roots are a parameter, so links into a stand-in system tree can be tried for real.
TEST(CheckSafePathSystemRoots, LinksIntoSystemTreeAreRefused)
{
    FakeHome home;
    TempDir outside;  // system trees lie outside the home folder, whose own rules come first
    const fs::path system = outside.path() / "system-root";
    fs::create_directories(system / "bin");
    fs::create_symlink(system, home.path() / "Downloads/shortcut");
    const SystemLocations locations{{}, {system.string()}};

    // The last component is not followed, so the link itself may go. Adding `bin/sh` makes the
    // link a parent, which is resolved to `system-root` and refused.
    EXPECT_EQ(check_safe_path(home.path() / "Downloads/shortcut", locations), std::nullopt);
    EXPECT_EQ(check_safe_path(home.path() / "Downloads/shortcut/bin/sh", locations),
              (ProtectedReason{Kind::ProtectedTree, system.string()}));
}

struct HomeCase {
    const char* name;
    // No value means that HOME is unset, which is a different case from HOME set to an empty text.
    std::optional<std::string> home;
};
void PrintTo(const HomeCase& c, std::ostream* os) { *os << c.name; }
class GuardWithOddHome : public testing::TestWithParam<HomeCase> {};

// Whatever HOME says, the password database's home keeps its protection, relative paths never
// become home paths, and the system subtrees are still tested.
TEST_P(GuardWithOddHome, KeepsProtection)
{
    // The expected path below is built from this home, so the test needs an absolute one other
    // than the root. It is normalised before the comparison so that an odd spelling of "/" is
    // caught as well.
    const auto password_home = core::password_home_dir();
    if (!password_home || !password_home->is_absolute() || normalize_path(*password_home) == "/")
        GTEST_SKIP() << "no usable home folder in the password database";
    const ScopedHome scoped(GetParam().home);

    const fs::path ssh = normalize_path(*password_home) / ".ssh";
    // This is the real account's home, not a fake one. The test only asks about the path and
    // creates nothing there.
    EXPECT_EQ(check_safe_path(ssh / "id_rsa"), (ProtectedReason{Kind::ProtectedTree, ssh.string()}));
    EXPECT_EQ(check_safe_path("/usr/share/doc").value_or(ProtectedReason{}).kind, Kind::ProtectedTree);
    // With HOME set to "somewhere" a relative entry could slip in here, and relative paths could
    // then be matched as home paths.
    for (const auto& home : guard_homes())
        EXPECT_TRUE(home.is_absolute()) << home;
}

// None of these values names a usable home folder. "//./" is the root again, which a comparison
// with the plain text "/" would not notice.
INSTANTIATE_TEST_SUITE_P(Homes, GuardWithOddHome, testing::Values(
    HomeCase{"unset", std::nullopt},
    HomeCase{"empty", ""},
    HomeCase{"relative", "somewhere"},
    HomeCase{"file_system_root", "/"},
    HomeCase{"root_spelled_oddly", "//./"}),
    [](const testing::TestParamInfo<HomeCase>& info) { return info.param.name; });

// HOME is given as a link with a trailing separator. guard_homes keeps the link's spelling and
// drops only the separator; canonical_guard_homes follows the link. In both lists the entry from
// HOME comes first.
TEST(GuardHomes, LinkedHomeIsResolved)
{
    TempDir dir;
    fs::create_directories(dir.path() / "real/.ssh");
    fs::create_symlink(dir.path() / "real", dir.path() / "link");
    const ScopedHome scoped((dir.path() / "link/").string());

    EXPECT_EQ(guard_homes().front(), dir.path() / "link");
    EXPECT_EQ(canonical_guard_homes().front(), dir.path() / "real");
    // The real home is refused through its own spelling too.
    EXPECT_EQ(check_safe_path(dir.path() / "real/.ssh/id_rsa"),
              (ProtectedReason{Kind::ProtectedTree, (dir.path() / "real/.ssh").string()}));
}

// One input and the exact text it must normalise to.
struct NormalCase {
    const char* name;
    const char* input;
    const char* normal;
};
void PrintTo(const NormalCase& c, std::ostream* os) { *os << c.name; }
class NormalizePath : public testing::TestWithParam<NormalCase> {};

// Compares the native text because fs::path compares by component and would take "/a//b" and
// "/a/b" for equal, hiding a separator left in.
TEST_P(NormalizePath, GivesLexicalForm) { EXPECT_EQ(normalize_path(GetParam().input).native(), GetParam().normal); }

// The results differ from std::filesystem's lexically_normal in two ways: "." and "a/.." give an
// empty path instead of ".", and a ".." after the root is kept instead of dropped. In "a/../../b"
// the first ".." cancels `a` and the second has nothing left to cancel, so "../b" remains.
INSTANTIATE_TEST_SUITE_P(Forms, NormalizePath, testing::Values(
    NormalCase{"empty", "", ""},
    NormalCase{"lone_dot", ".", ""},
    NormalCase{"name_then_dot_dot", "a/..", ""},
    NormalCase{"repeated_and_trailing_separators", "/a//b/", "/a/b"},
    NormalCase{"dots_inside", "/a/./b/../c", "/a/c"},
    NormalCase{"dot_dot_after_root_stays", "/../x", "/../x"},
    NormalCase{"leading_dot_dots_stay", "../../a", "../../a"},
    NormalCase{"dot_dot_past_start", "a/../../b", "../b"}),
    [](const testing::TestParamInfo<NormalCase>& info) { return info.param.name; });

// The parent folders are resolved and the last name is put back unresolved, which is what lets the
// guard judge a link by its own place. The expected paths start from dir.path() as it stands, so
// that path must not lead through a link itself.
TEST(ResolveRealPath, ResolvesExistingParentsOnly)
{
    TempDir dir;
    fs::create_directories(dir.path() / "real/sub");
    fs::create_symlink(dir.path() / "real", dir.path() / "link");
    fs::create_symlink(dir.path() / "real/sub", dir.path() / "real/sublink");

    // Only `link` exists here, so it becomes `real`, and the missing rest is appended as it was
    // given.
    EXPECT_EQ(resolve_real_path(dir.path() / "link/missing/deeper/file"), dir.path() / "real/missing/deeper/file");
    EXPECT_EQ(resolve_real_path(dir.path() / "link/sublink"), dir.path() / "real/sublink");  // the last link stays
    // The root, like a path that ends in "..", has no last name to keep, so there is no result.
    EXPECT_EQ(resolve_real_path("/"), std::nullopt);
    EXPECT_EQ(resolve_real_path(dir.path() / "real/.."), std::nullopt);
}

// The second argument is the prefix. Both sides are compared component by component after folding.
TEST(PathStartsWithCi, ComparesWholeComponents)
{
    EXPECT_TRUE(path_starts_with_ci("/A/b/c", "/a/B"));
    // Doubled and trailing separators do not count as components.
    EXPECT_TRUE(path_starts_with_ci("/a//b/", "/a/b"));
    // "/a/bc" begins with the letters of "/a/b", but `bc` and `b` are different components.
    // Without this rule a protected folder would also cover neighbours with longer names.
    EXPECT_FALSE(path_starts_with_ci("/a/bc", "/a/b"));
    EXPECT_FALSE(path_starts_with_ci("a/b", "/a"));
    // The sharp s folds to "ss", so both names become "strasse" although their lengths differ.
    EXPECT_TRUE(path_starts_with_ci("/Stra\u00DFe/x", "/STRASSE"));  // full folding, not only A-Z
}

TEST(FoldCaseNfc, MakesEquivalentSpellingsEqual)
{
    // A composed Ä and an `a` followed by U+0308 meet in one form, because case folding and
    // composition are both applied.
    EXPECT_EQ(fold_case_nfc("\u00C4BC"), fold_case_nfc("a\u0308bc"));
    EXPECT_EQ(fold_case_nfc("ABC.txt"), "abc.txt");
    // A byte that is not UTF-8 turns into U+FFFD. The folded text therefore serves for comparing
    // and cannot be turned back into the path's bytes.
    EXPECT_EQ(fold_case_nfc("a\xFF"), "a\uFFFD");
}

// The user's Protected Folders list, as the guard sees it.
class UserProtectedGuard : public testing::Test {
protected:
    fs::path downloads() const { return home_.path() / "Downloads"; }
    FakeHome home_;
};

TEST_F(UserProtectedGuard, CoversEntryItsContentsAndItsAncestors)
{
    // Neither folder is created in this test: entries are matched by name and need not exist.
    ASSERT_TRUE(add_protected_path((downloads() / "Projects").string()));
    ASSERT_TRUE(add_protected_path((downloads() / "\u00C4rger").string()));

    const std::string lowered = fold_case_nfc(downloads().string());
    // The item is empty when an entry matches. It carries text only when the list could not be
    // loaded, as in UnparsableListProtectsEverything.
    EXPECT_EQ(check_safe_path(lowered + "/projects/app/build"), (ProtectedReason{Kind::UserProtected, ""}));
    EXPECT_EQ(check_safe_path(downloads() / "a\u0308rger/x"), (ProtectedReason{Kind::UserProtected, ""}));
    EXPECT_TRUE(is_user_protected(downloads()));  // an ancestor of an entry
    // Shares its first letters with the entry `Projects` but is another component, so it stays
    // cleanable.
    EXPECT_EQ(check_safe_path(downloads() / "ProjectsOld"), std::nullopt);
}

// `Desktop/p/app` matches no entry as spelled. It is refused because its parent `p` resolves to
// `Downloads/Projects`, which is one.
TEST_F(UserProtectedGuard, ThroughLinkIntoEntryIsRefused)
{
    fs::create_directories(downloads() / "Projects/app");
    fs::create_symlink(downloads() / "Projects", home_.path() / "Desktop/p");
    ASSERT_TRUE(add_protected_path((downloads() / "Projects").string()));

    EXPECT_EQ(check_safe_path(home_.path() / "Desktop/p/app"), (ProtectedReason{Kind::UserProtected, ""}));
}

TEST_F(UserProtectedGuard, UnparsableListProtectsEverything)
{
    // The text breaks off inside the list. What the user wanted protected is then unknown, so even
    // a path that no rule mentions is refused.
    testing_support::write_text_file(home_.app_data() / "protected_paths.json", "{\"paths\": [");

    const auto got = check_safe_path(downloads() / "old.zip");
    // ASSERT and not EXPECT, since the next lines dereference the result.
    ASSERT_TRUE(got);
    EXPECT_EQ(got->kind, Kind::UserProtected);
    EXPECT_TRUE(got->item.starts_with("Could not parse protected paths: ")) << got->item;
}

TEST_F(UserProtectedGuard, SeesChangeWrittenByAnotherProcess)
{
    const fs::path target = downloads() / "keep";
    EXPECT_EQ(check_safe_path(target), std::nullopt);  // fills the cache with the missing list
    // Written straight to the file and not through add_protected_path, so nothing in this process
    // announces the change; the guard has to notice it from the file. The path goes into the JSON
    // text unescaped, so it must contain no quote or backslash.
    testing_support::write_text_file(home_.app_data() / "protected_paths.json",
                                     "{\n  \"paths\": [\n    \"" + target.string() + "\"\n  ]\n}");
    EXPECT_EQ(check_safe_path(target), (ProtectedReason{Kind::UserProtected, ""}));
}

// Two sorts of rule are seen here: a prefix that ends in a dot, so "com.apple.safari2" does not
// match, and whole names, so "cloudkit.old" does not match "CloudKit". Upper and lower case make
// no difference to either.
TEST(IsSystemManagedName, FoldsBeforeComparing)
{
    EXPECT_TRUE(is_system_managed_name("com.apple.Safari.SafeBrowsing"));
    EXPECT_TRUE(is_system_managed_name("COM.APPLE.SAFARI.anything"));
    EXPECT_TRUE(is_system_managed_name("CloudKit"));
    EXPECT_FALSE(is_system_managed_name("com.apple.safari2"));
    EXPECT_FALSE(is_system_managed_name("cloudkit.old"));
}

}  // namespace
}  // namespace brisklane::safety
