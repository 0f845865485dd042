/*
 * Makes a throwaway signing key pair by running the minisign program, then signs bytes with it.
 * The constructor generates both key files in the object's temporary folder, and sign passes data
 * through files there, so keys and signatures go when the object does.
 */
#include "support/minisign_keys.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "core/base64.h"
#include "core/runner.h"

namespace brisklane::testing_support {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void minisign(std::vector<std::string> args)
{
    const core::Command command{.program = "/usr/bin/minisign", .args = std::move(args), .stdin_bytes = std::string()};
    const auto run = core::run_with_timeout(command, 60);
    if (!run || run->wait_status != 0)
        throw std::runtime_error("minisign failed; is it installed (scripts/setup)?");
}

}  // namespace

MinisignKeys::MinisignKeys() : secret_(dir_.path() / "key.sec"), public_(dir_.path() / "key.pub")
{
    minisign({"-G", "-W", "-p", public_.string(), "-s", secret_.string()});
}

std::string MinisignKeys::configured_key() const { return core::base64_encode(read_file(public_)); }

std::string MinisignKeys::sign(std::string_view bytes, const std::string& trusted_comment) const
{
    const fs::path file = dir_.path() / "signed";
    const fs::path out = dir_.path() / "signed.minisig";
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before minisign opens the file.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    // Calls share this path, so the old signature goes first and the text returned is from this
    // run.
    fs::remove(out);
    minisign({"-S", "-s", secret_.string(), "-m", file.string(), "-x", out.string(), "-t", trusted_comment});
    return read_file(out);
}

}  // namespace brisklane::testing_support
