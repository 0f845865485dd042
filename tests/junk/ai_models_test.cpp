/*
 * Each scanning test builds a throwaway home folder with fake model stores, lists them with
 * find_ai_models over model_store_locations, and checks the rows or what trash_ai_models then
 * takes from disk. The OllamaStore fixture holds two tags that share one weights blob, and its
 * tests add to, damage or re-spell that store before scanning. Rows pass from scan to removal by
 * their id alone. The later tests cover stores laid out as folders of files, the last-use time,
 * protected paths and the digest check.
 */
#include "junk/ai_models.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include <fmt/format.h>

#include "safety/history.h"
#include "safety/protected_paths.h"
#include "support/fake_home.h"
#include "support/junk_home.h"

namespace brisklane::junk {
namespace {

namespace fs = std::filesystem;
using testing_support::allocate_file;
using testing_support::FakeHome;
using testing_support::write_text_file;
using testing_support::kMiB;

// Clears the variables that move the stores for the lifetime of the object.
class ScopedStoreVariables {
public:
    // Values are copied into strings before anything is unset, since the pointer from getenv may
    // not survive a change to the environment.
    ScopedStoreVariables()
    {
        for (const char* name : kNames)
            if (const char* value = std::getenv(name))
                saved_.emplace_back(name, value);
        for (const char* name : kNames)
            ::unsetenv(name);
    }
    // A variable that was unset on entry has no entry in saved_, so nothing is set for it here.
    ~ScopedStoreVariables()
    {
        for (const auto& [name, value] : saved_)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    // A copy would restore the environment a second time, at the end of its own life.
    ScopedStoreVariables(const ScopedStoreVariables&) = delete;
    ScopedStoreVariables& operator=(const ScopedStoreVariables&) = delete;

private:
    // Both loops of the constructor walk this list, so another variable that moves a store has to
    // be added here to be saved and cleared.
    static constexpr const char* kNames[] = {"OLLAMA_MODELS", "HF_HUB_CACHE", "HF_HOME"};
    std::vector<std::pair<std::string, std::string>> saved_;
};

// Formatted: g++ 12 warns of an unbounded memcpy in `"literal" + std::string`, a false positive.
std::string digest_of(char c) { return fmt::format("sha256:{}", std::string(64, c)); }
// The file name is the digest with a dash for the colon, so digest_of('a') in a manifest stands
// for the file blob_name('a').
std::string blob_name(char c) { return fmt::format("sha256-{}", std::string(64, c)); }

// A manifest in Ollama's form (hand-written): the config digest and the layers' digests.
void write_manifest(const fs::path& store, std::string_view tag_path, const std::string& config, const std::vector<std::string>& layers)
{
    // The strings go into the JSON unescaped, so config and layers must not contain quotes or
    // backslashes.
    std::string text = R"({"schemaVersion":2,"config":{"mediaType":"application/vnd.docker.container.image.v1+json","digest":")" + config + R"("},"layers":[)";
    // The comma goes before each layer but the first; an empty list gives "layers":[].
    for (std::size_t i = 0; i < layers.size(); ++i)
        text += std::string(i ? "," : "") + R"({"mediaType":"application/vnd.ollama.image.model","digest":")" + layers[i] + R"("})";
    write_text_file(store / "manifests" / tag_path, text + "]}");
}

class OllamaStore : public testing::Test {
protected:
    void SetUp() override
    {
        allocate_file(store / "blobs" / blob_name('a'), 8 * kMiB);  // weights shared by two tags
        allocate_file(store / "blobs" / blob_name('b'), 4096);      // config of latest
        allocate_file(store / "blobs" / blob_name('c'), 4096);      // config of 8b
        write_manifest(store, "registry.ollama.ai/library/llama3/latest", digest_of('b'), {digest_of('a')});
        write_manifest(store, "registry.ollama.ai/library/llama3/8b", digest_of('c'), {digest_of('a')});
    }

    std::vector<AiModel> models() const { return find_ai_models(model_store_locations({.home = home.path().string()})); }

    // The order of these members matters: store is computed from home, so home must be declared
    // before it. SetUp runs once all three exist.
    const FakeHome home;
    const ScopedStoreVariables variables;
    const fs::path store = home.path() / ".ollama/models";
};

TEST_F(OllamaStore, TagsSharingWeightsEachKeepOnlyTheirOwnBlobs)
{
    const auto found = models();
    ASSERT_EQ(found.size(), 2u);
    for (const AiModel& m : found) {
        EXPECT_EQ(m.app, "Ollama");
        // The shared weights count in full for each tag: 8 MiB + 4096 = 8392704 bytes, of which
        // 4096 are its own. The manifest's few bytes are not in the sum.
        EXPECT_EQ(m.size, 8 * kMiB + 4096);
        EXPECT_EQ(m.shared_bytes, 8 * kMiB);
        EXPECT_FALSE(m.incomplete);
        // The path is that of the tag's manifest, which also comes first in files.
        EXPECT_EQ(m.id, "Ollama|" + m.path);
        ASSERT_EQ(m.files.size(), 2u) << "the manifest and the config blob, not the shared weights";
        EXPECT_EQ(m.files[0], fs::path(m.path));
    }
    // A set, so the test does not depend on which of the two equally large tags comes first.
    std::set<std::string> names{found[0].name, found[1].name};
    EXPECT_EQ(names, (std::set<std::string>{"llama3:latest", "llama3:8b"}));
}

TEST_F(OllamaStore, NamesFollowTheRegistryAndNamespace)
{
    // The default registry is dropped from a name and so is the namespace "library", as llama3
    // shows; any other namespace or registry stays. The blobs of 'd' and 'e' do not exist, yet
    // both tags are listed.
    write_manifest(store, "registry.ollama.ai/someone/tiny/q4", digest_of('d'), {});
    write_manifest(store, "hf.co/org/big/v1", digest_of('e'), {});
    std::set<std::string> names;
    for (const AiModel& m : models())
        names.insert(m.name);
    EXPECT_TRUE(names.contains("someone/tiny:q4"));
    EXPECT_TRUE(names.contains("hf.co/org/big:v1"));
}

TEST_F(OllamaStore, AMissingBlobMarksTheTagIncomplete)
{
    // The config of latest goes, so its size falls from 8 MiB + 4096 to the 8 MiB of weights still
    // on disk.
    fs::remove(store / "blobs" / blob_name('b'));
    for (const AiModel& m : models())
        if (m.name == "llama3:latest") {
            EXPECT_TRUE(m.incomplete);
            EXPECT_EQ(m.size, 8 * kMiB);
        }
}

// A manifest is outside input: a digest that climbs out of "blobs" must name no file, or
// removing the tag would move whatever it points at.
TEST_F(OllamaStore, ADigestThatLeavesTheBlobsFolderNamesNothing)
{
    // From blobs, the three ".." steps lead to models, .ollama and the home folder, so the digest
    // would reach this file if it were joined to the path as it stands. The file has to exist for
    // the last check to mean anything.
    home.write_sized("Documents/taxes.pdf", 4096);
    write_manifest(store, "registry.ollama.ai/library/evil/latest", digest_of('b'), {"../../../Documents/taxes.pdf"});
    const AiModel* evil = nullptr;
    // The list is kept in a local because evil points into it; looping over models() directly
    // would leave the pointer dangling.
    const auto found = models();
    for (const AiModel& m : found)
        if (m.name == "evil:latest")
            evil = &m;
    ASSERT_NE(evil, nullptr);
    // A digest that is refused counts like a blob that is missing.
    EXPECT_TRUE(evil->incomplete);
    for (const fs::path& file : evil->files)
        EXPECT_FALSE(file.string().find("Documents") != std::string::npos) << file;

    ASSERT_TRUE(trash_ai_models({evil->id}));
    EXPECT_TRUE(fs::exists(home.path() / "Documents/taxes.pdf"));
}

// The second tag names the first tag's weights through another spelling of the blob's path;
// counted apart, each would take the blob along when removed.
TEST_F(OllamaStore, AnotherSpellingOfASharedBlobIsNotTheTagsOwn)
{
    // The fixture's tags use the same weights, so they go first: blob 'a' is then shared by base
    // and copy alone.
    fs::remove_all(store / "manifests");
    write_manifest(store, "registry.ollama.ai/library/base/latest", digest_of('b'), {digest_of('a')});
    write_manifest(store, "registry.ollama.ai/library/copy/latest", digest_of('c'), {"../blobs/" + blob_name('a')});
    std::string copy_id;
    for (const AiModel& m : models())
        if (m.name == "copy:latest")
            copy_id = m.id;
    ASSERT_FALSE(copy_id.empty());
    ASSERT_TRUE(trash_ai_models({copy_id}));
    EXPECT_TRUE(fs::exists(store / "blobs" / blob_name('a'))) << "the base tag's weights stay";
    // The copy's own config does go, which shows that the removal took place.
    EXPECT_FALSE(fs::exists(store / "blobs" / blob_name('c')));
}

TEST_F(OllamaStore, RemovingOneTagKeepsTheSharedWeights)
{
    std::string latest;
    for (const AiModel& m : models())
        if (m.name == "llama3:latest")
            latest = m.id;
    // An id given twice and an id that matches nothing do not make the call fail as long as one id
    // is found, and the whole call leaves a single history session.
    ASSERT_TRUE(trash_ai_models({latest, latest, "Ollama|/nowhere"}));
    EXPECT_FALSE(fs::exists(store / "manifests/registry.ollama.ai/library/llama3/latest"));
    EXPECT_FALSE(fs::exists(store / "blobs" / blob_name('b')));
    EXPECT_TRUE(fs::exists(store / "blobs" / blob_name('a')));
    EXPECT_TRUE(fs::exists(store / "manifests/registry.ollama.ai/library/llama3/8b"));
    const auto sessions = safety::list_cleanup_history();
    ASSERT_TRUE(sessions);
    ASSERT_EQ(sessions->size(), 1u);
    EXPECT_EQ(sessions->front().cleanup_type, "ai_models");
}

TEST_F(OllamaStore, UnknownOrNoIdsRemoveNothing)
{
    // An empty list and a list with only stale ids get the same error.
    for (const std::vector<std::string>& ids : {std::vector<std::string>{}, std::vector<std::string>{"Ollama|/moved/elsewhere"}}) {
        const auto reply = trash_ai_models(ids);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error(), "Those models are no longer on this Mac. Refresh and try again.");
    }
}

TEST_F(OllamaStore, AStoreReachedTwiceIsScannedOnce)
{
    // The variable and the default location lead to the same folder here; scanned twice, it would
    // give four rows.
    auto env = ModelEnvironment{.home = home.path().string(), .ollama_models = store.string()};
    EXPECT_EQ(find_ai_models(model_store_locations(env)).size(), 2u) << "OLLAMA_MODELS naming the default folder";
    fs::create_directories(home.path() / "Library/Application Support/Msty");
    // This time the second way in is a symlink, so comparing the paths as text would not show that
    // the stores are one.
    fs::create_directory_symlink(store, home.path() / "Library/Application Support/Msty/models");
    const auto found = models();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].app, "Ollama") << "the first location that reaches the store names it";
}

// --- the other layouts ------------------------------------------------------------------------

TEST(AiModelStores, EachLayoutFindsItsModels)
{
    const FakeHome home;
    const ScopedStoreVariables variables;
    const fs::path h = home.path();
    // The sizes lie on both sides of a minimum: the 40 MiB files below are left out, while a 50
    // MiB file is listed in the next test.
    allocate_file(h / ".cache/huggingface/hub/models--org--name/blobs/w", 60 * kMiB);
    allocate_file(h / ".cache/huggingface/hub/models--single/blobs/w", 55 * kMiB);
    // Large enough to be listed, but its folder does not start with "models--".
    allocate_file(h / ".cache/huggingface/hub/datasets--org--data/blobs/w", 60 * kMiB);
    allocate_file(h / ".cache/huggingface/hub/models--small/blobs/w", 40 * kMiB);
    allocate_file(h / ".lmstudio/models/publisher/model-a/m.gguf", 70 * kMiB);
    allocate_file(h / ".lmstudio/models/direct/weights.safetensors", 65 * kMiB);
    allocate_file(h / ".cache/whisper/large.PT", 52 * kMiB);
    // Five folders below the store is still searched; the sixth, on the next line, is not.
    allocate_file(h / ".cache/whisper/1/2/3/4/5/deep.bin", 51 * kMiB);
    allocate_file(h / ".cache/whisper/1/2/3/4/5/6/deeper.bin", 51 * kMiB);
    // To std::filesystem this name is all stem with no extension, and it is not listed as a model.
    allocate_file(h / ".cache/whisper/.gguf", 51 * kMiB);
    allocate_file(h / ".cache/whisper/small.onnx", 40 * kMiB);

    std::vector<std::pair<std::string, std::string>> found;
    for (const AiModel& m : find_ai_models(model_store_locations({.home = h.string()})))
        found.emplace_back(m.app, m.name);
    // Rows run from the largest to the smallest across all apps: 70, 65, 60, 55, 52 and 51 MiB.
    EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{
                         {"LM Studio", "publisher/model-a"},
                         {"LM Studio", "direct"},
                         {"Hugging Face", "org/name"},
                         {"Hugging Face", "single"},
                         {"Whisper", "large.PT"},
                         {"Whisper", "deep.bin"},
                     }));
}

TEST(AiModelStores, LastUseIsTheNewestAccessOrChange)
{
    const FakeHome home;
    const ScopedStoreVariables variables;
    const fs::path file = home.path() / ".cache/torch/hub/checkpoints/resnet.pth";
    allocate_file(file, 50 * kMiB);
    // The access is 500 seconds newer than the modification, so the later of the two is the access
    // time.
    const timespec times[2] = {{1'700'000'500, 0}, {1'700'000'000, 0}};  // access, modification
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    const auto found = find_ai_models(model_store_locations({.home = home.path().string()}));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].last_used_secs, 1'700'000'500u);
    // The list of files is not part of the JSON.
    EXPECT_EQ(core::Json(found[0]).dump(),
              core::Json({{"id", "PyTorch Hub|" + file.string()}, {"name", "resnet.pth"}, {"app", "PyTorch Hub"},
                          {"path", file.string()}, {"size", 50 * kMiB}, {"shared_bytes", 0}, {"last_used_secs", 1'700'000'500},
                          {"incomplete", false}})
                  .dump());
}

TEST(AiModelStores, ProtectedFilesHideTheirModel)
{
    const FakeHome home;
    const ScopedStoreVariables variables;
    // At 60 MiB the file is above the minimum size, so size is not what hides it. The protected
    // folder lies two levels above checkpoints' own files' folder, at the root of ComfyUI.
    allocate_file(home.path() / "Documents/ComfyUI/models/checkpoints/sd.ckpt", 60 * kMiB);
    ASSERT_TRUE(safety::add_protected_path((home.path() / "Documents/ComfyUI").string()));
    EXPECT_TRUE(find_ai_models(model_store_locations({.home = home.path().string()})).empty());
}

TEST(AiModelStores, DigestsMustBeContentAddresses)
{
    EXPECT_TRUE(is_blob_digest(digest_of('0')));
    EXPECT_TRUE(is_blob_digest("sha512:" + std::string(128, 'f')));
    EXPECT_FALSE(is_blob_digest("sha256:" + std::string(64, 'A'))) << "upper case would name another file on some volumes";
    EXPECT_FALSE(is_blob_digest("sha256:" + std::string(31, 'a')));
    // The part after the colon has 47 characters, among them dots and slashes that would act as
    // path steps.
    EXPECT_FALSE(is_blob_digest("sha256:../../x" + std::string(40, 'a')));
    EXPECT_FALSE(is_blob_digest(std::string(64, 'a')));
    // The algorithm's name before the colon is checked as well, since it becomes part of the file
    // name too.
    EXPECT_FALSE(is_blob_digest("sha/256:" + std::string(64, 'a')));
}

}  // namespace
}  // namespace brisklane::junk
