// Package and release data from outside: Homebrew's JSON (services, casks, the cask catalogue),
// GitHub release replies, the stored repository map and update-source names. The first byte
// picks the reader.
#include "apps/github_releases.h"
#include "apps/homebrew.h"
#include "apps/update_records.h"
#include "fuzz_support.h"

using namespace brisklane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::string_view web = "https://github.com/";
    const auto [which, text] = fuzz::choose(fuzz::as_text(data, size), 6);
    switch (which) {
    case 0: (void)apps::parse_brew_services(text); break;
    case 1: (void)apps::parse_brew_casks(text); break;
    case 2: (void)apps::parse_cask_catalogue(text, web); break;
    case 3: (void)apps::parse_github_release(text, web); break;
    case 4: (void)apps::parse_repository_map(text); break;
    default: (void)apps::parse_update_source(text); break;
    }
    return 0;
}
