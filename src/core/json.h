#pragma once  // src/core/json.h: the JSON value type and the strict reader for files and requests

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brisklane::core {

// Objects keep their keys in the order they were inserted or read, so every record we write
// comes out in its declared order and a value read and written back keeps its order too.
using Json = nlohmann::ordered_json;

// Reads exactly one JSON value from `text`; only blanks, tabs, line feeds and carriage
// returns may surround it. Stricter than the library's own parser in two ways that matter for
// files other programs may have written: a key repeated within one object is an error (the
// library would keep the last value silently), and a leading byte-order mark is an error.
// Strings must be valid UTF-8 and free of raw control characters.
//
// The error is a finished reader message that names the fault and ends with its position,
// "duplicate field `paths` at line 1 column 19" (for {"paths":[],"paths":[]}) or
// "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column 1".
// Lines and columns count from 1; a column counts bytes. Never throws; does not block.
[[nodiscard]] std::expected<Json, std::string> parse_json_strict(std::string_view text);

// The compact text of `value` (no blanks between tokens). Invalid UTF-8 inside a string is
// written as U+FFFD instead of failing, so a record holding text from disk can always be written.
[[nodiscard]] std::string dump_compact(const Json& value);

}  // namespace brisklane::core
