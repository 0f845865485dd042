/*
 * Runs one blocking libcurl transfer per call, over https only, and turns its outcome into a value
 * or an error text. The public fetches each build a Sink naming a string or an open file for the
 * body, and hand it to transfer, which performs it on a fresh handle. Meanwhile libcurl calls
 * on_body for each piece; on_body keeps the limit, stores the piece and records in the Sink why it
 * stopped. Afterwards transfer reads those fields to choose the error.
 */
#include "core/https_client.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>

#include <curl/curl.h>

#include "platform/fd_write.h"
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
    // on_body can signal failure only by a short count, so this errno carries the real reason out
    // to transfer.
    int write_errno = 0;
    const DownloadProgress* progress = nullptr;
    CURL* easy = nullptr;
    bool started = false;
};

// Reached from the first piece and again after a successful transfer, so an empty body still gets
// its report; `started` lets only the first call through.
void report_start(Sink& sink)
{
    if (sink.started || sink.progress == nullptr)
        return;
    sink.started = true;
    if (!sink.progress->on_start)
        return;
    // libcurl gives -1 when no length was announced, which is passed on as nothing rather than as
    // a huge unsigned number.
    curl_off_t length = -1;
    if (curl_easy_getinfo(sink.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
        sink.progress->on_start(std::nullopt);
    else
        sink.progress->on_start(static_cast<std::uint64_t>(length));
}

// libcurl's write callback: returning less than `length` aborts the transfer with a write error.
// With max_bytes 100 and 90 received, a piece of 10 is taken, while a piece of 11 is refused
// whole, so none of it is stored.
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
    if (auto written = platform::write_all(sink.fd, std::string_view(data, length)); !written) {
        sink.write_errno = written.error();
        return 0;
    }
    // A download passes a progress object even when the caller gave none, so the emptiness of each
    // function is what tells whether anyone listens.
    if (sink.progress != nullptr && sink.progress->on_chunk)
        sink.progress->on_chunk(length);
    return length;
}

struct FreeList {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

// What is sent: a GET follows https redirects and fails on an HTTP error status; a POST goes to
// its address only and answers any status.
struct Request {
    std::string_view url;
    std::optional<std::string_view> post_json;
    std::string_view user_agent = "Brisklane";  // some APIs refuse requests without one
};

std::expected<long, std::string> transfer(const Request& request, const HttpsLimits& limits, const HttpsTrust& trust,
                                          Sink& sink)
{
    if (!request.url.starts_with("https://"))
        return std::unexpected(std::string("Only https addresses are fetched"));
    init_library_once();
    EasyHandle handle(curl_easy_init());
    if (!handle)
        return std::unexpected(std::string("Could not start a transfer"));
    CURL* easy = handle.get();
    char error[CURL_ERROR_SIZE] = {};
    const std::string address(request.url);
    const std::string user_agent(request.user_agent);
    curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
    // Keeps libcurl from using signals for its timeouts, which would not suit a program with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the certificate name the host in the address; a valid chain alone is not
    // enough.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (trust.ca_file) {
        const std::string ca = trust.ca_file->string();
        curl_easy_setopt(easy, CURLOPT_CAINFO, ca.c_str());  // the library copies the text
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);     // else the system's folder still counts
    }
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.timeout.count()));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
    curl_easy_setopt(easy, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    std::unique_ptr<curl_slist, FreeList> headers;
    if (request.post_json) {
        headers.reset(curl_slist_append(nullptr, "Content-Type: application/json"));
        if (!headers)
            return std::unexpected(std::string("Could not start a transfer"));
        // libcurl keeps only the pointer, so `headers` is declared outside this block to last
        // until the transfer ends.
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // The library does not copy the body, so the caller's text must outlive the transfer; the
        // explicit size below replaces the terminating NUL a string_view may lack.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.post_json->data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.post_json->size()));
    } else {
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxHttpsRedirects);
        // Statuses of 400 and above become an error of the transfer, so an error page is not
        // delivered as the body.
        curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
    }
    sink.easy = easy;

    const CURLcode code = curl_easy_perform(easy);
    if (code == CURLE_OK) {
        report_start(sink);
        long status = 0;
        if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status == 0)
            return std::unexpected(std::string("No reply arrived"));
        return status;
    }
    // A stop made by on_body arrives here as a generic write error, so the reasons it recorded are
    // looked at first.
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
    auto done = transfer({.url = url}, limits, trust, sink);
    if (!done)
        return std::unexpected(done.error());
    return body;
}

std::expected<HttpsReply, std::string> https_post_json(std::string_view url, std::string_view json_body,
                                                       std::string_view user_agent, const HttpsLimits& limits,
                                                       const HttpsTrust& trust)
{
    HttpsReply reply;
    Sink sink{.max_bytes = limits.max_bytes, .text = &reply.body};
    auto status = transfer({.url = url, .post_json = json_body, .user_agent = user_agent}, limits, trust, sink);
    if (!status)
        return std::unexpected(status.error());
    // Reached for a 404 or 500 as well, since transfer sets FAILONERROR only for a GET.
    reply.status = *status;
    return reply;
}

std::expected<void, std::string> https_download(std::string_view url, const std::filesystem::path& file,
                                                const HttpsLimits& limits, const HttpsTrust& trust,
                                                const DownloadProgress& progress)
{
    // O_EXCL together with O_CREAT fails on any existing name, symbolic links included, so nothing
    // already there is overwritten.
    platform::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        return std::unexpected(platform::os_error_text(errno));
    Sink sink{.max_bytes = limits.max_bytes, .fd = fd.get(), .progress = &progress};
    auto done = transfer({.url = url}, limits, trust, sink);
    if (!done)
        return std::unexpected(done.error());
    // Asks for the data to reach the device before success is reported, so a write error that
    // surfaces late still fails the download.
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
        // A plain char may be negative for bytes above 0x7F, which would break the shift and the
        // table lookup below.
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')
            || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (unreserved) {
            out += c;
            continue;
        }
        // The high four bits come first: '&' is 0x26 and becomes "%26", while a two-byte UTF-8
        // letter such as C3 A9 becomes "%C3%A9".
        out += '%';
        out += hex[byte >> 4];
        out += hex[byte & 0x0F];
    }
    return out;
}

}  // namespace brisklane::core
