/*
 * Checks how make_large_file splits a path into name and extension, how large_files_json writes
 * the rows, and how age_in_days rounds. The paths are plain strings and the current time is passed
 * in as kNow, so ages come out the same on every run.
 */
#include "storage/large_file.h"

#include <gtest/gtest.h>

#include "core/wire_path.h"

namespace brisklane::storage {
namespace {

constexpr std::int64_t kNow = 1'700'000'000;
constexpr std::int64_t kDay = 86400;

TEST(LargeFileJson, KeysInDeclaredOrderAndNullTime)
{
    const LargeFile known = make_large_file("/h/Movies/Trip.MOV", 5, kNow - 3 * kDay - 1, kNow);
    const LargeFile unknown = make_large_file("/h/a", 7, std::nullopt, kNow);
    // Comparing the dumped text also pins the key order. The first time is 1700000000 - 259200 - 1
    // = 1699740799, one second past three whole days, so the age is 3.
    EXPECT_EQ(large_files_json({known, unknown}).dump(),
              R"([{"path":"/h/Movies/Trip.MOV","name":"Trip.MOV","size":5,"extension":"mov","modified":1699740799,"age_days":3,"removable":true},)"
              R"({"path":"/h/a","name":"a","size":7,"extension":"","modified":null,"age_days":0,"removable":true}])");
}

// Such a name never fails the list: the row keeps its exact bytes and goes out in the wire form,
// which the page sends back for the removal; two names that differ only there stay two rows.
TEST(LargeFileJson, ListsAPathThatIsNotUtf8InItsWireForm)
{
    const LargeFile file = make_large_file("/h/bad\xff.bin", 1, kNow, kNow);
    EXPECT_EQ(file.name, "bad\xff.bin");
    EXPECT_EQ(file.path, "/h/bad\xff.bin");
    const core::Json json = large_files_json({file, make_large_file("/h/bad\xfe.bin", 2, kNow, kNow)});
    ASSERT_EQ(json.size(), 2U);
    EXPECT_EQ(json[0]["path"], core::wire_path("/h/bad\xff.bin"));
    EXPECT_EQ(json[0]["name"], core::wire_path("bad\xff.bin"));
    EXPECT_EQ(json[0]["extension"], "bin");
    EXPECT_EQ(json[0]["removable"], true);
    // Had both odd bytes become one replacement character, these two paths would be equal.
    EXPECT_NE(json[0]["path"], json[1]["path"]);
}

struct NameCase {
    const char* name;
    const char* path;
    const char* file_name;
    const char* extension;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
class LargeFileNames : public testing::TestWithParam<NameCase> {};

TEST_P(LargeFileNames, NameAndExtension)
{
    const NameCase& c = GetParam();
    const LargeFile file = make_large_file(c.path, 0, std::nullopt, kNow);
    EXPECT_EQ(file.name, c.file_name);
    EXPECT_EQ(file.extension, c.extension);
}

// A leading dot starts no extension, and only the part after the last dot counts. "/" and "/h/.."
// have no usable last name, so the whole path stands in for it, while a closing "/." is dropped
// first.
INSTANTIATE_TEST_SUITE_P(Paths, LargeFileNames, testing::Values(
    NameCase{"upper_case",      "/h/Report.PDF",      "Report.PDF",     "pdf"},
    NameCase{"leading_dot",     "/h/.bashrc",         ".bashrc",        ""},
    NameCase{"no_dot",          "/h/Makefile",        "Makefile",       ""},
    NameCase{"last_dot_counts", "/h/archive.tar.gz",  "archive.tar.gz", "gz"},
    NameCase{"dot_dot",         "/h/..",              "/h/..",          ""},
    NameCase{"root",            "/",                  "/",              ""},
    NameCase{"trailing_dot",    "/h/Clip.mp4/.",      "Clip.mp4",       "mp4"}),
    [](const testing::TestParamInfo<NameCase>& info) { return info.param.name; });

TEST(LargeFileAge, WholeDaysAndZeroForFutureOrUnknown)
{
    EXPECT_EQ(age_in_days(kNow - kDay, kNow), 1u);
    // 86399 seconds is one short of a day and rounds down to 0.
    EXPECT_EQ(age_in_days(kNow - kDay + 1, kNow), 0u);
    EXPECT_EQ(age_in_days(kNow + 10, kNow), 0u);
    EXPECT_EQ(age_in_days(std::nullopt, kNow), 0u);
}

}  // namespace
}  // namespace brisklane::storage
