// The achievements service's replies and the achievements file it leaves in the data folder:
// the file (0), a check-in reply body (1) and a whole reply as the check-in reads it, its status
// from the next two bytes (2). The first byte picks the reader.
#include "achievements/store.h"
#include "achievements/web_client.h"
#include "fuzz_support.h"

using namespace brisklane;

namespace {

// A file that reads is written out canonically; that text reads back and writes out the same.
void check_store(std::string_view text)
{
    const auto store = achievements::parse_store(text);
    if (!store)
        return;
    const std::string written = achievements::store_text(*store);
    const auto again = achievements::parse_store(written);
    fuzz::require(again.has_value(), "a written store reads back");
    fuzz::require(achievements::store_text(*again) == written, "a written store reads back the same");
    (void)achievements::build_achievements_summary(*store, 20'000);
}

void check_reply(std::string_view text)
{
    if (text.size() < 2)
        return;
    achievements::HttpReply reply;
    reply.status = static_cast<unsigned char>(text[0]) * 256 + static_cast<unsigned char>(text[1]);
    reply.body = text.substr(2);
    if (const auto body = achievements::decode_failure(reply))
        (void)achievements::parse_server_status(*body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto [which, text] = fuzz::choose(fuzz::as_text(data, size), 3);
    switch (which) {
    case 0: check_store(text); break;
    case 1: (void)achievements::parse_server_status(text); break;
    default: check_reply(text); break;
    }
    return 0;
}
