// Removing duplicates the way the page does: a real scan through the dispatcher records the
// groups, then delete_duplicates calls name copies to move.
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "core/json.h"
#include "registered_commands.h"

namespace brisklane::app {
namespace {

namespace fs = std::filesystem;

class DuplicateRemovals : public RegisteredCommandsTest {
protected:
    // Two files with the same 8 KiB (the scan skips smaller ones); `seed` tells one content from another.
    void write_pair(const fs::path& a, const fs::path& b, int seed) const
    {
        const std::string bytes = std::string(8192, static_cast<char>('a' + seed % 26)) + std::to_string(seed);
        testing_support::write_text_file(a, bytes);
        testing_support::write_text_file(b, bytes);
    }

    // Scans `root` through the dispatcher and gives the number of groups it recorded.
    std::size_t scan(const fs::path& root)
    {
        const auto [ok, reply] = call("scan_duplicates", Json({{"paths", Json::array({root.string()})}}).dump());
        EXPECT_TRUE(ok) << reply;
        const auto parsed = core::parse_json_strict(reply);
        return parsed ? (*parsed)["groups"].size() : 0;
    }

    std::pair<bool, std::string> remove(const std::vector<std::string>& paths)
    {
        return call("delete_duplicates", Json({{"paths", paths}}).dump());
    }
};

// Two removals released together, one naming each copy of a group: the check that the other copy
// stays and the move must be one step, or each sees the other's copy and both go to the Trash.
// Twenty groups at once make the interleaving that loses both copies all but certain without it.
TEST_F(DuplicateRemovals, TwoRemovalsReleasedTogetherLeaveOneCopyOfEachGroup)
{
    constexpr int kGroups = 20;
    const fs::path root = home_.path() / "dups";
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int i = 0; i < kGroups; ++i) {
        const fs::path a = root / ("g" + std::to_string(i)) / "a.bin";
        const fs::path b = root / ("g" + std::to_string(i)) / "b.bin";
        write_pair(a, b, i);
        pairs.emplace_back(a.string(), b.string());
    }
    ASSERT_EQ(scan(root), static_cast<std::size_t>(kGroups));

    std::latch start(2 * kGroups);
    std::vector<std::pair<bool, std::string>> answers(2 * kGroups);
    std::vector<std::thread> callers;
    for (int i = 0; i < 2 * kGroups; ++i) {
        const std::string path = i % 2 == 0 ? pairs[i / 2].first : pairs[i / 2].second;
        callers.emplace_back([this, &start, &answers, i, path] {
            start.arrive_and_wait();
            answers[i] = remove({path});
        });
    }
    for (auto& caller : callers)
        caller.join();

    for (int i = 0; i < kGroups; ++i) {
        SCOPED_TRACE("group " + std::to_string(i));
        const bool a_left = fs::exists(pairs[i].first);
        const bool b_left = fs::exists(pairs[i].second);
        EXPECT_TRUE(a_left || b_left) << "both copies went to the Trash";
        EXPECT_FALSE(a_left && b_left) << "neither removal went ahead";
        EXPECT_NE(answers[2 * i].first, answers[2 * i + 1].first) << answers[2 * i].second << " / " << answers[2 * i + 1].second;
    }
}

// Removing a folder removes every copy inside it: listed alone, a folder that holds both copies
// of a group is the last copy; one that holds a single copy while the other stays elsewhere goes.
TEST_F(DuplicateRemovals, AListedFolderNamesTheCopiesItHolds)
{
    const fs::path root = home_.path() / "work";
    write_pair(root / "parent" / "m0.bin", root / "parent" / "m1.bin", 1);
    write_pair(root / "kept" / "x0.bin", root / "spare" / "x1.bin", 2);
    ASSERT_EQ(scan(root), 2u);

    const auto refused = remove({(root / "parent").string()});
    EXPECT_FALSE(refused.first) << "a folder holding every copy was moved";
    EXPECT_NE(refused.second.find("refuseLastCopy"), std::string::npos) << refused.second;
    EXPECT_TRUE(fs::exists(root / "parent" / "m0.bin"));
    EXPECT_TRUE(fs::exists(root / "parent" / "m1.bin"));

    const auto moved = remove({(root / "spare").string()});
    EXPECT_TRUE(moved.first) << moved.second;
    EXPECT_FALSE(fs::exists(root / "spare"));
    EXPECT_TRUE(fs::exists(root / "kept" / "x0.bin"));
}

}  // namespace
}  // namespace brisklane::app
