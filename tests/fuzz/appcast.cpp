// Applications' update feeds are XML from the makers' servers.
#include "apps/appcast.h"
#include "fuzz_support.h"

using namespace brisklane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = fuzz::as_text(data, size);
    for (const auto& item : apps::parse_appcast(text)) {
        // Either field is enough, but one must be there.
        fuzz::require(item.short_version || item.version, "an item has a version");
        // An entity such as &amp;amp; shrinks to one character, so a decoded address cannot
        // outgrow its feed.
        if (item.url)
            fuzz::require(item.url->size() <= text.size(), "decoding never lengthens a text");
    }
    return 0;
}
