#pragma once  // src/junk/ai_models.h: models that local AI applications keep on disk, and removing them

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace brisklane::junk {

// How a store keeps its models.
enum class StoreLayout {
    OllamaBlobs,     // "manifests" with one file per tag, "blobs" holding content-addressed files they name
    HuggingFaceHub,  // one "models--<org>--<name>" folder per model
    ModelFolders,    // one folder per model, directly or below a publisher folder
    WeightFiles,     // every large weight file to 5 levels below the store
};

struct ModelStoreLocation {
    std::filesystem::path folder;
    std::string app;
    StoreLayout layout = StoreLayout::WeightFiles;
};

// Folders and weight files smaller than this are not models (Ollama tags have no minimum).
inline constexpr std::uint64_t kMinModelBytes = 52428800;

// One model; `files` is what removing it moves to the Trash and is never sent to the page.
struct AiModel {
    std::string id;    // "<app>|<path in the wire form>": stable while the model stays where it is
    std::string name;  // with the bytes of the names it is made of; the reply writes it in the wire form
    std::string app;
    std::string path;  // the manifest, folder or weight file, its bytes; the reply writes it in the wire form
    std::uint64_t size = 0;          // allocated bytes, shared blobs included
    std::uint64_t shared_bytes = 0;  // of an Ollama tag: bytes of blobs other tags of its store use too
    std::optional<std::uint64_t> last_used_secs;  // newest of the files' access and modification times
    bool incomplete = false;  // an Ollama tag names a blob that is missing or not a blob name
    std::vector<std::filesystem::path> files;
};
void to_json(core::Json& out, const AiModel& model);  // without `files`

// The environment the store locations depend on; values that are unset, empty or not UTF-8 are
// nothing.
struct ModelEnvironment {
    std::optional<std::string> home;
    std::optional<std::string> ollama_models;  // OLLAMA_MODELS: the Ollama store itself
    std::optional<std::string> hf_hub_cache;   // HF_HUB_CACHE: the hub cache itself
    std::optional<std::string> hf_home;        // HF_HOME: the hub cache is its "hub"
};
[[nodiscard]] ModelEnvironment read_model_environment();

// The 16 store locations in scan order; none without a home folder.
[[nodiscard]] std::vector<ModelStoreLocation> model_store_locations(const ModelEnvironment& env);

// A last component with an extension (not a leading ".") that is, ASCII case ignored, one of
// safetensors, gguf, ggml, bin, pt, pth, ckpt, onnx, npz, tdict, mlmodelc.
[[nodiscard]] bool is_weight_file(const std::filesystem::path& path);

// Whether an Ollama digest names a blob: "<algorithm>:<hex>" (algorithm in lower-case letters and
// digits, 32 to 128 lower-case hexadecimal digits), whose blob file name is then one component.
[[nodiscard]] bool is_blob_digest(std::string_view digest);

// The config and layer digests an Ollama manifest text names, sorted and without repeats; none
// for a text that is not a JSON object.
[[nodiscard]] std::vector<std::string> ollama_manifest_digests(std::string_view manifest);

// Every store that exists, each folder scanned once however many locations reach it (compared
// with links resolved), by its layout; without models that have a file in one of the user's
// protected folders; largest first, equal sizes in location order. Never fails. Blocking.
[[nodiscard]] std::vector<AiModel> find_ai_models(const std::vector<ModelStoreLocation>& locations);

// scan_ai_models: the models of the environment's stores without those whose path
// check_safe_path refuses, in the reply form.
[[nodiscard]] core::Json list_ai_models();

// What removing the models of `ids` (matched exactly, after a fresh scan) moves: their files,
// model after model in scan order, with their exact bytes.
[[nodiscard]] std::vector<std::string> ai_model_paths_for_ids(const std::vector<std::string>& ids);

// trash_ai_models: those files to the Trash under an "ai_models" session; null, "Those models are
// no longer on this Mac. Refresh and try again." when no file belongs to any id, or the engine's
// message.
[[nodiscard]] std::expected<core::Json, std::string> trash_ai_models(const std::vector<std::string>& ids);

}  // namespace brisklane::junk
