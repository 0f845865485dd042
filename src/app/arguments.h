#pragma once  // src/app/arguments.h: the typed arguments of a command and how they are read

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json.h"

namespace brisklane::app {

using Json = core::Json;

// The JSON shapes a command argument can take.
// A Path is a string in the wire form of core/wire_path.h; it is handed to the command as the
// exact bytes it names.
enum class ArgKind { String, Path, Boolean, U8, U16, U32, U64, Usize, I64, Array, Record, Choice };

struct ArgType;

// One key of a record argument.
struct FieldSpec {
    std::string_view key;
    const ArgType* type = nullptr;
    bool required = true;
};

// A type as data, so the whole command table can be constant. `name` is the record's or the
// choice's name; `element` is the element type of an array; `fields` the keys of a record in
// declared order; `variants` the names of a choice.
struct ArgType {
    ArgKind kind = ArgKind::String;
    std::string_view name;
    const ArgType* element = nullptr;
    std::span<const FieldSpec> fields;
    std::span<const std::string_view> variants;
};

// A request body that is not JSON. The page never sends one; other callers of the shell may.
struct RawBody {
    std::vector<std::uint8_t> bytes;
};

using Payload = std::variant<Json, RawBody>;

// Reads the argument `key` of `command` from the payload. Returns the value converted to
// `type` (integers as JSON integers, a choice as its name, a record as an object holding its
// given keys in declared order), std::nullopt for an optional argument that is absent or
// null, or the finished error text
// "invalid args `<key>` for command `<command>`: <reason>". A payload that is not an object
// has no keys. Never throws.
[[nodiscard]] std::expected<std::optional<Json>, std::string> read_argument(const Payload& payload,
    std::string_view command, std::string_view key, const ArgType& type, bool required);

// The decoded arguments of one request, by key. Every value has already been checked against
// its declared type, so the accessors only pick it out; asking for a key the command does not
// declare, or with the wrong accessor, is a programming error and throws std::logic_error.
class Args {
public:
    void add(std::string_view key, std::optional<Json> value);

    // Required arguments.
    [[nodiscard]] std::string text(std::string_view key) const;
    [[nodiscard]] bool boolean(std::string_view key) const;
    [[nodiscard]] std::uint64_t unsigned_number(std::string_view key) const;
    [[nodiscard]] std::int64_t signed_number(std::string_view key) const;
    [[nodiscard]] std::vector<std::string> texts(std::string_view key) const;
    [[nodiscard]] const Json& value(std::string_view key) const;  // records, choices, arrays of them

    // Optional arguments: std::nullopt when not given.
    [[nodiscard]] std::optional<std::string> optional_text(std::string_view key) const;
    [[nodiscard]] std::optional<bool> optional_boolean(std::string_view key) const;
    [[nodiscard]] std::optional<std::uint64_t> optional_unsigned_number(std::string_view key) const;
    [[nodiscard]] std::optional<std::vector<std::string>> optional_texts(std::string_view key) const;
    [[nodiscard]] const Json* optional_value(std::string_view key) const;

private:
    const std::optional<Json>& find(std::string_view key) const;
    const Json& required(std::string_view key) const;

    std::vector<std::pair<std::string, std::optional<Json>>> values_;
};

}  // namespace brisklane::app
