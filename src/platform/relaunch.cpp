/*
 * Finds the running program's file through /proc and replaces the process image with a given
 * executable, passing on the arguments this process was started with.
 */
#include "platform/relaunch.h"

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/os_error.h"

namespace brisklane::platform {

std::filesystem::path current_executable()
{
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : path;
}

std::expected<void, std::string> relaunch_self(const std::filesystem::path& executable)
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    // Each argument ends with a null byte, so "app\0-v\0" gives "app" and "-v"; an empty argument
    // between two nulls is kept.
    for (std::size_t start = 0; start < line.size();) {
        const auto end = line.find('\0', start);
        args.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? line.size() : end + 1;
    }
    if (args.empty())
        args.push_back(executable.string());
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    // execv needs a null pointer after the last argument. The others point into args, which must
    // stay unchanged until the call.
    argv.push_back(nullptr);
    ::execv(executable.c_str(), argv.data());
    return std::unexpected("Couldn't start the application again: " + os_error_text(errno));
}

}  // namespace brisklane::platform
