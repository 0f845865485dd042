/*
 * Builds small homes of browser profiles and plug-in bundles on disk, then checks how extensions
 * are listed, named, flagged and removed. Listing cases hand enumerate_extensions a home and a
 * layout, so both layouts can be tested on one system. collect_extensions and the removal calls
 * take no home and find it through HOME, so their cases write below native_chrome(). Whether a
 * browser is running is decided by a fake pgrep script, which a test changes through running()
 * before the call it affects. The two parameterised suites make their own home and check display
 * names and flag rules from single manifests.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "apps/extension_flags.h"
#include "apps/extensions.h"
#include "privacy/browsers.h"
#include "safety/history.h"
#include "safety/protected_paths.h"
#include "support/fake_home.h"
#include "support/fake_tools.h"

namespace brisklane::apps {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeHome;
using testing_support::FakeToolSpec;
using testing_support::FakeTools;

using privacy::Browser;
using privacy::BrowserLayout;

// Google Chrome's data folder in the macOS layout, which the listing cases below use.
constexpr const char* kChrome = "Library/Application Support/Google/Chrome";
// The same folder where this system's browsers keep it, which the commands read.
fs::path native_chrome() { return *privacy::browser_profile_root(Browser::GoogleChrome, fs::path()); }
// The name pgrep looks for when asked about Google Chrome on this system.
std::string chrome_process() { return std::string(privacy::browser_process_pattern(Browser::GoogleChrome)); }

// A home with browser profiles; pgrep is a fake that finds no browser unless told otherwise.
class Extensions : public testing::Test {
protected:
    // Members are built before this body runs, so the fake tools are ready to take the script. No
    // test asks pgrep for a process called "none", so each question fails until a test calls
    // running() again.
    Extensions() { running("none"); }

    // An extension's version folder with its manifest (the text between the braces).
    fs::path extension(const fs::path& extensions_dir, std::string_view id, std::string_view version, std::string_view body)
    {
        // extensions_dir has to be relative: joining an absolute path with operator/ would drop
        // the home in front of it. The folder above the version is returned because that is the
        // path a listed item carries.
        const fs::path folder = home.path() / extensions_dir / id;
        // An empty body gives "{}", a valid manifest without a name. Some tests use that to create
        // the folders and then overwrite the file with text that doesn't fit between braces.
        home.write_text(folder / version / "manifest.json", std::string("{") + std::string(body) + "}");
        return folder;
    }
    // Makes pgrep find exactly the process `name`, recording every question.
    void running(std::string_view name)
    {
        // The commands call pgrep as "-i -x name", so the name is the third argument. The script's
        // exit status is that of the bracket test: 0 when the names are equal and 1 otherwise, the
        // same way the real pgrep reports found and not found.
        fakes.install_script("pgrep", "[ \"$3\" = \"" + std::string(name) + "\" ]\n");
    }

    FakeHome home;
    FakeTools fakes;
};

// Rows are compared as a complete sorted list, so an entry that should have been skipped fails the
// test just as a missing one does.
TEST_F(Extensions, ProfilesOfChromiumBrowsersAndTheUsersPlugins)
{
    // The same id sits in two profiles and must give two rows. The path, not the id, tells them
    // apart, which is why the lookups further down search by path.
    const fs::path a = extension(fs::path(kChrome) / "Default/Extensions", "aaaa", "1.0_0", R"("name": "Ad Block", "version": "1.0")");
    const fs::path b = extension(fs::path(kChrome) / "Profile 1/Extensions", "aaaa", "1.0_0", R"("name": "Ad Block")");
    // Opera has its Extensions folder directly in the browser folder, with no profile level
    // between, so the profile in its row is empty.
    const fs::path opera = extension("Library/Application Support/com.operasoftware.Opera/Extensions", "oooo", "2_0", R"("name": "Opera Thing")");
    // "Temp" and names with a leading dot are skipped even though both hold a readable manifest.
    extension(fs::path(kChrome) / "Default/Extensions", "Temp", "1_0", R"("name": "temp")");
    extension(fs::path(kChrome) / "Default/Extensions", ".hidden", "1_0", R"("name": "hidden")");
    // The link points at an extension that is already listed. Following it would show Ad Block a
    // second time under the id "linked".
    fs::create_directory_symlink(a, home.path() / kChrome / "Default/Extensions/linked");
    home.make_dir("Library/QuickLook/Foo.qlgenerator/Contents");
    // The ending is compared with its case, so Bar.QLGenerator gives no row while Foo.qlgenerator
    // does. A plug-in needs no manifest: its name is the folder name without the ending.
    home.make_dir("Library/QuickLook/Bar.QLGenerator");
    home.make_dir("Library/Spotlight/Baz.mdimporter");

    const auto items = enumerate_extensions(home.path(), BrowserLayout::MacOS);
    std::vector<std::string> rows;
    for (const auto& item : items)
        rows.push_back(item.source + " | " + item.profile + " | " + item.id + " | " + item.name + " | " + item.kind);
    // The order of enumerate_extensions is not part of this check; sorting both sides alike keeps
    // the test independent of it.
    std::ranges::sort(rows);
    EXPECT_EQ(rows, (std::vector<std::string>{"Google Chrome | Default | aaaa | Ad Block | browser",
                        "Google Chrome | Profile 1 | aaaa | Ad Block | browser", "Opera |  | oooo | Opera Thing | browser",
                        "Quick Look |  | Foo.qlgenerator | Foo | quicklook", "Spotlight |  | Baz.mdimporter | Baz | spotlight"}));
    const auto first = std::ranges::find(items, a.string(), &BrowserExtension::path);
    ASSERT_NE(first, items.end());
    // The size is copied from the item itself, so this fixes the key and its place in the object
    // but not the number. The other values are spelled out, among them running, which is false in
    // a plain enumeration.
    const core::Json expected{{"id", "aaaa"}, {"name", "Ad Block"}, {"version", "1.0"}, {"kind", "browser"},
        {"source", "Google Chrome"}, {"profile", "Default"}, {"path", a.string()}, {"size", first->size}, {"running", false}};
    EXPECT_EQ(core::Json(*first).dump(), expected.dump());
    EXPECT_TRUE(std::ranges::find(items, opera.string(), &BrowserExtension::path) != items.end());
    EXPECT_TRUE(std::ranges::find(items, b.string(), &BrowserExtension::path) != items.end());
}

// The browser table decides where each browser keeps its profiles: the macOS folders under
// Library, or the Linux ones under .config, never both.
TEST_F(Extensions, BrowserFoldersFollowTheLayout)
{
    extension(fs::path(kChrome) / "Default/Extensions", "mmmm", "1_0", R"("name": "Mac")");
    // Opera has more than one possible folder on macOS: this one and the com.operasoftware.Opera
    // folder used above are both reported under the source "Opera".
    extension("Library/Application Support/Opera/Extensions", "oooo", "1_0", R"("name": "Second Opera")");
    extension(".config/google-chrome/Default/Extensions", "llll", "1_0", R"("name": "Linux")");
    extension(".config/opera/Extensions", "pppp", "1_0", R"("name": "Linux Opera")");

    // Both layouts are read from the same home, so a folder of the wrong layout is present each
    // time and would show up as an extra row.
    const auto rows_of = [&](BrowserLayout layout) {
        std::vector<std::string> rows;
        for (const auto& item : enumerate_extensions(home.path(), layout))
            rows.push_back(item.source + " | " + item.profile + " | " + item.name);
        std::ranges::sort(rows);
        return rows;
    };
    EXPECT_EQ(rows_of(BrowserLayout::MacOS), (std::vector<std::string>{"Google Chrome | Default | Mac", "Opera |  | Second Opera"}));
    EXPECT_EQ(rows_of(BrowserLayout::Linux), (std::vector<std::string>{"Google Chrome | Default | Linux", "Opera |  | Linux Opera"}));
}

TEST_F(Extensions, TheNewestManifestThatParsesWins)
{
    const fs::path dir = fs::path(kChrome) / "Default/Extensions";
    // Version folders are ordered by bytes, not as numbers: "1.10_0" and "1.9_0" first differ at
    // '1' against '9', so 1.9_0 counts as the newest. Its manifest lacks the closing brace and
    // doesn't parse, so the search goes on to 1.10_0 and takes the name from there.
    const fs::path ext = extension(dir, "vvvv", "1.10_0", R"("name": "Older by bytes", "version": "1.10")");
    home.write_text(ext / "1.9_0/manifest.json", R"({"name": "Broken")");  // 1.9_0 sorts last and is tried first
    extension(dir, "bbbb", "1_0", "");
    // Two byte order marks stand before the object, and the manifest must still be read. The
    // expected name shows that more than one leading mark is tolerated.
    home.write_text(home.path() / dir / "bbbb/1_0/manifest.json", "\xEF\xBB\xBF\xEF\xBB\xBF{\"name\": \"With marks\"}\n");
    extension(dir, "tttt", "1_0", "");
    // The object is complete, but the "x" after it makes the text invalid as a whole. No other
    // version exists, so the listing falls back to the id.
    home.write_text(home.path() / dir / "tttt/1_0/manifest.json", R"({"name": "Trailing"} x)");
    fs::create_directory_symlink(home.path() / dir / "vvvv/1.10_0", home.path() / dir / "llll");
    extension(dir, "ssss", "1_0", "");
    // 2_0 sorts after 1_0, so a followed link would win and give the name "Older by bytes".
    // Ignoring it leaves the empty manifest of 1_0, which has no name, and the id is shown.
    fs::create_directory_symlink(home.path() / dir / "vvvv/1.10_0", home.path() / dir / "ssss/2_0");

    const auto items = enumerate_extensions(home.path(), BrowserLayout::MacOS);
    // Keeps two outcomes apart: an extension that is not listed gives the absent marker, while one
    // that is listed without a usable name gives its own id.
    const auto name_of = [&](std::string_view id) {
        const auto item = std::ranges::find(items, std::string(id), &BrowserExtension::id);
        return item == items.end() ? std::string("<absent>") : item->name;
    };
    EXPECT_EQ(name_of("vvvv"), "Older by bytes");
    EXPECT_EQ(name_of("bbbb"), "With marks");
    EXPECT_EQ(name_of("tttt"), "tttt") << "text after the value: no manifest";
    EXPECT_EQ(name_of("llll"), "<absent>") << "a linked extension folder is ignored";
    EXPECT_EQ(name_of("ssss"), "ssss") << "a linked version folder is ignored";
}

// One manifest with its message files and the name that must be shown. An empty locales list means
// that no _locales folder is written.
struct NameCase {
    const char* name;
    const char* manifest;  // between the braces
    std::vector<std::pair<const char*, const char*>> locales;  // locale, messages.json text
    const char* shown;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NameCase. Failure messages then show the case name instead of the raw bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
class ExtensionName : public testing::TestWithParam<NameCase> {};

TEST_P(ExtensionName, ResolvesMessagesFromTheLocales)
{
    const NameCase& c = GetParam();
    FakeHome home;
    const fs::path version = home.path() / "ext/1_0";
    home.write_text(version / "manifest.json", std::string("{") + c.manifest + "}");
    for (const auto& [locale, text] : c.locales)
        home.write_text(version / "_locales" / locale / "messages.json", text);
    // The extension folder goes in, not the version folder. The result must also lead to the
    // chosen version, because extension_display_name gets nothing else from which it could find
    // _locales.
    const auto manifest = latest_extension_manifest(home.path() / "ext", Links::NoFollow);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(extension_display_name(*manifest, "the-id"), c.shown);
}

// A reference is looked up in the default locale first and then in English; keys match without
// regard to case, so appName finds APPNAME. A message of blanks counts as missing, which moves the
// French case on to en_US. Unlike a manifest, a message file with a byte order mark is not read,
// so that case ends at the id. "__MSG___" is just the prefix and the two closing underscores with
// no key between them, and is shown as ordinary text.
INSTANTIATE_TEST_SUITE_P(Manifests, ExtensionName, testing::Values(
    NameCase{"plain_trimmed", R"("name": "  Tabs  ")", {}, "Tabs"},
    NameCase{"default_locale_key_ignores_case", R"("name": "__MSG_appName__", "default_locale": "fr")",
        {{"fr", R"({"APPNAME": {"message": "  Onglets  "}})"}, {"en", R"({"appName": {"message": "Tabs"}})"}}, "Onglets"},
    NameCase{"falls_to_english", R"("name": "__MSG_appName__", "default_locale": "fr")",
        {{"fr", R"({"appName": {"message": "   "}})"}, {"en_US", R"({"appname": {"message": "Tabs US"}})"}}, "Tabs US"},
    NameCase{"nothing_resolves", R"("name": "__MSG_appName__", "default_locale": "fr")",
        {{"fr", R"({"other": {"message": "x"}})"}, {"en", "\xEF\xBB\xBF{\"appName\": {\"message\": \"marked\"}}"}}, "the-id"},
    NameCase{"shortest_reference_is_text", R"("name": "__MSG___")", {}, "__MSG___"},
    NameCase{"unterminated_reference_is_text", R"("name": "__MSG_appName")", {}, "__MSG_appName"},
    NameCase{"only_spaces", R"("name": "   ")", {}, "the-id"},
    NameCase{"not_text", R"("name": 3)", {}, "the-id"}),
    [](const testing::TestParamInfo<NameCase>& info) { return info.param.name; });

TEST_F(Extensions, ListingSortsBySizeThenNameDropsProtectedAndAsksOncePerBrowser)
{
    const fs::path dir = native_chrome() / "Default/Extensions";
    const fs::path big = extension(dir, "big", "1_0", R"("name": "Zed")");
    // 64 KiB of data makes Zed the largest entry, although it would come last by name. It can only
    // be in front if size is compared before the name.
    home.write_sized(big / "1_0/blob.bin", 65536);
    extension(dir, "b", "1_0", R"("name": "Beta")");
    extension(dir, "a", "1_0", R"("name": "Alpha")");
    const fs::path guarded = extension(dir, "g", "1_0", R"("name": "Guarded")");
    home.make_dir("Library/QuickLook/Q.qlgenerator");
    ASSERT_TRUE(safety::add_protected_path(guarded.string()));
    running(chrome_process());

    const auto items = collect_extensions();
    ASSERT_TRUE(items) << items.error();
    // A star is added to the name of a running item, so one list of strings checks order and
    // running state together.
    std::vector<std::string> names;
    for (const auto& item : *items)
        names.push_back(item.name + (item.running ? "*" : ""));
    EXPECT_EQ(names.front(), "Zed*");
    EXPECT_TRUE(std::ranges::find(names, "Guarded*") == names.end());
    EXPECT_EQ(std::ranges::count(names, std::string("Q")), 1) << "plug-ins never run";
    const auto alpha = std::ranges::find(names, "Alpha*");
    ASSERT_NE(alpha, names.end());
    EXPECT_EQ(*std::next(alpha), "Beta*") << "equal sizes by name";
    // Three Chrome extensions are listed, yet pgrep was started once: the answer is shared by the
    // items of a browser. Browsers without extensions and the Quick Look plug-in cause no
    // question.
    EXPECT_EQ(fakes.calls("pgrep").size(), 1u);
    // -x asks for a match of the whole process name and -i ignores case. The fake script reads the
    // name as its third argument, so a change in this order must be made there too.
    EXPECT_EQ(fakes.calls("pgrep").at(0).argv, (std::vector<std::string>{"-i", "-x", chrome_process()}));

    // HOME stays unset until the end of the scope, so this check has to come last in the test.
    const testing_support::ScopedHome unset(std::nullopt);
    EXPECT_EQ(collect_extensions().error(), "HOME is not set");
}

// One manifest and the reasons it must give. An empty list means that no finding is made at all,
// and suspicious is then not looked at.
struct FlagCase {
    const char* name;
    const char* manifest;  // the whole file
    std::vector<std::string> reasons;
    bool suspicious;
};
void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }
class ExtensionFlags : public testing::TestWithParam<FlagCase> {};

// These texts are compared word for word with the reasons in a finding, so a change of wording has
// to be made in both places.
constexpr const char* kNoStore = "It has no store update address, so it was probably installed outside the store.";
constexpr const char* kSearch = "It changes your default search engine.";
constexpr const char* kHomepage = "It changes your homepage or startup pages.";
constexpr const char* kNewTab = "It replaces your new-tab page.";

TEST_P(ExtensionFlags, FlagsTakeOversAndOutsideUpdates)
{
    const FlagCase& c = GetParam();
    FakeHome home;
    home.write_text("ext/1_0/manifest.json", c.manifest);
    // Fields are filled by position, in the order id, name, version, kind, source, profile, path,
    // size, running. The path names the extension folder, and the rules get to the manifest
    // through it.
    const BrowserExtension item{"id", "Thing", std::nullopt, "browser", "Google Chrome", "Default",
        (home.path() / "ext").string(), 0, false};
    const auto finding = extension_flag_rules(item);
    if (c.reasons.empty()) {
        EXPECT_FALSE(finding);
        return;
    }
    ASSERT_TRUE(finding);
    // Comparing whole lists fixes the order as well: the takeover reasons come before the one
    // about the update address.
    EXPECT_EQ(finding->reasons, c.reasons);
    EXPECT_EQ(finding->severity, c.suspicious ? Severity::Suspicious : Severity::Review);
    EXPECT_EQ(finding->label, "Thing");
    EXPECT_EQ(finding->program, std::nullopt);
}

// A present key is enough, so a search_provider of null still counts. Homepage and startup pages
// share one reason. Only the search change together with a missing store address is suspicious
// here; a replaced new-tab page without one stays at review. A store host also covers its
// subdomains, but the match must begin at a dot: eu.update.googleapis.com passes and
// evilupdate.googleapis.com does not. An address without "://" yields an empty host, hence the
// empty brackets, and an array manifest is treated as having no address.
INSTANTIATE_TEST_SUITE_P(Manifests, ExtensionFlags, testing::Values(
    FlagCase{"store_extension", R"({"name": "x", "update_url": "https://clients2.google.com/service/update2/crx"})", {}, false},
    FlagCase{"no_update_url", R"({"name": "x"})", {kNoStore}, false},
    FlagCase{"search_without_store", R"({"chrome_settings_overrides": {"search_provider": null}})", {kSearch, kNoStore}, true},
    FlagCase{"homepage_and_startup_once", R"({"chrome_settings_overrides": {"homepage": "x", "startup_pages": []},
        "update_url": "https://update.googleapis.com/x"})", {kHomepage}, false},
    FlagCase{"new_tab_outside_store", R"({"chrome_url_overrides": {"newtab": "n.html"}})", {kNewTab, kNoStore}, false},
    FlagCase{"host_without_scheme_port_or_path", R"({"update_url": "https://ext.evil.test:8443/updates.xml"})",
        {"It updates from outside the browser's extension store (ext.evil.test)."}, false},
    FlagCase{"no_scheme_separator", R"({"update_url": "clients2.google.com/x"})",
        {"It updates from outside the browser's extension store ()."}, false},
    FlagCase{"store_subdomain", R"({"update_url": "https://eu.update.googleapis.com/x"})", {}, false},
    FlagCase{"suffix_without_dot", R"({"update_url": "https://evilupdate.googleapis.com/x"})",
        {"It updates from outside the browser's extension store (evilupdate.googleapis.com)."}, false},
    FlagCase{"array_manifest", R"([1, 2])", {kNoStore}, false}),
    [](const testing::TestParamInfo<FlagCase>& info) { return info.param.name; });

TEST(UpdateUrlHost, StopsAtTheSecondSchemeSeparator)
{
    // The host is taken from behind the first "://", so the result is a.test and not b.test.
    EXPECT_EQ(update_url_host("https://a.test://b.test/x"), "a.test");
    // The empty host of an address without a scheme must not pass as a store, or such an address
    // would go unreported.
    EXPECT_FALSE(is_store_host(""));
}

TEST_F(Extensions, RemovalAcceptsOnlyListedPathsOfClosedBrowsers)
{
    const fs::path dir = native_chrome() / "Default/Extensions";
    const fs::path ext = extension(dir, "aaaa", "1_0", R"("name": "Ad Block")");
    const fs::path plugin = home.make_dir("Library/QuickLook/Foo.qlgenerator");
    const fs::path guarded = extension(dir, "gggg", "1_0", R"("name": "Guarded")");
    ASSERT_TRUE(safety::add_protected_path(guarded.string()));

    // Paths are compared as text with the listed ones, so a trailing slash is enough to be
    // refused. One unknown path rejects the whole request, even though the first path is valid.
    EXPECT_EQ(validate_extension_removal({ext.string(), ext.string() + "/"}).error(),
        "Not a recognised extension folder: " + ext.string() + "/");
    // The listing drops protected items, but removal still recognises them and answers with the
    // reason and the display name instead of calling the folder unknown.
    EXPECT_EQ(validate_extension_removal({guarded.string()}).error(), "Guarded is protected and cannot be removed.");
    // A repeated path is kept once, at its first position, so no folder is handed on for removal
    // twice.
    EXPECT_EQ(*validate_extension_removal({ext.string(), plugin.string(), ext.string()}),
        (std::vector<std::string>{ext.string(), plugin.string()}));

    running(chrome_process());
    EXPECT_EQ(remove_extensions({ext.string()}).error(), "Quit Google Chrome first: it is running and tracks its extensions.");
    EXPECT_TRUE(fs::exists(ext));
    // Chrome is still reported as running here. The plug-in belongs to no browser, so its removal
    // goes ahead.
    const auto removed = remove_extensions({plugin.string()});
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_TRUE(removed->is_null());
    EXPECT_FALSE(fs::exists(plugin));
    const auto history = safety::list_cleanup_history();
    ASSERT_TRUE(history);
    // One entry, for the plug-in: the refused removal of the Chrome extension must not leave a
    // record.
    ASSERT_EQ(history->size(), 1u);
    EXPECT_EQ(history->at(0).cleanup_type, "extensions");
}

}  // namespace
}  // namespace brisklane::apps
