#include "duplicates/duplicate_deletion.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/errcode.h"
#include "duplicate_fixtures.h"
#include "duplicates/duplicates.h"
#include "safety/duplicate_registry.h"
#include "safety/history.h"
#include "support/fake_home.h"

namespace brisklane::duplicates {
namespace {

namespace fs = std::filesystem;
using fixtures::pattern_bytes;
using fixtures::write_bytes;
using testing_support::FakeHome;
using Paths = std::vector<std::string>;

// The whole-file check of sampled groups. Rows list the duplicates (by fixture name) and where
// each must land; "original" is the kept copy itself, "link" a hard link to it.
struct VerifyCase {
    const char* name;
    const char* original;
    Paths duplicates;
    Paths confirmed;
    Paths false_positives;
    Paths unreadable;
};
void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }
class VerifySampledDuplicates : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(VerifySampledDuplicates, SortsEachDuplicate)
{
    const VerifyCase& c = GetParam();
    FakeHome home;
    std::string bytes = pattern_bytes(1 << 20);
    const auto at = [&home](const std::string& name) { return (home.path() / name).string(); };
    write_bytes(at("original"), bytes);
    write_bytes(at("same"), bytes);
    fs::create_hard_link(at("original"), at("link"));
    bytes[200000] ^= 1;  // outside the sampled windows
    write_bytes(at("differs_outside_samples"), bytes);

    VerifyGroupRequest group{.original = at(c.original), .duplicates = {}};
    for (const auto& d : c.duplicates)
        group.duplicates.push_back(at(d));
    const auto result = verify_sampled_duplicates({group}, std::nullopt);
    const auto names = [&home](const Paths& paths) {
        Paths out;
        for (const auto& p : paths)
            out.push_back(fs::path(p).lexically_relative(home.path()).string());
        return out;
    };
    EXPECT_EQ(names(result.confirmed), c.confirmed);
    EXPECT_EQ(names(result.false_positives), c.false_positives);
    EXPECT_EQ(names(result.unreadable), c.unreadable);
}

INSTANTIATE_TEST_SUITE_P(Groups, VerifySampledDuplicates, ::testing::Values(
    VerifyCase{"no_duplicates", "original", {}, {}, {}, {}},
    VerifyCase{"identical_copy", "original", {"same"}, {"same"}, {}, {}},
    VerifyCase{"differs_outside_samples", "original", {"differs_outside_samples", "same"}, {"same"}, {"differs_outside_samples"}, {}},
    VerifyCase{"the_original_itself", "original", {"original"}, {}, {"original"}, {}},
    VerifyCase{"a_hard_link_to_the_original", "original", {"link"}, {}, {"link"}, {}},
    VerifyCase{"missing_duplicate", "original", {"gone", "same"}, {"same"}, {}, {"gone"}},
    VerifyCase{"missing_original", "gone", {"same", "original"}, {}, {}, {"same", "original"}}),
    [](const ::testing::TestParamInfo<VerifyCase>& info) { return info.param.name; });

TEST(VerifySampledDuplicates, NoGroupsGiveThreeEmptyLists)
{
    EXPECT_EQ(core::dump_compact(core::Json(verify_sampled_duplicates({}, std::nullopt))),
              R"({"confirmed":[],"false_positives":[],"unreadable":[]})");
}

class DeleteDuplicates : public ::testing::Test {
protected:
    // Two copies recorded as one content group, kept copy first, as a scan records them.
    void record_pair(bool verified = true)
    {
        safety::RegisteredGroup group{.members = {}, .verified = verified};
        for (const auto& p : {kept, copy})
            group.members.push_back(registered_member(fixtures::candidate_for(p)));
        safety::record_compared_groups(safety::DuplicateGroupSource::ContentDuplicates, {group});
    }
    bool in_trash(const std::string& name) const { return fs::exists(home.trash() / name); }

    FakeHome home;
    std::string kept = write_bytes(home.path() / "dups" / "kept.bin", pattern_bytes(1 << 20)).string();
    std::string copy = write_bytes(home.path() / "dups" / "copy.bin", pattern_bytes(1 << 20)).string();
};

TEST_F(DeleteDuplicates, ADryRunPreviewsEvenTheLastCopy)
{
    record_pair();
    const auto preview = delete_duplicates({kept, copy}, true);
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_EQ((*preview)["paths"], core::Json({kept, copy}));
    EXPECT_TRUE(fs::exists(kept) && fs::exists(copy));
}

TEST_F(DeleteDuplicates, EveryCopyIsRefusedAndNothingMoves)
{
    record_pair();
    const auto refused = delete_duplicates({copy, kept}, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), core::refuse_last_copy_error(kept));
    EXPECT_TRUE(fs::exists(kept) && fs::exists(copy));
}

TEST_F(DeleteDuplicates, OneCopyGoesToTheTrashUnderADuplicatesSession)
{
    record_pair();
    const auto done = delete_duplicates({copy}, false);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(*done, core::Json::object());
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_TRUE(in_trash("copy.bin"));
    const auto history = safety::list_cleanup_history();
    ASSERT_TRUE(history) << history.error();
    ASSERT_EQ(history->size(), 1u);
    EXPECT_EQ(history->front().cleanup_type, "duplicates");
}

// The kept copy was rewritten after the scan: it no longer holds the bytes the copy was compared
// with, so removing the copy would remove the last copy of that content.
TEST_F(DeleteDuplicates, AKeptCopyChangedSinceTheScanNoLongerCounts)
{
    record_pair();
    write_bytes(kept, pattern_bytes(1 << 20, 5));
    testing_support::set_mtime(kept, 1000);
    const auto refused = delete_duplicates({copy}, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), core::refuse_last_copy_error(copy));
    EXPECT_TRUE(fs::exists(copy));
}

// Sets the modification time of `path` to `seconds` and `nanoseconds` since 1970.
void set_mtime_ns(const std::string& path, std::int64_t seconds, long nanoseconds)
{
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The kept copy is rewritten with other bytes of the same size within the second its scan saw,
// and its time set back into that second: only the nanoseconds (and the change time) differ.
// Removing the other copy would remove the last copy of the content the scan compared.
TEST_F(DeleteDuplicates, AKeptCopyRewrittenWithinTheSameSecondNoLongerCounts)
{
    constexpr std::int64_t second = 1'600'000'000;
    set_mtime_ns(kept, second, 100);
    set_mtime_ns(copy, second + 60, 0);
    const auto scanned = scan_duplicates(ScanDuplicatesRequest{.paths = {(home.path() / "dups").string()}});
    ASSERT_TRUE(scanned) << scanned.error();
    ASSERT_EQ((*scanned)["groups"].size(), 1u);
    ASSERT_EQ((*scanned)["groups"][0]["original"]["path"], kept);

    write_bytes(kept, pattern_bytes(1 << 20, 9));
    set_mtime_ns(kept, second, 900'000'000);
    const auto refused = delete_duplicates({copy}, false);
    ASSERT_FALSE(refused) << "the only copy of the scanned bytes went to the Trash";
    EXPECT_EQ(refused.error(), core::refuse_last_copy_error(copy));
    EXPECT_TRUE(fs::exists(copy));
}

TEST_F(DeleteDuplicates, AListedCopyChangedSinceTheScanIsRefused)
{
    record_pair();
    write_bytes(copy, pattern_bytes(1 << 20, 3));  // rewritten in place with other bytes
    testing_support::set_mtime(copy, 1000);
    const auto refused = delete_duplicates({copy}, false);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("changed after the duplicate scan"), std::string::npos) << refused.error();
    EXPECT_TRUE(fs::exists(copy));
}

TEST_F(DeleteDuplicates, ASampledGroupIsCheckedWholeFirst)
{
    std::string bytes = pattern_bytes(1 << 20);
    bytes[200000] ^= 1;
    write_bytes(copy, bytes);  // differs from the kept copy outside any sample
    record_pair(false);
    auto refused = delete_duplicates({copy}, false);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("not a byte-for-byte copy"), std::string::npos) << refused.error();
    EXPECT_TRUE(fs::exists(copy));

    write_bytes(copy, pattern_bytes(1 << 20));
    record_pair(false);
    const auto done = delete_duplicates({copy}, false);
    ASSERT_TRUE(done) << done.error();
    EXPECT_FALSE(fs::exists(copy));
}

// A sampled group whose copy differs from the kept file outside every sample: removing the copy
// must be refused however its path is spelled. Each row spells the copy's path another way.
struct SpellingCase {
    const char* name;
    const char* listed;  // relative to the home folder; "link-to-dups" is a link to "dups"
};
void PrintTo(const SpellingCase& c, std::ostream* os) { *os << c.name; }
class SampledGroupCheck : public ::testing::TestWithParam<SpellingCase> {};

TEST_P(SampledGroupCheck, ComparesMembersByFileNotBySpelling)
{
    FakeHome home;
    std::string bytes = pattern_bytes(1 << 20);
    const std::string kept = write_bytes(home.path() / "dups" / "kept.bin", bytes).string();
    bytes[200000] ^= 1;
    const std::string copy = write_bytes(home.path() / "dups" / "copy.bin", bytes).string();
    fs::create_directory_symlink(home.path() / "dups", home.path() / "link-to-dups");
    fs::create_hard_link(copy, home.path() / "dups" / "second-name.bin");
    safety::RegisteredGroup group{.members = {}, .verified = false};
    for (const auto& p : {kept, copy})
        group.members.push_back(registered_member(fixtures::candidate_for(p)));
    safety::record_compared_groups(safety::DuplicateGroupSource::StorageInsights, {group});

    const auto refused = delete_duplicates({(home.path().string() + "/") + GetParam().listed}, false);
    ASSERT_FALSE(refused) << "a file that is a copy of nothing went to the Trash";
    EXPECT_NE(refused.error().find("not a byte-for-byte copy"), std::string::npos) << refused.error();
    EXPECT_TRUE(fs::exists(copy));
}

INSTANTIATE_TEST_SUITE_P(Spellings, SampledGroupCheck, ::testing::Values(
    SpellingCase{"plain", "dups/copy.bin"},
    SpellingCase{"dot_component", "dups/./copy.bin"},
    SpellingCase{"double_slash", "dups//copy.bin"},
    SpellingCase{"dot_dot", "dups/../dups/copy.bin"},
    SpellingCase{"linked_parent", "link-to-dups/copy.bin"},
    SpellingCase{"second_hard_link", "dups/second-name.bin"}),
    [](const ::testing::TestParamInfo<SpellingCase>& info) { return info.param.name; });

}  // namespace
}  // namespace brisklane::duplicates
