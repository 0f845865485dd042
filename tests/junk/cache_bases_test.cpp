// A cache folder that leads to the user's own files offers none of them: each row points a cache
// folder (through a real link or XDG_CACHE_HOME) at a folder holding a thesis and a project, and
// the scan must list them only where that folder really is a cache folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "junk/junk_scan.h"
#include "safety/protected_paths.h"
#include "support/fake_home.h"
#include "support/junk_home.h"

namespace brisklane::junk {
namespace {

namespace fs = std::filesystem;
using testing_support::at_home;
using testing_support::FakeHome;
using testing_support::ScopedEnv;
using testing_support::ScopedXdgFolders;
using testing_support::TempDir;

struct BaseCase {
    const char* name;
    const char* link;        // "~/.cache" or "~/Library/Caches" made a link to `target`; null: no link
    const char* target;      // the link's text; "~" is the home, "@" a folder outside it
    const char* cache_home;  // XDG_CACHE_HOME ("~", "@" as above); null: ~/.cache
    const char* user_dirs;   // the text of ~/.config/user-dirs.dirs; null: none
    const char* protect;     // a folder put on the Protected Folders list; null: none
    const char* documents;   // where the thesis and the project lie; null: nowhere
    bool offered;            // whether the scan may list them
};
void PrintTo(const BaseCase& c, std::ostream* os) { *os << c.name; }

class CacheBase : public testing::TestWithParam<BaseCase> {
protected:
    FakeHome home;
    TempDir outside;
    TempDir system;
    ScopedXdgFolders xdg{home.path(), system.path() / "share"};

    std::string spelled(const char* pattern) const
    {
        std::string text = at_home(pattern, home.path());
        if (text.starts_with('@'))
            text = outside.path().native() + text.substr(1);
        return text;
    }
};

TEST_P(CacheBase, OffersItsEntriesOnlyWhenItIsACacheFolder)
{
    const BaseCase& c = GetParam();
    if (c.documents != nullptr) {
        testing_support::write_file_of_size(spelled(c.documents) + "/thesis.txt", 4096);
        testing_support::write_file_of_size(spelled(c.documents) + "/projects/plan.txt", 4096);
    }
    if (c.link != nullptr) {
        fs::remove(spelled(c.link));
        fs::create_symlink(spelled(c.target), spelled(c.link));
    }
    if (c.user_dirs != nullptr)
        home.write_text(".config/user-dirs.dirs", c.user_dirs);
    if (c.protect != nullptr) {
        ASSERT_TRUE(safety::add_protected_path(spelled(c.protect)));
    }
    const ScopedEnv cache_home("XDG_CACHE_HOME", c.cache_home ? std::optional(spelled(c.cache_home)) : std::nullopt);

    JunkScanOptions options;
    options.applications_root = system.path();
    const auto categories = scan_junk(options);
    ASSERT_TRUE(categories) << categories.error();
    std::vector<std::string> names;
    for (const JunkCategory& category : *categories)
        for (const JunkItem& item : category.items)
            if (category.id == JunkCategoryId::UserCaches || category.id == JunkCategoryId::InstalledAppCaches) {
                names.push_back(item.name);
                EXPECT_NE(item.path.parent_path(), "/") << item.path << " was offered as a cache";
            }
    std::ranges::sort(names);
    const std::vector<std::string> documents{"projects", "thesis.txt"};
    if (c.offered) {
        EXPECT_EQ(names, documents);
    } else if (c.documents != nullptr) {
        EXPECT_TRUE(names.empty()) << names.front() << " was offered as a cache";
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, CacheBase, testing::Values(
    BaseCase{"linux_cache_links_to_documents", "~/.cache", "~/Documents", nullptr, nullptr, nullptr, "~/Documents", false},
    BaseCase{"cache_home_is_documents", nullptr, nullptr, "~/Documents", nullptr, nullptr, "~/Documents", false},
    BaseCase{"mac_caches_link_to_documents", "~/Library/Caches", "../Documents", nullptr, nullptr, nullptr, "~/Documents", false},
    BaseCase{"cache_home_is_the_home", nullptr, nullptr, "~", nullptr, nullptr, "~", false},
    BaseCase{"cache_home_is_the_root", nullptr, nullptr, "/", nullptr, nullptr, nullptr, false},
    BaseCase{"inside_a_translated_user_folder", nullptr, nullptr, "~/Mes documents/cache",
             "XDG_DOCUMENTS_DIR=\"$HOME/Mes documents\"\n", nullptr, "~/Mes documents/cache", false},
    BaseCase{"above_a_user_folder", nullptr, nullptr, "~/data", "XDG_MUSIC_DIR=\"$HOME/data/music\"\n", nullptr, "~/data",
             false},
    BaseCase{"leads_into_a_protected_folder", "~/.cache", "~/Vault", nullptr, nullptr, "~/Vault", "~/Vault", false},
    BaseCase{"links_to_another_disk", "~/.cache", "@/fast-cache", nullptr, nullptr, nullptr, "@/fast-cache", true},
    BaseCase{"plain_cache_folder", nullptr, nullptr, nullptr, nullptr, nullptr, "~/.cache", true}),
    [](const testing::TestParamInfo<BaseCase>& info) { return info.param.name; });

}  // namespace
}  // namespace brisklane::junk
