#include "core/json.h"

#include <cstddef>
#include <iterator>
#include <set>
#include <vector>

namespace brisklane::core {
namespace {

// How deeply arrays and objects may nest in what the reader accepts. Values are copied, compared
// and written by recursion, so an unbounded depth would let a few hundred kilobytes of brackets
// exhaust the stack of whoever uses the value; nothing we read comes near this. Past it the
// reader fails with "nesting deeper than 512 levels at line L column C".
constexpr std::size_t kMaxJsonDepth = 512;

// Walks the text for the library's lexer and remembers how far it has read, so the key
// watcher can tell where a repeated key ends; the library's own events carry no position.
class TrackedInput {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TrackedInput() = default;
    TrackedInput(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}

    reference operator*() const { return *at_; }
    TrackedInput& operator++()
    {
        ++at_;
        if (at_ > *furthest_)
            *furthest_ = at_;
        return *this;
    }
    TrackedInput operator++(int)
    {
        TrackedInput before = *this;
        ++*this;
        return before;
    }
    bool operator==(const TrackedInput& other) const { return at_ == other.at_; }

private:
    const char* at_ = nullptr;
    const char** furthest_ = nullptr;
};

// "line L column C" of the byte just before `offset` (the last byte read), both counted from 1.
std::string position_text(std::string_view text, std::size_t offset)
{
    std::size_t line = 1;
    std::size_t line_start = 0;
    const std::size_t end = std::min(offset, text.size());
    for (std::size_t i = 0; i + 1 < end; ++i)
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    const std::size_t column = end > line_start ? end - line_start : 1;
    return "line " + std::to_string(line) + " column " + std::to_string(column);
}

// The library's message without its "[json.exception.parse_error.101] parse error at line 1,
// column 2: " prefix, whose position we state in our own form at the end instead.
std::string reader_reason(const std::string& library_message)
{
    const auto colon = library_message.find(": ");
    return colon == std::string::npos ? library_message : library_message.substr(colon + 2);
}

// Thrown out of the library's parser to stop it at the first container past the depth bound.
struct TooDeep {};

}  // namespace

std::expected<Json, std::string> parse_json_strict(std::string_view text)
{
    // The library skips a byte-order mark silently; a file with one was not written by us.
    if (text.starts_with("\xEF\xBB\xBF"))
        return std::unexpected(std::string("expected value at line 1 column 1"));

    const char* furthest = text.data();
    // The first repeated key wins over any later syntax error: it comes first in the text.
    std::string duplicate;
    std::vector<std::set<std::string>> open_objects;
    const Json::parser_callback_t watch_keys = [&](int depth, Json::parse_event_t event, Json& parsed) {
        const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (opens && static_cast<std::size_t>(depth) >= kMaxJsonDepth)
            throw TooDeep{};
        if (event == Json::parse_event_t::object_start) {
            open_objects.emplace_back();
        } else if (event == Json::parse_event_t::object_end) {
            open_objects.pop_back();
        } else if (event == Json::parse_event_t::key && duplicate.empty()) {
            const auto& name = parsed.get_ref<const std::string&>();
            if (!open_objects.back().insert(name).second)
                duplicate = "duplicate field `" + name + "` at "
                    + position_text(text, static_cast<std::size_t>(furthest - text.data()));
        }
        return true;
    };
    try {
        Json value = Json::parse(TrackedInput(text.data(), &furthest),
                                 TrackedInput(text.data() + text.size(), &furthest), watch_keys);
        if (!duplicate.empty())
            return std::unexpected(duplicate);
        return value;
    } catch (const TooDeep&) {
        if (!duplicate.empty())
            return std::unexpected(duplicate);
        return std::unexpected("nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels at "
            + position_text(text, static_cast<std::size_t>(furthest - text.data())));
    } catch (const Json::parse_error& ex) {
        if (!duplicate.empty())
            return std::unexpected(duplicate);
        return std::unexpected(reader_reason(ex.what()) + " at " + position_text(text, ex.byte));
    } catch (const std::exception& ex) {
        return std::unexpected(std::string(ex.what()));
    }
}

std::string dump_compact(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace brisklane::core
