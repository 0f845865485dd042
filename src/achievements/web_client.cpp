/*
 * Builds addresses for an HTTPS-only web service, posts JSON to them and reduces each reply to a
 * body or a short error word. The address from achievements_url suits post_json, whose reply suits
 * decode_failure. Failures travel as strings such as "server", "offline" and "rate_limited".
 */
#include "achievements/web_client.h"

#include "core/app_version.h"
#include "core/text.h"

#ifndef BRISKLANE_WEB_SERVICE_URL
#define BRISKLANE_WEB_SERVICE_URL ""
#endif
#ifndef BRISKLANE_WEB_SITE_URL
#define BRISKLANE_WEB_SITE_URL ""
#endif

namespace brisklane::achievements {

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
    // Tested again because the caller may not have built `url` with achievements_url.
    if (!url.starts_with("https://"))
        return std::unexpected("server");
    const core::HttpsLimits limits{.timeout = std::chrono::milliseconds(settings.request_timeout_ms),
        .max_bytes = kReplyBodyLimit, .connect_timeout = std::chrono::milliseconds(settings.connect_timeout_ms)};
    const std::string user_agent = "Brisklane/" + std::string(core::kAppVersion);
    // Every transport error becomes "offline" and loses its detail; judging the status is left to
    // decode_failure.
    auto reply = core::https_post_json(url, core::dump_compact(body), user_agent, limits, settings.trust);
    if (!reply)
        return std::unexpected("offline");
    return reply;
}

std::expected<std::string, std::string> decode_failure(const HttpReply& reply)
{
    if (reply.status >= 200 && reply.status <= 299)
        return reply.body;
    // Comes before parsing, so a 429 gives "rate_limited" whatever its body says.
    if (reply.status == 429)
        return std::unexpected("rate_limited");
    auto doc = core::parse_json_strict(reply.body);
    // The lookup by operator[] throws on a string or number and inserts a missing key, so the
    // object and key tests must come first.
    if (!doc || !doc->is_object() || !doc->contains("error") || !(*doc)["error"].is_string())
        return std::unexpected("server");
    return std::unexpected((*doc)["error"].get<std::string>());
}

}  // namespace brisklane::achievements
