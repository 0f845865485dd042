/*
 * Turns the JSON file named after `--test-fixture` into a TestSeams that redirects folders, web
 * services and tools for one run. load_test_seams finds the flag and hands the file to
 * read_fixture, which checks that the root is an object and passes each section to its own reader.
 * The readers write straight into one TestSeams and stop at the first fault; read_fixture then
 * drops that object, so a half-read fixture does not reach the caller. Tool overrides last as long
 * as the TestSeams that owns them, so the caller has to keep it for the whole run.
 */
#include "app/test_seams.h"

#include <algorithm>
#include <filesystem>

#include "core/file_read.h"
#include "core/json.h"

#ifdef BRISKLANE_TEST_SEAMS
#include "platform/tool_table_testing.h"
#endif

namespace brisklane::app {

// Only declared in the header, which keeps the platform's testing header out of it. Without the
// test macro the struct is empty but still defined, since the constructor below allocates one in
// both kinds of build.
struct TestSeams::ToolOverrides {
#ifdef BRISKLANE_TEST_SEAMS
    std::vector<std::unique_ptr<platform::testing::ScopedToolOverride>> active;
#endif
};

// Allocated at once, so read_fixture can dereference `tools` without a test. A moved-from
// TestSeams holds null here.
TestSeams::TestSeams() : tools(std::make_unique<ToolOverrides>()) {}
// The moves and the destructor are defaulted here, below the definition of ToolOverrides, because
// unique_ptr cannot delete an incomplete type.
TestSeams::TestSeams(TestSeams&&) noexcept = default;
TestSeams& TestSeams::operator=(TestSeams&&) noexcept = default;
TestSeams::~TestSeams() = default;

#ifdef BRISKLANE_TEST_SEAMS
namespace {

// `key` only words the error. The path is neither normalised nor looked up: `/tmp/../x` and a
// folder that does not exist both pass, while `tmp/x`, `~/x` and an empty string fail.
std::expected<std::filesystem::path, std::string> absolute_path(const core::Json& value, std::string_view key)
{
    // The type test has to come first: get_ref demands a string, and a number or null must end as
    // an error text.
    if (!value.is_string() || !value.get_ref<const std::string&>().starts_with('/'))
        return std::unexpected("`" + std::string(key) + "` must be an absolute path");
    return std::filesystem::path(value.get<std::string>());
}

std::expected<void, std::string> read_roots(const core::Json& roots, apps::SystemRoots& out)
{
    if (!roots.is_object())
        return std::unexpected(std::string("`apps_roots` must be an object"));
    // Each key is paired with a pointer to the member it fills, so one loop applies the same rule
    // to all three. A key left out keeps the value `out` came with.
    for (auto [key, slot] : {std::pair{"applications", &out.applications},
             std::pair{"system_applications", &out.system_applications}, std::pair{"library", &out.library}}) {
        if (!roots.contains(key))
            continue;
        auto path = absolute_path(roots.at(key), key);
        if (!path)
            return std::unexpected(path.error());
        *slot = *path;
    }
    if (roots.contains("homebrew_prefixes")) {
        const core::Json& list = roots.at("homebrew_prefixes");
        if (!list.is_array())
            return std::unexpected(std::string("`homebrew_prefixes` must be an array"));
        // The list replaces the prefixes `out` came with and does not add to them, so `[]` leaves
        // none.
        out.homebrew_prefixes.clear();
        for (const core::Json& prefix : list) {
            auto path = absolute_path(prefix, "homebrew_prefixes");
            if (!path)
                return std::unexpected(path.error());
            out.homebrew_prefixes.push_back(*path);
        }
    }
    return {};
}

// The update services of a run: addresses of a local test server, and the authority that
// signed its certificate.
std::expected<void, std::string> read_updates(const core::Json& updates, apps::UpdateSettings& out)
{
    if (!updates.is_object())
        return std::unexpected(std::string("`updates` must be an object"));
    apps::UpdateEndpoints& endpoints = out.endpoints;
    // Only the type is checked: app_store_web_host is a bare host and the others are URLs, but
    // none of them is parsed here.
    for (auto [key, slot] : {std::pair{"app_store_lookup", &endpoints.app_store_lookup},
             std::pair{"app_store_web_host", &endpoints.app_store_web_host}, std::pair{"github_api", &endpoints.github_api},
             std::pair{"github_web", &endpoints.github_web}, std::pair{"cask_catalogue", &endpoints.cask_catalogue}}) {
        if (!updates.contains(key))
            continue;
        if (!updates.at(key).is_string())
            return std::unexpected("`" + std::string(key) + "` must be a string");
        *slot = updates.at(key).get<std::string>();
    }
    if (updates.contains("ca_file")) {
        auto path = absolute_path(updates.at("ca_file"), "ca_file");
        if (!path)
            return std::unexpected(path.error());
        out.trust.ca_file = *path;
    }
    if (updates.contains("temp_parent")) {
        auto path = absolute_path(updates.at("temp_parent"), "temp_parent");
        if (!path)
            return std::unexpected(path.error());
        out.temp_parent = *path;
    }
    return {};
}

// Each member maps a tool name to the program that stands in for it. If a later member fails, the
// overrides made before it stay in `out` until its owner is destroyed, which read_fixture does
// when it returns the error.
std::expected<void, std::string> read_tools(const core::Json& tools, TestSeams::ToolOverrides& out)
{
    if (!tools.is_object())
        return std::unexpected(std::string("`tools` must be an object"));
    for (const auto& [name, value] : tools.items()) {
        // The tool's own name goes in as the key, so the error says which entry is wrong.
        auto path = absolute_path(value, name);
        if (!path)
            return std::unexpected(path.error());
        // The constructor rejects a name by throwing; turning that into text keeps to the one way
        // faults are reported here. Other exception types pass through.
        try {
            out.active.push_back(std::make_unique<platform::testing::ScopedToolOverride>(name, *path));
        } catch (const std::invalid_argument& error) {
            return std::unexpected(std::string(error.what()));
        }
    }
    return {};
}

// The achievements' web service of a run: a local test server and the authority that signed it.
std::expected<void, std::string> read_achievements(const core::Json& web, achievements::WebServiceSettings& out)
{
    if (!web.is_object())
        return std::unexpected(std::string("`achievements` must be an object"));
    for (auto [key, slot] : {std::pair{"api_base", &out.api_base}, std::pair{"site_base", &out.site_base}}) {
        if (!web.contains(key))
            continue;
        if (!web.at(key).is_string())
            return std::unexpected("`" + std::string(key) + "` must be text");
        *slot = web.at(key).get<std::string>();
    }
    if (web.contains("ca_file")) {
        auto path = absolute_path(web.at("ca_file"), "ca_file");
        if (!path)
            return std::unexpected(path.error());
        out.trust.ca_file = *path;
    }
    return {};
}

// Names that are not asked for here are passed over without an error, so a fixture with
// `app_roots` in place of `apps_roots` loads and redirects nothing.
std::expected<TestSeams, std::string> read_fixture(const std::string& file)
{
    auto text = core::read_file(file);
    if (!text)
        return std::unexpected(text.error());
    auto json = core::parse_json_strict(*text);
    if (!json)
        return std::unexpected(json.error());
    if (!json->is_object())
        return std::unexpected(std::string("the fixture must be a JSON object"));
    TestSeams seams;
    // A null value also counts as contained: `"apps_roots": null` reaches the reader and fails
    // there, whereas a missing section keeps the defaults.
    if (json->contains("apps_roots"))
        if (auto read = read_roots(json->at("apps_roots"), seams.apps_roots); !read)
            return std::unexpected(read.error());
    if (json->contains("system_root")) {
        auto root = absolute_path(json->at("system_root"), "system_root");
        if (!root)
            return std::unexpected(root.error());
        seams.system_root = *root;
    }
    if (json->contains("updates"))
        if (auto read = read_updates(json->at("updates"), seams.updates); !read)
            return std::unexpected(read.error());
    if (json->contains("tools"))
        if (auto read = read_tools(json->at("tools"), *seams.tools); !read)
            return std::unexpected(read.error());
    if (json->contains("achievements")) {
        // Engaged before reading, so even `{}` yields a settings object with its default
        // addresses, which is not the same as leaving the section out.
        seams.achievements_web.emplace();
        if (auto read = read_achievements(json->at("achievements"), *seams.achievements_web); !read)
            return std::unexpected(read.error());
    }
    return seams;
}

}  // namespace
#endif

std::expected<std::optional<TestSeams>, std::string> load_test_seams(const std::vector<std::string>& arguments,
                                                                     bool test_endpoints)
{
#ifdef BRISKLANE_TEST_SEAMS
    const auto flag = std::find(arguments.begin(), arguments.end(), test_fixture_argument);
    // This test precedes the one for a missing file, so without test endpoints the flag is ignored
    // even when nothing follows it.
    if (flag == arguments.end() || !test_endpoints)
        return std::optional<TestSeams>();
    if (std::next(flag) == arguments.end())
        return std::unexpected(std::string("--test-fixture needs a file"));
    auto seams = read_fixture(*std::next(flag));
    if (!seams)
        return std::unexpected("Could not use the test fixture " + *std::next(flag) + ": " + seams.error());
    // Moving hands over the tool overrides as well; the emptied source has none left to undo when
    // it is destroyed.
    return std::optional<TestSeams>(std::move(*seams));
#else
    (void)arguments;
    (void)test_endpoints;
    // An empty optional is a success, not an error: in this build the flag has no effect.
    return std::optional<TestSeams>();
#endif
}

}  // namespace brisklane::app
