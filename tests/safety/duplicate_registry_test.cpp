#include "safety/duplicate_registry.h"

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "core/errcode.h"
#include "support/fake_home.h"
#include "support/scoped_mount.h"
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
    // "alias/.." is the folder above the link's target, as the kernel and the move read it, so
    // copy1 stays and the removal may go ahead.
    LastCopyCase{"dot_dot_after_a_link_leaves_the_folder", {}, {"@/orig", "@/copy2", "@/alias/../copy1"}, nullptr},
    LastCopyCase{"unrelated_path", {}, {"@/other"}, nullptr},
    // Removing a folder removes what it holds.
    LastCopyCase{"folder_holding_every_member", {}, {"@"}, "orig"},
    LastCopyCase{"folder_holding_the_last_member_left", {"orig", "copy1"}, {"@/"}, "orig"},
    // A link is moved as the link: its target's members stay.
    LastCopyCase{"link_to_the_folder_holds_nothing", {}, {"@/orig", "@/copy1", "@/alias"}, nullptr}),
    [](const testing::TestParamInfo<LastCopyCase>& info) { return info.param.name; });

// A bind mount shows one folder at a second place; listed there, the folder still holds the
// members recorded at the first, and its copies are still the same files.
TEST(WouldRemoveLastCopyThroughABindMount, AFolderAtTheSecondPlaceHoldsTheMembers)
{
    TempDir dir;
    const fs::path real = dir.path() / "real";
    const fs::path view = dir.path() / "view";
    testing_support::write_text_file(real / "parent" / "m0.bin", "same bytes");
    testing_support::write_text_file(real / "parent" / "m1.bin", "same bytes");
    fs::create_directories(view);
    const testing_support::ScopedMount bind(real, view);
    BRISKLANE_SKIP_UNLESS_MOUNTED(bind.error() != 0, "a bind mount of a folder");
    DuplicateRegistry registry;
    registry.record(DuplicateGroupSource::ContentDuplicates,
                    {{(real / "parent" / "m0.bin").string(), (real / "parent" / "m1.bin").string()}});
    EXPECT_EQ(registry.would_remove_last_copy(std::vector<std::string>{(view / "parent").string()}),
              core::refuse_last_copy_error((real / "parent" / "m0.bin").string()));
    EXPECT_EQ(registry.would_remove_last_copy(std::vector<std::string>{(view / "parent" / "m1.bin").string()}), std::nullopt);
    EXPECT_TRUE(registry.would_remove_last_copy(std::vector<std::string>{(view / "parent" / "m1.bin").string(),
                                                                         (real / "parent" / "m0.bin").string()}));
}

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

// Where a write could leave a file's times as they were: a check less than one timestamp tick
// after the last change (or before it) cannot rule out a rewrite.
struct UnseenCase {
    const char* name;
    std::int64_t modified_ns;
    std::int64_t changed_ns;
    std::int64_t checked_ns;
    bool could_change;
};
void PrintTo(const UnseenCase& c, std::ostream* os) { *os << c.name; }
class CouldChangeUnseen : public testing::TestWithParam<UnseenCase> {};

TEST_P(CouldChangeUnseen, OnlyWithinATickOfTheLastChange)
{
    const UnseenCase& c = GetParam();
    const FileCheck check{.identity = {.size = 1, .device = 1, .inode = 1, .modified_ns = c.modified_ns, .changed_ns = c.changed_ns},
                          .checked_ns = c.checked_ns};
    EXPECT_EQ(could_change_unseen(check), c.could_change);
}

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kThen = 1'700'000'000 * kSecond + 123'456'789;  // a time with a fraction
INSTANTIATE_TEST_SUITE_P(Checks, CouldChangeUnseen, testing::Values(
    UnseenCase{"checked_in_the_same_instant", kThen, kThen, kThen, true},
    UnseenCase{"checked_a_second_later", kThen, kThen, kThen + kSecond, false},
    UnseenCase{"status_changed_after_the_content", kThen - 5 * kSecond, kThen, kThen + 1000, true},
    UnseenCase{"times_from_the_future", kThen + 60 * kSecond, kThen + 60 * kSecond, kThen, true},
    UnseenCase{"whole_second_times_a_second_later", 1'700'000'000 * kSecond, 1'700'000'000 * kSecond,
               1'700'000'001 * kSecond, true},
    UnseenCase{"whole_second_times_three_seconds_later", 1'700'000'000 * kSecond, 1'700'000'000 * kSecond,
               1'700'000'003 * kSecond, false}),
    [](const testing::TestParamInfo<UnseenCase>& info) { return info.param.name; });

// A kernel with coarse timestamps lets a same-size rewrite inside one tick keep every time, so
// the kept copy's identity still matches. Here the recorded check is that identity, taken in
// the same tick as the file's last change: the registry must read the file again, find other
// bytes, and refuse to remove the only other copy. A check taken long after the last change is
// trusted without reading.
TEST(DuplicateRegistry, AKeptCopyRewrittenWithinATickIsReadAgain)
{
    TempDir dir;
    const std::string kept = (dir.path() / "kept").string();
    const std::string copy = (dir.path() / "copy").string();
    testing_support::write_text_file(copy, "old bytes");
    testing_support::write_text_file(kept, "new bytes");  // rewritten after the scan compared it
    const auto kept_now = current_identity(kept);
    ASSERT_TRUE(kept_now);

    for (const bool within_a_tick : {true, false}) {
        SCOPED_TRACE(within_a_tick ? "checked within a tick" : "checked long after");
        int reads = 0;
        RegisteredGroup group{.members = {}, .verified = true, .holds_shared_bytes = [&reads](const std::string& path) {
                                  ++reads;
                                  return testing_support::read_text_file(path) == "old bytes";
                              }};
        const std::int64_t checked = kept_now->changed_ns + (within_a_tick ? 0 : 10 * kSecond);
        group.members.push_back({kept, FileCheck{.identity = *kept_now, .checked_ns = checked}});
        group.members.push_back({copy, check_path(copy)});
        DuplicateRegistry registry;
        registry.record(DuplicateGroupSource::ContentDuplicates, std::vector{group});

        const auto refusal = registry.would_remove_last_copy(std::vector{copy});
        if (within_a_tick) {
            EXPECT_EQ(refusal, core::refuse_last_copy_error(copy));
            EXPECT_EQ(reads, 1);
        } else {
            EXPECT_EQ(refusal, std::nullopt);
            EXPECT_EQ(reads, 0) << "a check long after the last change needs no read";
        }
    }
}

// Reading a kept copy again can take long (a large file), so the registry must not hold its lock
// meanwhile: a scan that ends then records at once. The answer must still be the one the latest
// groups give. Here the later scan no longer finds the kept copy beside the listed one, which is
// now the last of its group.
TEST(DuplicateRegistry, AScanRecordsWhileAKeptCopyIsReadAndTheAnswerFollowsIt)
{
    TempDir dir;
    const std::string kept = (dir.path() / "kept").string();
    const std::string copy = (dir.path() / "copy").string();
    for (const auto& path : {kept, copy})
        testing_support::write_text_file(path, "same bytes");
    const auto kept_now = current_identity(kept);
    ASSERT_TRUE(kept_now);

    DuplicateRegistry registry;
    std::thread later_scan;
    std::future<void> recorded;
    int reads = 0;
    RegisteredGroup group{.members = {}, .verified = true, .holds_shared_bytes = [&](const std::string&) {
                              ++reads;
                              std::packaged_task<void()> record([&] {
                                  registry.record(DuplicateGroupSource::ContentDuplicates,
                                                  {{copy, (dir.path() / "gone").string()}});
                              });
                              recorded = record.get_future();
                              later_scan = std::thread(std::move(record));
                              // A bound, not a pause: the recording waits only if the lock is held.
                              EXPECT_EQ(recorded.wait_for(std::chrono::seconds(30)), std::future_status::ready)
                                  << "the scan could not record while a kept copy was read";
                              return true;
                          }};
    group.members.push_back({kept, FileCheck{.identity = *kept_now, .checked_ns = kept_now->changed_ns}});  // read again
    group.members.push_back({copy, check_path(copy)});
    registry.record(DuplicateGroupSource::ContentDuplicates, std::vector{group});

    const auto refusal = registry.would_remove_last_copy(std::vector{copy});
    later_scan.join();
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(refusal, core::refuse_last_copy_error(copy)) << "answered on groups a later scan replaced";
}

}  // namespace
}  // namespace brisklane::safety
