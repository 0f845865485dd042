/*
 * Runs the updater against a local HTTPS server: a check reads a manifest and gives an update,
 * nothing or an error, and the installer then downloads the package and puts it in place. The
 * fixture holds the server, a signing key, a temporary folder and the settings that tie them
 * together; a test publishes a release first and calls the updater afterwards. Results are read
 * from the disk and from the server's request log, which shows whether a refusal came before the
 * download. The remaining tests cover the parsers for trusted comments, addresses, keys and
 * versions.
 */
#include "selfupdate/self_update.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base64.h"
#include "selfupdate/minisign.h"
#include "support/fake_home.h"
#include "support/https_server.h"
#include "support/minisign_keys.h"
#include "support/temp_dir.h"

namespace brisklane {
namespace {

namespace fs = std::filesystem;
using testing_support::LocalHttpsServer;
using testing_support::read_text_file;
using testing_support::write_text_file;
using KeyPair = testing_support::MinisignKeys;
using testing_support::TempDir;
using testing_support::TestAuthority;

// A package that, were anything to run it, would leave a mark.
std::string package_marking(const fs::path& mark) { return "#!/bin/sh\ntouch '" + mark.string() + "'\n" + std::string(3000, '#') + "\n"; }

// Members are built in the order they are declared, and later ones read earlier ones: the server
// needs authority, both paths hang off work, and package embeds mark. Moving one above what it
// reads would use an object that does not exist yet.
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
        // The application's folder starts with one file and the temporary parent starts empty; the
        // searches for leftovers at the end of the tests depend on both.
        fs::create_directories(installed.parent_path());
        fs::create_directories(work.path() / "tmp");
        write_text_file(installed, "old release\n");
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
        // The manifest carries the signature as base64. The last part of the address, brisklane,
        // matters too: it has to equal the file named in the trusted comment.
        nlohmann::json entry = {{"url", server.url("/download/brisklane")}, {"signature", core::base64_encode(signature)}};
        if (size)
            entry["size"] = *size;
        const nlohmann::json manifest = {{"version", version}, {"notes", "- Faster scans\n- Fixes"}, {"platforms", {{"linux-x86_64", entry}}}};
        server.serve("/updates/latest.json", manifest.dump());
        server.serve("/download/brisklane", testing_support::CannedReply{.body = body, .content_type = "application/octet-stream"});
    }

    // The signature file a release of `version` carries for `bytes` named `file`.
    std::string sign_release(std::string_view bytes, const std::string& version, const std::string& file = "brisklane") const
    {
        return keys.sign(bytes, "timestamp:1 file:" + file + " version:" + version);
    }

    // Looks for the package's exact target in the server's log. Manifest requests do not count, so
    // false after a refusal means nothing was downloaded.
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
    publish("1.4.0", package, sign_release(package, "1.4.0"), package.size());
    auto found = selfupdate::check_for_update(settings);
    // A check has three outcomes: an error, success without an update, and success with one. Hence
    // two assertions here and the double dereference of found further down.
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
            // The walk visits the download folder before the file inside it, which gives
            // private_files the order that the checks by index expect.
            for (const auto& entry : fs::recursive_directory_iterator(work.path() / "tmp"))
                private_files.emplace_back(entry.path().filename(), entry.symlink_status().permissions() & fs::perms::all);
        },
        .progress = [&](std::uint64_t chunk) { received += chunk; },
        .finished = [&] { finished = true; },
    };
    auto installed_ok = selfupdate::download_and_install(settings, **found, events);
    ASSERT_TRUE(installed_ok) << installed_ok.error();

    EXPECT_EQ(read_text_file(installed), package);
    EXPECT_EQ(read_text_file(installed.parent_path() / "brisklane.previous"), "old release\n");
    EXPECT_EQ(fs::status(installed).permissions() & fs::perms::all, fs::perms(0755));
    ASSERT_EQ(private_files.size(), 2u);
    EXPECT_EQ(private_files[0].second, fs::perms(0700)) << private_files[0].first;
    EXPECT_EQ(private_files[1], (std::pair<fs::path, fs::perms>{"package", fs::perms(0600)}));
    EXPECT_EQ(announced, package.size());
    // The chunks are added up, so progress has to report the bytes of each step, not a running
    // total: two steps of 1000 arrive as 1000 and 1000, not as 1000 and 2000.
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
    bool offered;  // whether the check still offers it (the fault shows only in the package)
};
// GoogleTest finds this through the parameter's namespace; without it a failing case would be
// printed as raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
class SelfUpdateRefusal : public SelfUpdate, public testing::WithParamInterface<RefusalCase> {};

TEST_P(SelfUpdateRefusal, NothingOfThePackageRunsOrLands)
{
    using Fault = RefusalCase::Fault;
    const RefusalCase& c = GetParam();
    std::string body = package;
    std::string signature = sign_release(package, "1.4.0");
    std::optional<std::uint64_t> size = package.size();
    // 65,536 bytes. Padding of the same length therefore puts a body over the limit whatever the
    // package's own length.
    settings.max_package_bytes = 64 * 1024;
    switch (c.fault) {
    case Fault::FlippedByte:
        // Changing one bit keeps the length, so the size cannot reveal the change and the
        // signature has to.
        body[body.size() / 2] ^= 0x01;
        break;
    case Fault::OtherKey: {
        const KeyPair other;
        signature = other.sign(package, "timestamp:1 file:brisklane version:1.4.0");
        break;
    }
    case Fault::TrustedComment: {
        // The search starts at the line break, and the + 1 steps over it so that the replacement
        // leaves the break in place.
        const auto at = signature.find("\ntrusted comment: ") + 1;  // not the untrusted comment's line
        const auto end = signature.find('\n', at);
        // File and version stay right and only the timestamp goes from 1 to 2, so comparing names
        // or versions cannot catch it. What no longer matches is minisign's second signature,
        // which covers the trusted comment.
        signature.replace(at, end - at, "trusted comment: timestamp:2 file:brisklane version:1.4.0");
        break;
    }
    case Fault::StatedTooLarge:
        // Signed and stated truthfully, which leaves the limit as the only ground for refusal.
        body = package + std::string(settings.max_package_bytes, 'x');
        signature = sign_release(body, "1.4.0");
        size = body.size();
        break;
    case Fault::ServedTooLarge:  // the manifest tells the truth; the server sends more
        body = package + std::string(settings.max_package_bytes, 'x');
        break;
    }
    publish("1.4.0", body, signature, size);
    auto found = selfupdate::check_for_update(settings);
    if (c.offered) {
        ASSERT_TRUE(found && found->has_value()) << (found ? "not offered" : found.error());
        const auto result = selfupdate::download_and_install(settings, **found);
        EXPECT_FALSE(result) << "a refused package was installed";
    } else {
        EXPECT_FALSE(found) << "the check offered a release whose signature it cannot vouch for";
    }
    EXPECT_EQ(read_text_file(installed), "old release\n");
    EXPECT_FALSE(fs::exists(installed.parent_path() / "brisklane.previous"));
    // One entry means the installed file alone, so a staged copy left beside it would be noticed
    // as well.
    EXPECT_EQ(std::distance(fs::directory_iterator(installed.parent_path()), fs::directory_iterator()), 1);
    EXPECT_FALSE(fs::exists(mark));
    EXPECT_TRUE(fs::is_empty(work.path() / "tmp"));
    if (!c.fetched) {
        EXPECT_FALSE(package_requested()) << "refusable before the download, yet downloaded";
    }
}

// The flags are fetched, then offered. A faulty signature already fails the check (false, false).
// Too large a stated size passes the check but stops the installer before it downloads (false,
// true). A faulty body shows only during or after the download (true, true).
INSTANTIATE_TEST_SUITE_P(Faults, SelfUpdateRefusal, testing::Values(
    RefusalCase{"tampered_package", RefusalCase::Fault::FlippedByte, true, true},
    RefusalCase{"wrong_key_id", RefusalCase::Fault::OtherKey, false, false},
    RefusalCase{"bad_trusted_comment", RefusalCase::Fault::TrustedComment, false, false},
    RefusalCase{"stated_size_over_bound", RefusalCase::Fault::StatedTooLarge, false, true},
    RefusalCase{"served_more_than_stated", RefusalCase::Fault::ServedTooLarge, true, true}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// Each release is signed for its own version, so the version comparison alone decides, and an
// older or equal one is a success without an update, not an error. 1.3.3-rc.1 comes before 1.3.3,
// whereas 1.3.4-beta.2 is offered because its patch number is already higher.
TEST_F(SelfUpdate, OnlyStrictlyNewerReleasesAreOffered)
{
    for (const char* version : {"1.3.3", "1.3.2", "v1.3.3", "1.3.3-rc.1", "0.9.10"}) {
        publish(version, package, sign_release(package, version), package.size());
        auto found = selfupdate::check_for_update(settings);
        ASSERT_TRUE(found) << version << ": " << found.error();
        EXPECT_FALSE(found->has_value()) << version << " was offered over 1.3.3";
    }
    publish("1.3.4-beta.2", package, sign_release(package, "1.3.4-beta.2"), package.size());
    auto newer = selfupdate::check_for_update(settings);
    ASSERT_TRUE(newer && newer->has_value());
    EXPECT_FALSE(package_requested());
}

// A manifest is not signed, so anyone who can serve one (a mirror, a captured address) can state
// any version and point at any genuine package. Only what the signature vouches for counts.
struct ForgedCase {
    const char* name;
    const char* stated;        // the manifest's version
    const char* signed_as;     // the trusted comment's version; nullptr: the comment names none
    const char* signed_file;   // the trusted comment's file
    const char* error;
};
void PrintTo(const ForgedCase& c, std::ostream* os) { *os << c.name; }
class ForgedManifest : public SelfUpdate, public testing::WithParamInterface<ForgedCase> {};

TEST_P(ForgedManifest, IsRefusedBeforeThePackageIsFetched)
{
    const ForgedCase& c = GetParam();
    // The signature is valid for the package in each case; only the words of its trusted comment
    // are at odds with the manifest.
    const std::string comment = c.signed_as == nullptr ? "timestamp:1 file:" + std::string(c.signed_file)
                                                       : "timestamp:1 file:" + std::string(c.signed_file) + " version:" + c.signed_as;
    publish(c.stated, package, keys.sign(package, comment), package.size());
    auto found = selfupdate::check_for_update(settings);
    ASSERT_FALSE(found) << "offered " << (found && *found ? (*found)->version : "nothing");
    EXPECT_EQ(found.error(), c.error);

    // Handed to the installer anyway (by a caller that skipped the check), it is refused alike.
    selfupdate::AvailableUpdate forged;
    forged.version = c.stated;
    // The signature is passed as plain text here, not in the manifest's base64 form. The installer
    // has to make the comparison itself, as it cannot tell whether a check came first.
    forged.release = {c.stated, std::nullopt, server.url("/download/brisklane"), keys.sign(package, comment), package.size()};
    const auto installed_ok = selfupdate::download_and_install(settings, forged);
    ASSERT_FALSE(installed_ok);
    EXPECT_EQ(installed_ok.error(), c.error);
    EXPECT_FALSE(package_requested());
    EXPECT_EQ(read_text_file(installed), "old release\n");
}

// The first two cases offer a genuine package under a higher number, 1.2.0 as 99.0.0 and 1.3.3 as
// 1.4.0. Accepting them would mean a downgrade and a needless reinstall.
INSTANTIATE_TEST_SUITE_P(Manifests, ForgedManifest, testing::Values(
    ForgedCase{"old_release_offered_as_newer", "99.0.0", "1.2.0", "brisklane",
        "The update was signed as version 1.2.0 but is offered as 99.0.0"},
    ForgedCase{"running_release_offered_as_newer", "1.4.0", "1.3.3", "brisklane",
        "The update was signed as version 1.3.3 but is offered as 1.4.0"},
    ForgedCase{"signature_without_version", "1.4.0", nullptr, "brisklane", "The update signature does not name one version"},
    ForgedCase{"another_platforms_file", "1.4.0", "1.4.0", "brisklane-aarch64",
        "The update was signed as the file brisklane-aarch64 but is offered as brisklane"}),
    [](const testing::TestParamInfo<ForgedCase>& info) { return info.param.name; });

// File and version must each occur exactly once and have a value; the refused comments repeat
// version, leave file empty, lack file and repeat file. The file name of an address is what
// follows the last slash of its path, without query or fragment, and is empty if nothing follows.
TEST(SignedRelease, ReadsTheWordsOfTheTrustedComment)
{
    auto release = selfupdate::parse_signed_release("timestamp:1765900000 file:brisklane-1.4.0 version:1.4.0");
    ASSERT_TRUE(release) << release.error();
    EXPECT_EQ(release->file, "brisklane-1.4.0");
    EXPECT_EQ(release->version, "1.4.0");
    for (const char* comment : {"timestamp:1 file:a version:1.0.0 version:9.0.0", "file: version:1.0.0", "version:1.0.0",
             "timestamp:1 file:a file:b version:1.0.0"})
        EXPECT_FALSE(selfupdate::parse_signed_release(comment)) << comment;
    EXPECT_EQ(selfupdate::package_file_name("https://example.com/releases/brisklane-1.4.0?sig=1#x"), "brisklane-1.4.0");
    EXPECT_EQ(selfupdate::package_file_name("https://example.com/releases/"), "");
    EXPECT_EQ(selfupdate::package_file_name("https://example.com"), "");
}

TEST_F(SelfUpdate, ManifestFaultsAreErrors)
{
    // The signature is good and 2.0.0 is newer than 1.3.3, which leaves the plain http address as
    // the only fault.
    const nlohmann::json entry = {{"url", "http://127.0.0.1/brisklane"},
        {"signature", core::base64_encode(sign_release(package, "2.0.0"))}};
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
    // minisign writes the key id in its comment without leading zeros, so the length varies.
    EXPECT_GE(configured.size(), 140u);
    // Base64 writes four characters for each started group of three bytes, so the bounds of 140
    // and 152 admit a key file of 103 to 114 bytes.
    EXPECT_LE(configured.size(), 152u);
    auto key = selfupdate::decode_configured_key(configured);
    ASSERT_TRUE(key) << key.error();
    for (const char* broken : {"", "bm90IGEga2V5", "dW50cnVzdGVkIGNvbW1lbnQ6IHgKUldRZ2FyYmFnZQo="})
        EXPECT_FALSE(selfupdate::decode_configured_key(broken)) << broken;
}

// Compares neighbours, 11 pairs for 12 versions. Numbers count as numbers, so beta.2 precedes
// beta.11 and 1.2.0 precedes 1.10.0, where text order would reverse both. A number precedes a
// word, as in alpha.1 and alpha.beta, and a release follows its own pre-releases.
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
    // Refused in turn: empty text, two numbers, four numbers, a leading zero, an empty
    // pre-release, a leading zero in a numeric pre-release, a letter for a number, and a space.
    for (const char* broken : {"", "1.3", "1.3.3.1", "01.3.3", "1.3.3-", "1.3.3-01", "1.3.x", "1.3.3-a b"})
        EXPECT_FALSE(selfupdate::parse_version(broken)) << broken;
}

}  // namespace
}  // namespace brisklane
