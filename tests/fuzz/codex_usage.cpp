// What the Codex app server answers on its standard output: newline-delimited JSON-RPC, read
// through the same exchange the monitor runs. The input stands for the server's whole output
// (held in a memory file, so any length is read as it comes); what the exchange sends goes to
// /dev/null.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>

#include "fuzz_support.h"
#include "monitor/codex_rpc.h"

using namespace brisklane;

namespace {

platform::UniqueFd server_output_of(std::string_view text)
{
    platform::UniqueFd fd(::memfd_create("codex-output", MFD_CLOEXEC));
    fuzz::require(static_cast<bool>(fd), "a memory file opens");
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
        fuzz::require(n > 0, "the memory file takes the input");
        done += static_cast<std::size_t>(n);
    }
    fuzz::require(::lseek(fd.get(), 0, SEEK_SET) == 0, "the memory file rewinds");
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    platform::UniqueFd sink(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    fuzz::require(static_cast<bool>(sink), "/dev/null opens");
    const auto windows = monitor::read_codex_rate_limits(server_output_of(fuzz::as_text(data, size)), std::move(sink), "1.0.0");
    if (!windows)
        return 0;
    fuzz::require(windows->size() <= 2, "at most the primary and the secondary window");
    for (const auto& window : *windows)
        fuzz::require(std::isfinite(window.used_percent) && window.used_percent >= 0 && window.used_percent <= 100,
                      "a window's share is within 0..100");
    return 0;
}
