#include "shell/url_opener.h"

#include "core/runner.h"

#include <algorithm>
#include <cctype>
#include <thread>

namespace brisklane::shell {

namespace {

constexpr std::uint32_t opener_timeout_secs = 10;

bool has_web_scheme(std::string_view url)
{
    std::string head(url.substr(0, std::min<std::size_t>(url.size(), 8)));
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    return head.starts_with("https://") || head.starts_with("http://");
}

}  // namespace

std::expected<void, std::string> open_in_browser(std::string_view url)
{
    const bool clean = std::none_of(url.begin(), url.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    });
    if (!clean || !has_web_scheme(url))
        return std::unexpected("Refusing to open " + std::string(url));

    core::Command command{"xdg-open", {std::string(url)}, {}, std::nullopt, std::nullopt};
    // The handler may take its time to start a browser; the caller must not wait for it.
    std::thread([command = std::move(command)] { (void)core::run_with_timeout(command, opener_timeout_secs); }).detach();
    return {};
}

}  // namespace brisklane::shell
