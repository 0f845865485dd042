// The data folder where an earlier Linux build kept it, History and the protected folders
// included, comes to the XDG place once and serves from there: the manifests name the items and
// the Trash they went into, never the data folder itself, so a cleanup made before the move is
// restored after it.
#include <gtest/gtest.h>

#include "core/app_paths.h"
#include "core/earlier_places.h"
#include "core/file_read.h"
#include "safety/clean_engine.h"
#include "safety/history.h"
#include "safety/protected_paths.h"
#include "safety/restore.h"
#include "support/fake_home.h"

namespace brisklane::safety {
namespace {

namespace fs = std::filesystem;

TEST(EarlierDataFolder, MovesOnceAndItsCleanupStillRestores)
{
    testing_support::FakeHome home;
    const fs::path item = home.write_text("work/report.pdf", "mine");
    ASSERT_FALSE(clean_paths({item.string()}, "junk").message);
    ASSERT_TRUE(save_protected_paths({(home.path() / "Taxes").string()}));
    const std::string id = list_cleanup_history().value().at(0).session_id;
    // The layout an earlier build left: the very same folder at the macOS place.
    const fs::path earlier = core::macos_places(home.path()).data;
    fs::rename(home.app_data(), earlier);

    ASSERT_EQ(core::move_earlier_places(home.path()).at(0).outcome, core::PlaceMove::Moved);
    EXPECT_FALSE(fs::exists(earlier));
    EXPECT_EQ(load_protected_paths().value().paths, std::vector<std::string>{(home.path() / "Taxes").string()});
    const auto sessions = list_cleanup_history();
    ASSERT_TRUE(sessions) << sessions.error();
    ASSERT_EQ(sessions->size(), 1u);
    EXPECT_EQ(sessions->front().session_id, id);
    EXPECT_EQ(restore_session(id).value(), 1u);
    EXPECT_EQ(core::read_file(item).value(), "mine");
    EXPECT_EQ(core::move_earlier_places(home.path()).at(0).outcome, core::PlaceMove::NothingThere) << "moved twice";
}

}  // namespace
}  // namespace brisklane::safety
