// One file reached by two paths must never form a group with itself, in every scan that groups
// files: the name scan and the similar-picture scan here (the content scan has its own tests).

#include <gtest/gtest.h>

#include "duplicates/name_duplicates.h"
#include "media/similar_scan.h"
#include "picture_kit.h"
#include "support/fake_home.h"
#include "support/scoped_mount.h"

namespace brisklane::media {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeHome;

enum class Scan { Names, Pictures };
enum class SecondPath {
    RealCopy,   // another file with the same bytes: the one case that is a group
    HardLink,   // a second name in the same folder
    BindMount,  // the folder mounted a second time beside itself
};

struct SameFileCase {
    const char* name;
    Scan scan;
    SecondPath second;
};
void PrintTo(const SameFileCase& c, std::ostream* os) { *os << c.name; }
class OneFileUnderTwoPaths : public testing::TestWithParam<SameFileCase> {};

// The number of groups the scan finds under `root`.
std::size_t groups_found(Scan scan, const fs::path& root)
{
    if (scan == Scan::Names) {
        const auto reply = duplicates::scan_name_duplicates({root.string()}, std::nullopt, std::nullopt);
        EXPECT_TRUE(reply) << reply.error();
        return reply ? reply->size() : 0;
    }
    const auto groups = scan_similar_images(SimilarScanRequest{{root.string()}, std::nullopt, std::nullopt, {}});
    EXPECT_TRUE(groups) << groups.error();
    return groups ? groups->size() : 0;
}

TEST_P(OneFileUnderTwoPaths, FormsNoGroup)
{
    const SameFileCase& c = GetParam();
    FakeHome home;
    const fs::path root = home.make_dir("scan");
    const fs::path real = home.make_dir("scan/real");
    const std::string name = c.scan == Scan::Names ? "report.pdf" : "photo.bmp";
    const std::string second_name = c.scan == Scan::Names ? "report copy.pdf" : "photo copy.bmp";
    if (c.scan == Scan::Names)
        testing_support::write_text_file(real / name, "the only copy");
    else
        testing_support::write_picture(testing_support::photo_like_picture(800, 600, 7), real / name);

    std::optional<testing_support::ScopedMount> bind;
    switch (c.second) {
    case SecondPath::RealCopy: fs::copy_file(real / name, real / second_name); break;
    case SecondPath::HardLink: fs::create_hard_link(real / name, real / second_name); break;
    case SecondPath::BindMount:
        bind.emplace(real, home.make_dir("scan/mounted"));
        BRISKLANE_SKIP_UNLESS_MOUNTED(bind->error() != 0, "a bind mount of the scanned folder");
        ASSERT_TRUE(fs::exists(root / "mounted" / name));
        break;
    }
    EXPECT_EQ(groups_found(c.scan, root), c.second == SecondPath::RealCopy ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Scans, OneFileUnderTwoPaths, testing::Values(
    SameFileCase{"names_real_copy", Scan::Names, SecondPath::RealCopy},
    SameFileCase{"names_hard_link", Scan::Names, SecondPath::HardLink},
    SameFileCase{"names_bind_mount", Scan::Names, SecondPath::BindMount},
    SameFileCase{"pictures_real_copy", Scan::Pictures, SecondPath::RealCopy},
    SameFileCase{"pictures_hard_link", Scan::Pictures, SecondPath::HardLink},
    SameFileCase{"pictures_bind_mount", Scan::Pictures, SecondPath::BindMount}),
    [](const testing::TestParamInfo<SameFileCase>& info) { return info.param.name; });

}  // namespace
}  // namespace brisklane::media
