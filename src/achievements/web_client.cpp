#include "achievements/web_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "core/text.h"

#ifndef BRISKLANE_WEB_SERVICE_URL
#define BRISKLANE_WEB_SERVICE_URL ""
#endif
#ifndef BRISKLANE_WEB_SITE_URL
#define BRISKLANE_WEB_SITE_URL ""
#endif

namespace brisklane::achievements {
namespace {

struct CurlCleanup {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct SlistCleanup {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

// The body as it arrives; a body that would pass the limit stops the transfer, which the
// caller reads as "offline" like any other broken reply.
struct BoundedBody {
    std::string bytes;
    bool too_long = false;
};

std::size_t append_bounded(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& body = *static_cast<BoundedBody*>(user);
    const std::size_t length = size * count;
    if (body.bytes.size() + length > kReplyBodyLimit) {
        body.too_long = true;
        return 0;
    }
    body.bytes.append(data, length);
    return length;
}

}  // namespace

WebServiceSettings default_web_service_settings()
{
    WebServiceSettings settings;
    settings.api_base = BRISKLANE_WEB_SERVICE_URL;
    settings.site_base = BRISKLANE_WEB_SITE_URL;
    return settings;
}

std::optional<std::string> usable_https_base(std::string_view base)
{
    const std::string_view trimmed = core::trim_white_space(base);
    if (!trimmed.starts_with("https://"))
        return std::nullopt;
    return std::string(trimmed);
}

std::expected<std::string, std::string> achievements_url(const WebServiceSettings& settings, std::string_view path)
{
    auto base = usable_https_base(settings.api_base);
    if (!base)
        return std::unexpected("server");
    return *base + "/achievements/" + std::string(path);
}

std::expected<HttpReply, std::string> post_json(const WebServiceSettings& settings, const std::string& url,
                                                const core::Json& body)
{
    if (!url.starts_with("https://"))
        return std::unexpected("server");
    // The library's global set-up must not race with a first transfer on another thread.
    static std::once_flag library_ready;
    std::call_once(library_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, CurlCleanup> curl(curl_easy_init());
    if (!curl)
        return std::unexpected("server");
    const std::string payload = core::dump_compact(body);
    std::unique_ptr<curl_slist, SlistCleanup> headers(curl_slist_append(nullptr, "Content-Type: application/json"));
    if (!headers)
        return std::unexpected("server");
    BoundedBody reply;
    const std::string user_agent(kUserAgent);
    CURL* h = curl.get();
    bool set_up = curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(settings.request_timeout_ms)) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(settings.connect_timeout_ms)) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str()) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload.c_str()) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(payload.size())) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_bounded) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply) == CURLE_OK;
    if (set_up && settings.trust.ca_file)
        set_up = curl_easy_setopt(h, CURLOPT_CAINFO, settings.trust.ca_file->c_str()) == CURLE_OK
            && curl_easy_setopt(h, CURLOPT_CAPATH, nullptr) == CURLE_OK;
    if (!set_up)
        return std::unexpected("server");

    if (curl_easy_perform(h) != CURLE_OK || reply.too_long)
        return std::unexpected("offline");
    long status = 0;
    if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status == 0)
        return std::unexpected("offline");
    return HttpReply{status, std::move(reply.bytes)};
}

std::expected<std::string, std::string> decode_failure(const HttpReply& reply)
{
    if (reply.status >= 200 && reply.status <= 299)
        return reply.body;
    if (reply.status == 429)
        return std::unexpected("rate_limited");
    auto doc = core::parse_json_strict(reply.body);
    if (!doc || !doc->is_object() || !doc->contains("error") || !(*doc)["error"].is_string())
        return std::unexpected("server");
    return std::unexpected((*doc)["error"].get<std::string>());
}

}  // namespace brisklane::achievements
