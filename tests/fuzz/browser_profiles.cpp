// What the privacy area reads of a browser's own files: Firefox's "profiles.ini", and the entry
// names of a profile's per-site stores, which name the site they hold. The first byte picks the
// reader.
#include "fuzz_support.h"
#include "privacy/firefox_profile.h"
#include "privacy/site_data.h"

using namespace brisklane;

namespace {

bool lies_within(std::string_view part, std::string_view text)
{
    return part.data() >= text.data() && part.data() + part.size() <= text.data() + text.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto [which, text] = fuzz::choose(fuzz::as_text(data, size), 2);
    if (which == 0) {
        const auto path = privacy::chosen_profile_path(text);
        fuzz::require(!path || lies_within(*path, text), "the profile path is a part of the file");
        fuzz::require(!path || path->find('\n') == std::string_view::npos, "the profile path is one line");
        return 0;
    }
    const auto site = privacy::site_of_store_entry(text);
    fuzz::require(!site || !site->empty(), "a site has a name");
    return 0;
}
