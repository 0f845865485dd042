/*
 * Opens web addresses through xdg-open, after refusing other schemes and addresses with blanks or
 * control characters. open_in_browser() checks on the caller's thread and leaves the start to a
 * detached one. start_url_handler() can be called directly too, so it repeats the check.
 */
#include "shell/url_opener.h"

#include <algorithm>
#include <cctype>
#include <thread>

namespace brisklane::shell {

namespace {

bool has_web_scheme(std::string_view url)
{
    std::string head(url.substr(0, std::min<std::size_t>(url.size(), 8)));
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    return head.starts_with("https://") || head.starts_with("http://");
}

std::expected<void, std::string> check_web_address(std::string_view url)
{
    const bool clean = std::none_of(url.begin(), url.end(), [](char c) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and count as a control
        // character without this cast.
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    });
    if (!clean || !has_web_scheme(url))
        return std::unexpected("Refusing to open " + std::string(url));
    return {};
}

}  // namespace

std::expected<void, std::string> open_in_browser(std::string_view url)
{
    if (auto checked = check_web_address(url); !checked)
        return checked;
    // The handler may take its time to start a browser; the caller must not wait for it.
    std::thread([address = std::string(url)] { (void)start_url_handler(address, url_handler_wait); }).detach();
    // Success means only that the address was accepted; a failed start is dropped in the thread.
    return {};
}

std::expected<core::DetachedRun, std::string> start_url_handler(std::string_view url, std::chrono::milliseconds wait_limit)
{
    if (auto checked = check_web_address(url); !checked)
        return std::unexpected(checked.error());
    auto run = core::run_detached(core::Command{"xdg-open", {std::string(url)}, {}, std::nullopt, std::nullopt}, wait_limit);
    if (!run)
        return std::unexpected(std::string("Could not start xdg-open"));
    return *run;
}

}  // namespace brisklane::shell
