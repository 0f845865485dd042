#include "safety/duplicate_registry.h"

#include <gtest/gtest.h>

#include "core/errcode.h"
#include "support/fake_home.h"
#include "support/temp_dir.h"

namespace brisklane::safety {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// One group of three copies on disk: "orig" (kept first), "copy1", "copy2". Rows name which
// members to delete beforehand, which paths to list ("@" stands for the folder), and which
// member the refusal must name (nothing: the removal may go ahead).
struct LastCopyCase {
    const char* name;
    std::vector<const char*> deleted;
    std::vector<const char*> listed;
    const char* refused_member;
};
void PrintTo(const LastCopyCase& c, std::ostream* os) { *os << c.name; }
class WouldRemoveLastCopy : public testing::TestWithParam<LastCopyCase> {};

TEST_P(WouldRemoveLastCopy, RefusesOnlyTheLastCopy)
{
    const LastCopyCase& c = GetParam();
    TempDir dir;
    const auto at = [&dir](std::string_view name) { return (dir.path() / name).string(); };
    for (const char* member : {"orig", "copy1", "copy2"})
        testing_support::write_text_file(at(member), "same bytes");
    fs::create_symlink(dir.path(), dir.path() / "alias");
    DuplicateRegistry registry;
    registry.record(DuplicateGroupSource::ContentDuplicates, {{at("orig"), at("copy1"), at("copy2")}});
    for (const char* member : c.deleted)
        fs::remove(at(member));

    std::vector<std::string> listed;
    for (const char* path : c.listed)
        listed.push_back(dir.path().string() + (path + 1));
    const auto refusal = registry.would_remove_last_copy(listed);
    if (c.refused_member == nullptr)
        EXPECT_EQ(refusal, std::nullopt);
    else
        EXPECT_EQ(refusal, core::refuse_last_copy_error(at(c.refused_member)));
}

INSTANTIATE_TEST_SUITE_P(Groups, WouldRemoveLastCopy, testing::Values(
    LastCopyCase{"one_copy_listed", {}, {"@/copy1"}, nullptr},
    LastCopyCase{"every_member_listed", {}, {"@/copy2", "@/orig", "@/copy1"}, "orig"},
    LastCopyCase{"every_member_listed_none_left", {"orig", "copy1", "copy2"}, {"@/orig", "@/copy1", "@/copy2"}, "orig"},
    LastCopyCase{"remaining_copy_deleted_meanwhile", {"copy2"}, {"@/orig", "@/copy1"}, "orig"},
    LastCopyCase{"stale_group_ignored", {"orig", "copy1", "copy2"}, {"@/orig"}, nullptr},
    LastCopyCase{"member_spelled_with_dots_and_slashes", {}, {"@/orig", "@//copy1", "@/./x/../copy2"}, "orig"},
    LastCopyCase{"member_reached_through_link", {}, {"@/orig", "@/alias/copy1", "@/copy2"}, "orig"},
    LastCopyCase{"unrelated_path", {}, {"@/other"}, nullptr}),
    [](const testing::TestParamInfo<LastCopyCase>& info) { return info.param.name; });

TEST(DuplicateRegistry, RecordingOneSourceKeepsTheOthers)
{
    DuplicateRegistry registry;
    EXPECT_EQ(registry.would_remove_last_copy(std::vector<std::string>{"/a"}), std::nullopt);  // nothing recorded yet

    registry.record(DuplicateGroupSource::NameDuplicates, {{"/gone/a", "/gone/b"}});
    registry.record(DuplicateGroupSource::ContentDuplicates, {{"/gone/c", "/gone/d"}});
    registry.record(DuplicateGroupSource::ContentDuplicates, {{"/gone/e", "/gone/f"}});

    const auto refused = [&registry](std::vector<std::string> paths) { return registry.would_remove_last_copy(paths).has_value(); };
    EXPECT_TRUE(refused({"/gone/a", "/gone/b"}));   // the other source's groups stay
    EXPECT_FALSE(refused({"/gone/c", "/gone/d"}));  // replaced by the later scan
    EXPECT_TRUE(refused({"/gone/e", "/gone/f"}));
    EXPECT_FALSE(refused({}));
}

}  // namespace
}  // namespace brisklane::safety
