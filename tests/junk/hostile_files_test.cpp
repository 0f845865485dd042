// Small files of other programs that are not what they claim to be: a FIFO, a link to /dev/zero
// or a huge file where an Ollama manifest, Dropbox's account list or a repository's .gitignore
// should be. Each reader must come back at once, as for an unreadable file.
//
// A reader that fails here hangs or fills memory, so each case runs in a child process with a
// time limit and a memory cap.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "junk/ai_models.h"
#include "safety/cloud_sync.h"
#include "storage/gitignore.h"
#include "support/app_bundles.h"
#include "support/outside_file_reader.h"
#include "support/fake_home.h"

namespace brisklane::junk {
namespace {

namespace fs = std::filesystem;
using testing_support::HostileFile;
using testing_support::plant_hostile_file;

using Reader = testing_support::OutsideFileReader;

const Reader kOllamaManifest{"ollama_manifest", [](HostileFile kind) {
    const testing_support::FakeHome home;
    const fs::path manifests = home.path() / ".ollama/models/manifests/registry.ollama.ai/library";
    const std::string digest = "sha256:" + std::string(64, 'a');
    testing_support::write_text_file(manifests / "good/latest",
        R"({"schemaVersion":2,"config":{"digest":")" + digest + R"("},"layers":[]})");
    plant_hostile_file(manifests / "hostile/latest", kind);

    std::vector<std::string> names;
    for (const AiModel& model : find_ai_models(model_store_locations({.home = home.path().string()})))
        names.push_back(model.name);
    EXPECT_EQ(names, std::vector<std::string>{"good:latest"}) << "the unread manifest names no model";
}};

const Reader kDropboxInfo{"dropbox_info", [](HostileFile kind) {
    const testing_support::FakeHome home;
    plant_hostile_file(home.path() / ".dropbox/info.json", kind);
    EXPECT_TRUE(safety::dropbox_roots(home.path()).empty());
}};

const Reader kGitignore{"gitignore", [](HostileFile kind) {
    const testing_support::FakeHome home;
    plant_hostile_file(home.path() / "project/.gitignore", kind);
    EXPECT_FALSE(storage::load_ignore_file(home.path() / "project"));
}};

class HostileOutsideFile : public testing::TestWithParam<testing_support::OutsideFileCase> {};

TEST_P(HostileOutsideFile, ReadsAsUnreadable)
{
    testing_support::expect_reader_copes(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Readers, HostileOutsideFile,
    testing::Combine(testing::Values(kOllamaManifest, kDropboxInfo, kGitignore),
                     testing_support::every_hostile_file()),
    testing_support::outside_file_case_name);

}  // namespace
}  // namespace brisklane::junk
