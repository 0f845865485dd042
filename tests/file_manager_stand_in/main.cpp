// The freedesktop file manager for the end-to-end runs: the app tests' stand-in service, owning
// org.freedesktop.FileManager1 on the bus DBUS_SESSION_BUS_ADDRESS names. It prints "ready" once
// it owns the name, then one JSON line per call it answers:
//   {"method":"ShowItems","uris":[…],"paths":[<hexadecimal bytes of each file:// URI's path>]}
// The paths travel as hexadecimal so a name that is not UTF-8 arrives as its exact bytes. It
// serves until its standard input ends.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "app/session_bus_stand_in.h"

namespace {

using brisklane::testing_support::ReceivedCall;

std::string hex_of(const std::string& bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : bytes) {
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0xF]);
    }
    return hex;
}

void print_call(const ReceivedCall& call)
{
    static std::mutex output;
    nlohmann::json line{{"method", call.method}, {"uris", nlohmann::json::array()}, {"paths", nlohmann::json::array()}};
    for (const auto& text : call.strings)
        line["uris"].push_back(text);
    for (const auto& path : call.file_paths)
        line["paths"].push_back(hex_of(path));
    const std::lock_guard lock(output);
    std::printf("%s\n", line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    std::fflush(stdout);
}

}  // namespace

int main()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    brisklane::testing_support::StandInService file_manager(address != nullptr ? address : "",
        brisklane::testing_support::file_manager_spec(), print_call);
    if (!file_manager.error().empty()) {
        std::fprintf(stderr, "the stand-in file manager could not start: %s\n", file_manager.error().c_str());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (char byte = 0;;) {
        const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got == 0 || (got < 0 && errno != EINTR))
            return 0;
    }
}
