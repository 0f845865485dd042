#include "core/https_client.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace brisklane::core {
namespace {

struct FreeEasy {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, FreeEasy>;

// The library's global set-up is not safe to race with the first transfer of another thread.
void init_library_once()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Where the body goes, and how much of it may come.
struct Sink {
    std::uint64_t max_bytes = 0;
    std::uint64_t received = 0;
    bool too_large = false;
    std::string* text = nullptr;  // either the text ...
    int fd = -1;                  // ... or the file
    int write_errno = 0;
    const DownloadProgress* progress = nullptr;
    CURL* easy = nullptr;
    bool started = false;
};

void report_start(Sink& sink)
{
    if (sink.started || sink.progress == nullptr)
        return;
    sink.started = true;
    if (!sink.progress->on_start)
        return;
    curl_off_t length = -1;
    if (curl_easy_getinfo(sink.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
        sink.progress->on_start(std::nullopt);
    else
        sink.progress->on_start(static_cast<std::uint64_t>(length));
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& sink = *static_cast<Sink*>(user);
    const std::size_t length = size * count;
    // Servers that send no length (chunked answers) are held to the limit here; the library's
    // own size limit only sees an announced length.
    if (sink.received + length > sink.max_bytes) {
        sink.too_large = true;
        return 0;
    }
    sink.received += length;
    if (sink.text != nullptr) {
        sink.text->append(data, length);
        return length;
    }
    report_start(sink);
    std::size_t written = 0;
    while (written < length) {
        const ssize_t n = ::write(sink.fd, data + written, length - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            sink.write_errno = n < 0 ? errno : ENOSPC;
            return 0;
        }
        written += static_cast<std::size_t>(n);
    }
    if (sink.progress != nullptr && sink.progress->on_chunk)
        sink.progress->on_chunk(length);
    return length;
}

std::expected<void, std::string> transfer(std::string_view url, const HttpsLimits& limits, const HttpsTrust& trust,
                                          Sink& sink)
{
    if (!url.starts_with("https://"))
        return std::unexpected(std::string("Only https addresses are fetched"));
    init_library_once();
    EasyHandle handle(curl_easy_init());
    if (!handle)
        return std::unexpected(std::string("Could not start a transfer"));
    CURL* easy = handle.get();
    char error[CURL_ERROR_SIZE] = {};
    const std::string address(url);
    curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxHttpsRedirects);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (trust.ca_file) {
        const std::string ca = trust.ca_file->string();
        curl_easy_setopt(easy, CURLOPT_CAINFO, ca.c_str());  // the library copies the text
    }
    curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, static_cast<long>(limits.timeout_secs));
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Brisklane");  // some APIs refuse requests without one
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    sink.easy = easy;

    const CURLcode code = curl_easy_perform(easy);
    if (code == CURLE_OK) {
        report_start(sink);
        return {};
    }
    if (sink.too_large)
        return std::unexpected(std::string(curl_easy_strerror(CURLE_FILESIZE_EXCEEDED)));
    if (sink.write_errno != 0)
        return std::unexpected(platform::os_error_text(sink.write_errno));
    return std::unexpected(std::string(error[0] != '\0' ? error : curl_easy_strerror(code)));
}

}  // namespace

std::expected<std::string, std::string> https_get(std::string_view url, const HttpsLimits& limits,
                                                  const HttpsTrust& trust)
{
    std::string body;
    Sink sink{.max_bytes = limits.max_bytes, .text = &body};
    auto done = transfer(url, limits, trust, sink);
    if (!done)
        return std::unexpected(done.error());
    return body;
}

std::expected<void, std::string> https_download(std::string_view url, const std::filesystem::path& file,
                                                const HttpsLimits& limits, const HttpsTrust& trust,
                                                const DownloadProgress& progress)
{
    platform::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        return std::unexpected(platform::os_error_text(errno));
    Sink sink{.max_bytes = limits.max_bytes, .fd = fd.get(), .progress = &progress};
    auto done = transfer(url, limits, trust, sink);
    if (!done)
        return done;
    if (::fsync(fd.get()) != 0)
        return std::unexpected(platform::os_error_text(errno));
    return {};
}

std::string percent_encode(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')
            || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (unreserved) {
            out += c;
            continue;
        }
        out += '%';
        out += hex[byte >> 4];
        out += hex[byte & 0x0F];
    }
    return out;
}

}  // namespace brisklane::core
