/*
 * Finds the AI models that local applications keep on disk and moves chosen ones to the Trash. The
 * environment gives a list of store locations, find_ai_models resolves each folder and hands it to
 * the scanner for its layout, and every scanner returns AiModel rows holding sizes, last use and
 * the files to remove. Listing and removing each run that scan afresh, with no state kept between
 * calls. The caller therefore sends back only ids, and the paths to move come from the new scan.
 * The scanners use lstat for type and size, so links are not followed into other folders.
 */
#include "junk/ai_models.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/file_read.h"
#include "core/text.h"
#include "core/wire_path.h"
#include "junk/name_rules.h"
#include "safety/clean_engine.h"
#include "safety/path_guard.h"

namespace brisklane::junk {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kGone = "Those models are no longer on this Mac. Refresh and try again.";
// The host that names the first folder of the manifests of models pulled from Ollama's own registry.
constexpr std::string_view kOllamaRegistryHost = "registry.ollama.ai";
constexpr std::string_view kGpt4AllMakerFolder = "nomic.ai";
constexpr std::string_view kDrawThingsBundleId = "com.liuliu.draw-things";
// Counts the folders below "manifests": host, namespace and model. A manifest file is thus the
// fourth component of its path.
constexpr int kManifestDepth = 3;
// The store itself is depth 0, so depths 0 to 5 are read and a folder at depth 6 is not.
constexpr int kWeightFileDepth = 5;

constexpr std::array<std::string_view, 11> kWeightExtensions{"safetensors", "gguf", "ggml", "bin", "pt", "pth",
                                                              "ckpt", "onnx", "npz", "tdict", "mlmodelc"};

// Tests against the maximum less b, since a + b itself would wrap. With a at the maximum less 1
// and b = 5, the test holds and the result is the maximum.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b)
{
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// st_blocks counts units of 512 bytes, so 8 blocks are 4096 bytes. This is the space on disk,
// which for a sparse file is less than its length.
std::uint64_t allocated(const struct stat& st)
{
    const auto blocks = static_cast<std::uint64_t>(st.st_blocks);
    return blocks > std::numeric_limits<std::uint64_t>::max() / 512 ? std::numeric_limits<std::uint64_t>::max() : blocks * 512;
}

std::optional<std::uint64_t> last_use(const struct stat& st)
{
    // Access time alone can lag behind on volumes that do not update it, so the later of access
    // and modification counts. A time before 1970 is negative and would become a huge unsigned
    // number, hence no value.
    const auto newest = std::max(st.st_atim.tv_sec, st.st_mtim.tv_sec);
    return newest < 0 ? std::nullopt : std::optional(static_cast<std::uint64_t>(newest));
}

// A missing time leaves the newest unchanged, and the first known time replaces an empty one.
void keep_newest(std::optional<std::uint64_t>& newest, std::optional<std::uint64_t> time)
{
    if (time && (!newest || *time > *newest))
        newest = time;
}

// What a walk adds up to. `newest` stays empty when no file gave a usable time, which differs from
// a time of 0.
struct Measure {
    std::uint64_t bytes = 0;
    std::optional<std::uint64_t> newest;
};

// Allocated bytes and the newest use of everything below `path`, links never followed; a
// folder's own times do not count. The folders to visit live on the heap.
Measure measure_model_path(const fs::path& path)
{
    Measure m;
    std::vector<fs::path> stack{path};
    while (!stack.empty()) {
        // The path is moved out before pop_back destroys its element; the pushes below may also
        // reallocate the stack.
        const fs::path at = std::move(stack.back());
        stack.pop_back();
        struct stat st {};
        // An entry that cannot be read adds nothing and the walk goes on. Skipping links also
        // keeps a Hugging Face snapshot, which links to its blobs, from being counted twice. If
        // `path` itself is a link, the result is 0 bytes.
        if (::lstat(at.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
            continue;
        if (S_ISDIR(st.st_mode)) {
            for (const std::string& name : list_names(at))
                stack.push_back(at / name);
            continue;
        }
        m.bytes = saturating_add(m.bytes, allocated(st));
        keep_newest(m.newest, last_use(st));
    }
    return m;
}

// False when lstat fails. A link has its own type, so a link to a folder does not pass as S_IFDIR.
bool lstat_is(const fs::path& path, mode_t type)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

// Fills the fields every layout shares. The caller must still set `files`, because the protection
// check and the removal look at nothing else.
AiModel new_ai_model(std::string_view app, std::string name, const fs::path& path, std::uint64_t size, std::uint64_t shared,
                     std::optional<std::uint64_t> newest)
{
    // The id is text the page sends back as it came: the path goes into it in the wire form, so
    // two paths that differ only in bytes that are not UTF-8 stay two ids.
    return AiModel{.id = std::string(app) + "|" + core::wire_path(path), .name = std::move(name), .app = std::string(app),
                   .path = path.native(),
                   .size = size, .shared_bytes = shared, .last_used_secs = newest};
}

// --- Ollama ---------------------------------------------------------------------------------

struct Manifest {
    fs::path file;
    // Four names, such as host, "library", "llama3", "8b"; ollama_name builds the displayed name
    // from them.
    std::vector<std::string> components;  // below the manifests folder
    // Being without repeats matters to ollama_models, which counts each manifest once per digest.
    std::vector<std::string> digests;     // sorted, without repeats
};

// A manifest lists a handful of layers in a few kilobytes.
constexpr std::uint64_t kMaxManifestBytes = 1024 * 1024;

// A file that gives no text yields an empty list, just like a manifest without digests, and
// collect_ollama_manifests drops both.
std::vector<std::string> manifest_digests(const fs::path& file)
{
    const auto text = core::read_outside_file(file, kMaxManifestBytes);
    return text ? ollama_manifest_digests(*text) : std::vector<std::string>{};
}

// The manifest files of a store: regular files in folders three levels below "manifests"
// (host, namespace, model), in walk order.
std::vector<Manifest> collect_ollama_manifests(const fs::path& manifests)
{
    // One open folder of the walk: its names are listed once when it is pushed, and `next` is the
    // index of the first one not yet handled.
    struct Frame {
        fs::path dir;
        std::vector<std::string> parts;
        std::vector<std::string> names;
        std::size_t next = 0;
    };
    std::vector<Manifest> found;
    std::vector<Frame> stack;
    stack.push_back({manifests, {}, list_names(manifests)});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.names.size()) {
            stack.pop_back();
            continue;
        }
        // Copied, together with the path and parts below, because pushing a frame can move the one
        // `top` refers to.
        const std::string name = top.names[top.next++];
        const fs::path path = top.dir / name;
        std::vector<std::string> parts = top.parts;
        parts.push_back(name);
        if (lstat_is(path, S_IFDIR)) {
            // A folder with 3 parts (host, namespace, model) is still opened, and its regular
            // files have 4 parts and are read as manifests. A folder with 4 parts is not entered.
            if (parts.size() <= kManifestDepth)
                stack.push_back({path, std::move(parts), list_names(path)});  // may move `top`; not touched again
        } else if (parts.size() == kManifestDepth + 1 && lstat_is(path, S_IFREG)) {
            auto digests = manifest_digests(path);
            // A file that names no digest is not taken for a model.
            if (!digests.empty())
                found.push_back({path, std::move(parts), std::move(digests)});
        }
    }
    return found;
}

// The default host is left out, and so is its "library" namespace: "library", "llama3", "8b" gives
// "llama3:8b", while namespace "bob" gives "bob/llama3:8b". Any other host is shown in full. Fewer
// than four parts are joined with "/".
std::string ollama_name(const std::vector<std::string>& shown)
{
    if (shown.size() < 4) {
        std::string joined;
        for (const std::string& part : shown)
            joined += (joined.empty() ? "" : "/") + part;
        return joined;
    }
    const std::string& host = shown[0];
    const std::string& ns = shown[1];
    if (host == kOllamaRegistryHost)
        return ns == "library" ? shown[2] + ":" + shown[3] : ns + "/" + shown[2] + ":" + shown[3];
    return host + "/" + ns + "/" + shown[2] + ":" + shown[3];
}

// A manifest comes from whichever repository a model was pulled from; only a digest of the
// content-addressed form can name a file, and it can name only a file directly in "blobs".
std::optional<fs::path> blob_of(const fs::path& store, const std::string& digest)
{
    if (!is_blob_digest(digest))
        return std::nullopt;
    // The file name has "-" where the digest has ":", so "sha256:ab12" followed by more digits
    // becomes "sha256-ab12" and the same digits. The check above guarantees exactly one colon and
    // no slash.
    std::string name = digest;
    name[name.find(':')] = '-';
    return store / "blobs" / name;
}

// Works in two passes: the first counts how many manifests of the store use each digest, and the
// second builds one model per manifest. The counts must be complete before any blob can be called
// shared or unshared.
std::vector<AiModel> ollama_models(const fs::path& store, std::string_view app)
{
    const std::vector<Manifest> manifests = collect_ollama_manifests(store / "manifests");
    std::map<std::string, int> users;
    for (const Manifest& m : manifests)
        for (const std::string& digest : m.digests)
            ++users[digest];
    std::vector<AiModel> models;
    for (const Manifest& m : manifests) {
        std::uint64_t size = 0;
        std::uint64_t shared = 0;
        std::optional<std::uint64_t> newest;
        bool incomplete = false;
        // The manifest always goes with its model, even if every blob is shared.
        std::vector<fs::path> files{m.file};
        for (const std::string& digest : m.digests) {
            const auto blob = blob_of(store, digest);
            struct stat st {};
            // A digest that is no blob name, or whose file is gone, marks the model incomplete and
            // adds no bytes; the other blobs still count.
            if (!blob || ::stat(blob->c_str(), &st) != 0) {
                incomplete = true;
                continue;
            }
            const Measure measured = measure_model_path(*blob);
            size = saturating_add(size, measured.bytes);
            keep_newest(newest, measured.newest);
            // A blob with two or more users stays out of `files`, since removing it would break
            // the other models. If two tags share a 4 GB blob, both include it in `size` and
            // `shared_bytes`, and removing one of them leaves the blob in place.
            if (users[digest] >= 2)
                shared = saturating_add(shared, measured.bytes);
            else
                files.push_back(*blob);
        }
        AiModel model = new_ai_model(app, ollama_name(m.components), m.file, size, shared, newest);
        model.incomplete = incomplete;
        model.files = std::move(files);
        models.push_back(std::move(model));
    }
    return models;
}

// --- the other layouts ------------------------------------------------------------------------

std::optional<AiModel> model_from_folder(const fs::path& folder, std::string name, std::string_view app)
{
    // The size is that of the whole tree below the folder, and the folder moves as one item. Below
    // kMinModelBytes there is no model, which also drops folders holding only settings or an
    // unfinished start.
    const Measure m = measure_model_path(folder);
    if (m.bytes < kMinModelBytes)
        return std::nullopt;
    AiModel model = new_ai_model(app, std::move(name), folder, m.bytes, 0, m.newest);
    model.files = {folder};
    return model;
}

// The folder "models--org--name" loses its prefix to give "org--name", and each "--" then becomes
// "/", giving "org/name". Entries with another prefix, such as data sets, are passed over.
std::vector<AiModel> hf_hub_models(const fs::path& store, std::string_view app)
{
    constexpr std::string_view kPrefix = "models--";
    std::vector<AiModel> models;
    for (const std::string& entry : list_names(store)) {
        if (!entry.starts_with(kPrefix))
            continue;
        std::string name = entry.substr(kPrefix.size());
        // "/" put in as a character: g++ 12 warns of an unbounded memcpy in replace(at, 2, "/"), a false positive.
        for (std::size_t at = name.find("--"); at != std::string::npos; at = name.find("--", at + 1))
            name.replace(at, 2, 1, '/');
        if (auto model = model_from_folder(store / entry, std::move(name), app))
            models.push_back(std::move(*model));
    }
    return models;
}

// Looks only at regular files directly in the folder, not deeper and not through links.
bool folder_has_weight_files(const fs::path& folder)
{
    return std::ranges::any_of(list_names(folder), [&folder](const std::string& name) {
        return lstat_is(folder / name, S_IFREG) && is_weight_file(folder / name);
    });
}

std::vector<AiModel> model_folder_models(const fs::path& store, std::string_view app)
{
    std::vector<AiModel> models;
    for (const std::string& entry : list_names(store)) {
        const fs::path folder = store / entry;
        if (!lstat_is(folder, S_IFDIR))
            continue;
        // A folder with weight files of its own is one model, and its subfolders are not listed
        // separately because its size already includes them. Otherwise it is treated as a
        // publisher, and each subfolder with weight files becomes "publisher/model".
        if (folder_has_weight_files(folder)) {
            if (auto model = model_from_folder(folder, entry, app))
                models.push_back(std::move(*model));
            continue;
        }
        for (const std::string& sub : list_names(folder))
            if (lstat_is(folder / sub, S_IFDIR) && folder_has_weight_files(folder / sub))
                if (auto model = model_from_folder(folder / sub, entry + "/" + sub, app))
                    models.push_back(std::move(*model));
    }
    return models;
}

// Each file found is a model of its own, appended to `models` across the whole recursion.
void scan_weight_files(const fs::path& folder, int depth, std::string_view app, std::vector<AiModel>& models)
{
    if (depth > kWeightFileDepth)
        return;
    for (const std::string& name : list_names(folder)) {
        const fs::path path = folder / name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
            continue;
        if (S_ISDIR(st.st_mode)) {
            scan_weight_files(path, depth + 1, app, models);  // at most six levels deep
            continue;
        }
        // The limit applies to allocated bytes: 102400 blocks of 512 bytes are exactly 52428800
        // and still pass.
        if (!is_weight_file(path) || allocated(st) < kMinModelBytes)
            continue;
        AiModel model = new_ai_model(app, name, path, allocated(st), 0, last_use(st));
        model.files = {path};
        models.push_back(std::move(model));
    }
}

std::vector<AiModel> scan_store(const ModelStoreLocation& location, const fs::path& folder)
{
    // There is no default case, so compilers can warn when a new layout is not handled here. The
    // return after the switch covers values outside the enum.
    switch (location.layout) {
    case StoreLayout::OllamaBlobs: return ollama_models(folder, location.app);
    case StoreLayout::HuggingFaceHub: return hf_hub_models(folder, location.app);
    case StoreLayout::ModelFolders: return model_folder_models(folder, location.app);
    case StoreLayout::WeightFiles: {
        std::vector<AiModel> models;
        scan_weight_files(folder, 0, location.app, models);
        return models;
    }
    }
    return {};
}

// Returns a copy, since the memory getenv points to may change when the environment does.
std::optional<std::string> env_text(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0' || !core::is_valid_utf8(value))
        return std::nullopt;
    return std::string(value);
}

// Reads the environment and the disk anew at each call, so ids are matched against what is there
// now.
std::vector<AiModel> environment_models() { return find_ai_models(model_store_locations(read_model_environment())); }

}  // namespace

std::vector<std::string> ollama_manifest_digests(std::string_view text)
{
    // With exceptions turned off, malformed text comes back as a discarded value instead of
    // throwing. Parts of an unexpected type are skipped one by one, so the remaining digests are
    // kept.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return {};
    std::vector<std::string> digests;
    const auto config = json.find("config");
    if (config != json.end() && config->is_object()) {
        const auto digest = config->find("digest");
        if (digest != config->end() && digest->is_string())
            digests.push_back(digest->get<std::string>());
    }
    const auto layers = json.find("layers");
    if (layers != json.end() && layers->is_array())
        for (const auto& layer : *layers) {
            if (!layer.is_object())
                continue;
            const auto digest = layer.find("digest");
            if (digest != layer.end() && digest->is_string())
                digests.push_back(digest->get<std::string>());
        }
    // unique removes only neighbouring repeats, so the sort must come first. Without this, a
    // manifest naming one blob twice would count as two users, and the blob would look shared and
    // never be moved.
    std::ranges::sort(digests);
    digests.erase(std::unique(digests.begin(), digests.end()), digests.end());
    return digests;
}

void to_json(core::Json& out, const AiModel& m)
{
    // An unknown last use is written as null, not as 0, which would read as 1970.
    out = {{"id", m.id},
           {"name", core::wire_path(m.name)},
           {"app", m.app},
           {"path", core::wire_path(m.path)},
           {"size", m.size},
           {"shared_bytes", m.shared_bytes},
           {"last_used_secs", m.last_used_secs ? core::Json(*m.last_used_secs) : core::Json()},
           {"incomplete", m.incomplete}};
}

ModelEnvironment read_model_environment()
{
    return ModelEnvironment{.home = env_text("HOME"), .ollama_models = env_text("OLLAMA_MODELS"),
                            .hf_hub_cache = env_text("HF_HUB_CACHE"), .hf_home = env_text("HF_HOME")};
}

std::vector<ModelStoreLocation> model_store_locations(const ModelEnvironment& env)
{
    // Without a home folder nothing is scanned, even if the other variables are set.
    if (!env.home)
        return {};
    const fs::path home = *env.home;
    const fs::path support = home / "Library/Application Support";
    const fs::path ollama = env.ollama_models ? fs::path(*env.ollama_models) : home / ".ollama/models";
    // HF_HUB_CACHE wins over HF_HOME. With only HF_HOME set to /data/hf, the store is
    // /data/hf/hub.
    const fs::path hub = env.hf_hub_cache ? fs::path(*env.hf_hub_cache)
                       : env.hf_home      ? fs::path(*env.hf_home) / "hub"
                                          : home / ".cache/huggingface/hub";
    using L = StoreLayout;
    // The order has effects: when two entries resolve to one folder, the earlier one decides its
    // app and layout, and models of equal size keep this order.
    return {
        {ollama, "Ollama", L::OllamaBlobs},
        {support / "Msty/models", "Msty", L::OllamaBlobs},
        {hub, "Hugging Face", L::HuggingFaceHub},
        {home / ".lmstudio/models", "LM Studio", L::ModelFolders},
        {home / ".cache/lm-studio/models", "LM Studio", L::ModelFolders},
        {support / "Jan/data/llamacpp/models", "Jan", L::ModelFolders},
        {support / "Jan/data/models", "Jan", L::ModelFolders},
        {home / "jan/models", "Jan", L::ModelFolders},
        {support / kGpt4AllMakerFolder / "GPT4All", "GPT4All", L::WeightFiles},
        {home / "Library/Caches/llama.cpp", "llama.cpp", L::WeightFiles},
        {home / ".cache/whisper", "Whisper", L::WeightFiles},
        {home / ".cache/torch/hub/checkpoints", "PyTorch Hub", L::WeightFiles},
        {home / "Library/Containers" / kDrawThingsBundleId / "Data/Documents/Models", "Draw Things", L::WeightFiles},
        {home / ".diffusionbee", "DiffusionBee", L::WeightFiles},
        {home / "Documents/ComfyUI/models", "ComfyUI", L::WeightFiles},
        {support / "anythingllm-desktop/storage/models", "AnythingLLM", L::WeightFiles},
    };
}

// Judges the name alone and reads no disk, so callers check separately that it is a regular file.
// "Model.GGUF" passes.
bool is_weight_file(const fs::path& path)
{
    const std::string name = path.filename().native();
    const auto extension = name_extension(name);
    return extension && core::is_valid_utf8(*extension)
        && std::ranges::any_of(kWeightExtensions, [&](std::string_view e) { return equals_ascii_ci(*extension, e); });
}

// A second colon, a slash or a dot fails the character tests, so the digest cannot lead out of the
// "blobs" folder. "sha256:" with 64 lower-case digits passes; an empty algorithm does not.
bool is_blob_digest(std::string_view digest)
{
    const std::size_t colon = digest.find(':');
    if (colon == 0 || colon == std::string_view::npos)
        return false;
    const std::string_view algorithm = digest.substr(0, colon);
    const std::string_view hex = digest.substr(colon + 1);
    const auto lower_alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    const auto lower_hex = [](char c) { return (c >= 'a' && c <= 'f') || (c >= '0' && c <= '9'); };
    return std::ranges::all_of(algorithm, lower_alnum) && hex.size() >= 32 && hex.size() <= 128 && std::ranges::all_of(hex, lower_hex);
}

std::vector<AiModel> find_ai_models(const std::vector<ModelStoreLocation>& locations)
{
    std::set<fs::path> visited;
    std::vector<AiModel> models;
    for (const ModelStoreLocation& location : locations) {
        std::error_code ec;
        // Resolving links lets two locations that reach one folder compare equal. If it fails, the
        // folder is tried as given.
        fs::path real = fs::canonical(location.folder, ec);
        if (ec)
            real = location.folder;
        // The directory test comes first, so only existing folders enter `visited`. A failed
        // insert means an earlier location already scanned this one.
        if (!fs::is_directory(real, ec) || !visited.insert(real).second)
            continue;
        // The resolved folder is scanned, so the paths and ids of the models start with it and not
        // with the location as written.
        std::ranges::move(scan_store(location, real), std::back_inserter(models));
    }
    // One protected file drops the whole model, so that it is never offered for a removal that
    // would take only part of it.
    std::erase_if(models, [](const AiModel& m) {
        return std::ranges::any_of(m.files, [](const fs::path& file) { return safety::is_user_protected(file); });
    });
    // Must be stable to keep equal sizes in scan order.
    std::ranges::stable_sort(models, [](const AiModel& a, const AiModel& b) { return a.size > b.size; });
    return models;
}

core::Json list_ai_models()
{
    std::vector<AiModel> models = environment_models();
    // A value from check_safe_path is a refusal, so models that have one are left out of the list.
    std::erase_if(models, [](const AiModel& m) { return safety::check_safe_path(m.path).has_value(); });
    return core::Json(models);
}

std::vector<std::string> ai_model_paths_for_ids(const std::vector<std::string>& ids)
{
    // A set, so an id given twice does not yield its files twice. Ids that match no model are
    // passed over without an error.
    const std::set<std::string, std::less<>> wanted(ids.begin(), ids.end());
    std::vector<std::string> paths;
    for (const AiModel& model : environment_models())
        if (wanted.contains(model.id))
            for (const fs::path& file : model.files)
                paths.push_back(file.native());
    return paths;
}

std::expected<core::Json, std::string> trash_ai_models(const std::vector<std::string>& ids)
{
    const std::vector<std::string> paths = ai_model_paths_for_ids(ids);
    // An error only when nothing matched at all; if some of the ids still exist, their files are
    // moved.
    if (paths.empty())
        return std::unexpected(std::string(kGone));
    const safety::CleanOutcome outcome = safety::clean_paths(paths, "ai_models");
    if (outcome.message)
        return std::unexpected(*outcome.message);
    // A null value is the reply for success.
    return core::Json();
}

}  // namespace brisklane::junk
