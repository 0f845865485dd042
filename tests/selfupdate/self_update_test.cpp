#include "selfupdate/self_update.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base64.h"
#include "selfupdate/minisign.h"
#include "support/https_server.h"
#include "support/minisign_keys.h"
#include "support/temp_dir.h"

namespace brisklane {
namespace {

namespace fs = std::filesystem;
using testing_support::LocalHttpsServer;
using KeyPair = testing_support::MinisignKeys;
using testing_support::TempDir;
using testing_support::TestAuthority;

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

// A package that, were anything to run it, would leave a mark.
std::string package_marking(const fs::path& mark) { return "#!/bin/sh\ntouch '" + mark.string() + "'\n" + std::string(3000, '#') + "\n"; }

class SelfUpdate : public testing::Test {
protected:
    TestAuthority authority;
    LocalHttpsServer server{authority};
    KeyPair keys;
    TempDir work;
    fs::path installed = work.path() / "app" / "brisklane";
    fs::path mark = work.path() / "package-ran";
    std::string package = package_marking(mark);
    selfupdate::SelfUpdateSettings settings;

    void SetUp() override
    {
        fs::create_directories(installed.parent_path());
        fs::create_directories(work.path() / "tmp");
        write_file(installed, "old release\n");
        settings.endpoint = server.url("/updates/latest.json");
        settings.pubkey = keys.configured_key();
        settings.current_version = "1.3.3";
        settings.platform_key = "linux-x86_64";
        settings.trust.ca_file = authority.ca_file();
        settings.temp_parent = work.path() / "tmp";
        settings.install_target = installed;
    }

    // Publishes `body` as the package with `signature` in a manifest of `version`.
    void publish(const std::string& version, const std::string& body, const std::string& signature,
                 std::optional<std::uint64_t> size)
    {
        nlohmann::json entry = {{"url", server.url("/download/brisklane")}, {"signature", core::base64_encode(signature)}};
        if (size)
            entry["size"] = *size;
        const nlohmann::json manifest = {{"version", version}, {"notes", "- Faster scans\n- Fixes"}, {"platforms", {{"linux-x86_64", entry}}}};
        server.serve("/updates/latest.json", manifest.dump());
        server.serve("/download/brisklane", testing_support::CannedReply{.body = body, .content_type = "application/octet-stream"});
    }

    bool package_requested() const
    {
        for (const auto& target : server.targets())
            if (target == "/download/brisklane")
                return true;
        return false;
    }
};

TEST_F(SelfUpdate, GoodSignatureInstallsBesideThePreviousRelease)
{
    publish("1.4.0", package, keys.sign(package), package.size());
    auto found = selfupdate::check_for_update(settings);
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->version, "1.4.0");
    EXPECT_EQ((*found)->notes, "- Faster scans\n- Fixes");

    std::optional<std::uint64_t> announced;
    std::uint64_t received = 0;
    bool finished = false;
    std::vector<std::pair<fs::path, fs::perms>> private_files;  // what the download writes into, while it runs
    selfupdate::InstallEvents events{
        .started = [&](std::optional<std::uint64_t> length) {
            announced = length;
            for (const auto& entry : fs::recursive_directory_iterator(work.path() / "tmp"))
                private_files.emplace_back(entry.path().filename(), entry.symlink_status().permissions() & fs::perms::all);
        },
        .progress = [&](std::uint64_t chunk) { received += chunk; },
        .finished = [&] { finished = true; },
    };
    auto installed_ok = selfupdate::download_and_install(settings, **found, events);
    ASSERT_TRUE(installed_ok) << installed_ok.error();

    EXPECT_EQ(read_file(installed), package);
    EXPECT_EQ(read_file(installed.parent_path() / "brisklane.previous"), "old release\n");
    EXPECT_EQ(fs::status(installed).permissions() & fs::perms::all, fs::perms(0755));
    ASSERT_EQ(private_files.size(), 2u);
    EXPECT_EQ(private_files[0].second, fs::perms(0700)) << private_files[0].first;
    EXPECT_EQ(private_files[1], (std::pair<fs::path, fs::perms>{"package", fs::perms(0600)}));
    EXPECT_EQ(announced, package.size());
    EXPECT_EQ(received, package.size());
    EXPECT_TRUE(finished);
    EXPECT_FALSE(fs::exists(mark)) << "installing must not run the package";
    EXPECT_TRUE(fs::is_empty(work.path() / "tmp")) << "the download folder stays behind";
}

// How each refused package is made from the good one.
struct RefusalCase {
    const char* name;
    enum class Fault { FlippedByte, OtherKey, TrustedComment, StatedTooLarge, ServedTooLarge } fault;
    bool fetched;  // whether the package may be downloaded before the refusal
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
class SelfUpdateRefusal : public SelfUpdate, public testing::WithParamInterface<RefusalCase> {};

TEST_P(SelfUpdateRefusal, NothingOfThePackageRunsOrLands)
{
    using Fault = RefusalCase::Fault;
    const RefusalCase& c = GetParam();
    std::string body = package;
    std::string signature = keys.sign(package);
    std::optional<std::uint64_t> size = package.size();
    settings.max_package_bytes = 64 * 1024;
    switch (c.fault) {
    case Fault::FlippedByte:
        body[body.size() / 2] ^= 0x01;
        break;
    case Fault::OtherKey: {
        const KeyPair other;
        signature = other.sign(package);
        break;
    }
    case Fault::TrustedComment: {
        const auto at = signature.find("\ntrusted comment: ") + 1;  // not the untrusted comment's line
        const auto end = signature.find('\n', at);
        signature.replace(at, end - at, "trusted comment: timestamp:1 file:other");
        break;
    }
    case Fault::StatedTooLarge:
        body = package + std::string(settings.max_package_bytes, 'x');
        signature = keys.sign(body);
        size = body.size();
        break;
    case Fault::ServedTooLarge:  // the manifest tells the truth; the server sends more
        body = package + std::string(settings.max_package_bytes, 'x');
        break;
    }
    publish("1.4.0", body, signature, size);
    auto found = selfupdate::check_for_update(settings);
    ASSERT_TRUE(found && found->has_value());

    const auto result = selfupdate::download_and_install(settings, **found);
    EXPECT_FALSE(result) << "a refused package was installed";
    EXPECT_EQ(read_file(installed), "old release\n");
    EXPECT_FALSE(fs::exists(installed.parent_path() / "brisklane.previous"));
    EXPECT_EQ(std::distance(fs::directory_iterator(installed.parent_path()), fs::directory_iterator()), 1);
    EXPECT_FALSE(fs::exists(mark));
    EXPECT_TRUE(fs::is_empty(work.path() / "tmp"));
    if (!c.fetched) {
        EXPECT_FALSE(package_requested()) << "refusable before the download, yet downloaded";
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, SelfUpdateRefusal, testing::Values(
    RefusalCase{"tampered_package", RefusalCase::Fault::FlippedByte, true},
    RefusalCase{"wrong_key_id", RefusalCase::Fault::OtherKey, false},
    RefusalCase{"bad_trusted_comment", RefusalCase::Fault::TrustedComment, true},
    RefusalCase{"stated_size_over_bound", RefusalCase::Fault::StatedTooLarge, false},
    RefusalCase{"served_more_than_stated", RefusalCase::Fault::ServedTooLarge, true}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(SelfUpdate, OnlyStrictlyNewerReleasesAreOffered)
{
    const std::string signature = keys.sign(package);
    for (const char* version : {"1.3.3", "1.3.2", "v1.3.3", "1.3.3-rc.1", "0.9.10"}) {
        publish(version, package, signature, package.size());
        auto found = selfupdate::check_for_update(settings);
        ASSERT_TRUE(found) << version << ": " << found.error();
        EXPECT_FALSE(found->has_value()) << version << " was offered over 1.3.3";
    }
    publish("1.3.4-beta.2", package, signature, package.size());
    auto newer = selfupdate::check_for_update(settings);
    ASSERT_TRUE(newer && newer->has_value());
    EXPECT_FALSE(package_requested());
}

TEST_F(SelfUpdate, ManifestFaultsAreErrors)
{
    const nlohmann::json entry = {{"url", "http://127.0.0.1/brisklane"}, {"signature", core::base64_encode(keys.sign(package))}};
    server.serve("/updates/latest.json", nlohmann::json{{"version", "2.0.0"}, {"platforms", {{"linux-x86_64", entry}}}}.dump());
    auto plain_http = selfupdate::check_for_update(settings);
    ASSERT_FALSE(plain_http);
    EXPECT_EQ(plain_http.error(), "The update manifest is invalid: the package address is not https");

    server.serve("/updates/latest.json", R"({"version":"2.0.0","platforms":{"linux-aarch64":{}}})");
    auto other_platform = selfupdate::check_for_update(settings);
    ASSERT_FALSE(other_platform);
    EXPECT_EQ(other_platform.error(), "No update for this platform");

    settings.trust.ca_file.reset();  // the system's authorities do not know the test server
    EXPECT_FALSE(selfupdate::check_for_update(settings));
}

TEST(MinisignKeys, ConfiguredKeyIsTheBase64OfTheKeyFile)
{
    const KeyPair keys;
    const std::string configured = keys.configured_key();
    EXPECT_EQ(configured.size(), 152u);
    auto key = selfupdate::decode_configured_key(configured);
    ASSERT_TRUE(key) << key.error();
    for (const char* broken : {"", "bm90IGEga2V5", "dW50cnVzdGVkIGNvbW1lbnQ6IHgKUldRZ2FyYmFnZQo="})
        EXPECT_FALSE(selfupdate::decode_configured_key(broken)) << broken;
}

TEST(SemanticVersions, OrderAsSemanticVersioningSays)
{
    const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                               "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.2.0", "1.10.0", "2.0.0"};
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        const auto lower = selfupdate::parse_version(ascending[i]);
        const auto higher = selfupdate::parse_version(ascending[i + 1]);
        ASSERT_TRUE(lower && higher) << ascending[i];
        EXPECT_EQ(selfupdate::compare_versions(*lower, *higher), std::strong_ordering::less) << ascending[i];
    }
    EXPECT_EQ(selfupdate::compare_versions(*selfupdate::parse_version("1.3.3+build.7"), *selfupdate::parse_version("1.3.3")),
              std::strong_ordering::equal);
    for (const char* broken : {"", "1.3", "1.3.3.1", "01.3.3", "1.3.3-", "1.3.3-01", "1.3.x", "1.3.3-a b"})
        EXPECT_FALSE(selfupdate::parse_version(broken)) << broken;
}

}  // namespace
}  // namespace brisklane
