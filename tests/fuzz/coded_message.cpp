// The renderer that turns coded segments in error texts into English for plain-text readers.
#include "core/errcode.h"
#include "core/json.h"
#include "fuzz_support.h"

using namespace brisklane;

namespace {

bool is_utf8(std::string_view text)
{
    try {
        (void)core::Json(std::string(text)).dump();
        return true;
    } catch (const core::Json::type_error&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = fuzz::as_text(data, size);
    const std::string plain = core::render_plain_error(text);
    if (text.find('\x1E') == std::string_view::npos)
        fuzz::require(plain == text, "text without a segment stays as it is");
    // Whatever a message says, its own segment renders to exactly that.
    if (is_utf8(text)) {
        const core::CodedMessage message{"fuzz", std::string(text), {}, {}};
        fuzz::require(core::render_plain_error(core::coded_segment(message)) == text,
                      "a segment renders to its English");
    }
    return 0;
}
