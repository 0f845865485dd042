#pragma once  // src/app/test_seams.h: fixture folders and stand-in tools for end-to-end runs of a test build

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "achievements/web_client.h"
#include "apps/system_roots.h"
#include "apps/update_settings.h"

namespace brisklane::app {

// The argument that names a fixture file: `--test-fixture <file>`.
inline constexpr std::string_view test_fixture_argument = "--test-fixture";

// What a fixture file sets for the life of the process. The file is JSON:
//   {"apps_roots": {"applications": "/abs", "system_applications": "/abs", "library": "/abs",
//                   "homebrew_prefixes": ["/abs", ...]},
//    "system_root": "/abs",
//    "updates": {"app_store_lookup": "https://127.0.0.1:port", "github_api": ..., "github_web": ...,
//                "cask_catalogue": ..., "app_store_web_host": "host", "ca_file": "/abs/ca.pem",
//                "temp_parent": "/abs"},
//    "tools": {"launchctl": "/abs/fake", ...},
//    "achievements": {"api_base": "https://127.0.0.1:port", "site_base": "https://127.0.0.1:port",
//                     "ca_file": "/abs/ca.pem"}}
// Every key is optional; every path must be absolute; tool names must be rows of the tool table.
// `system_root` stands for "/" where the maintenance helper and the system-wide command-line
// link live, so a run never touches the machine's /usr/local or /etc.
class TestSeams {
public:
    TestSeams();
    TestSeams(TestSeams&&) noexcept;
    TestSeams& operator=(TestSeams&&) noexcept;
    ~TestSeams();  // restores the tool table

    apps::SystemRoots apps_roots;
    std::optional<std::filesystem::path> system_root;
    apps::UpdateSettings updates;
    // The web service and web site of the achievements; with them the device token is kept in
    // the process only, never in the machine's keyring.
    std::optional<achievements::WebServiceSettings> achievements_web;

    struct ToolOverrides;
    std::unique_ptr<ToolOverrides> tools;
};

// The seams a start asks for. Only test builds (BRISKLANE_TEST_SEAMS) know the argument, and
// only together with the browser backend's test endpoints; elsewhere, and without the argument,
// the answer is nothing. Fails with a sentence naming the file and the fault.
[[nodiscard]] std::expected<std::optional<TestSeams>, std::string> load_test_seams(const std::vector<std::string>& arguments,
                                                                                   bool test_endpoints);

}  // namespace brisklane::app
