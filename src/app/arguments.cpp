/*
 * Checks one command argument at a time against its declared ArgType and gives back JSON in a
 * normal form, or one finished error text. read_argument finds the key in the payload, convert
 * picks the converter for the kind, and arrays and records call convert again for their parts. A
 * failure stops at the first fault and passes up unchanged until read_argument wraps it with the
 * key and command. Args then holds converted values by key, and its accessors rely on that earlier
 * check instead of repeating it.
 */
#include "app/arguments.h"

#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "core/wire_path.h"

namespace brisklane::app {
namespace {

using Converted = std::expected<Json, std::string>;

// How a value that does not fit is named in a reason: `integer `300``, `string "x"`, `map`.
std::string describe_value(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    // dump() keeps the fraction, so 2.0 is reported as `2.0` and the reader can see why it was
    // refused as an integer.
    case Json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    // dump() adds the quotes and escapes control characters, which keeps the reason on one line.
    case Json::value_t::string: return "string " + value.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "bytes";
    }
}

// Names the wanted type in a reason. A new ArgKind needs a case here and in convert, or it ends at
// the fallback after each switch.
std::string expected_text(const ArgType& type)
{
    switch (type.kind) {
    case ArgKind::String:
    case ArgKind::Path: return "a string";  // on the wire a path is a string
    case ArgKind::Boolean: return "a boolean";
    case ArgKind::U8: return "u8";
    case ArgKind::U16: return "u16";
    case ArgKind::U32: return "u32";
    case ArgKind::U64: return "u64";
    case ArgKind::Usize: return "usize";
    case ArgKind::I64: return "i64";
    case ArgKind::Array: return "a sequence";
    case ArgKind::Record: return fmt::format("struct {}", type.name);
    case ArgKind::Choice: return "string or map";
    }
    return "a value";
}

// Used when the JSON type itself is wrong; a number of the right type but outside its range is
// reported as "invalid value" by the converters instead.
std::string invalid_type(const Json& value, const ArgType& type)
{
    return fmt::format("invalid type: {}, expected {}", describe_value(value), expected_text(type));
}

std::uint64_t unsigned_limit(ArgKind kind)
{
    switch (kind) {
    case ArgKind::U8: return std::numeric_limits<std::uint8_t>::max();
    case ArgKind::U16: return std::numeric_limits<std::uint16_t>::max();
    case ArgKind::U32: return std::numeric_limits<std::uint32_t>::max();
    // U64 and Usize share the 64-bit limit, so the range test in convert_unsigned cannot fail for
    // them.
    default: return std::numeric_limits<std::uint64_t>::max();
    }
}

// Only integral JSON numbers qualify; 2.0 is a floating-point number like 2.5.
Converted convert_unsigned(const Json& value, const ArgType& type)
{
    if (value.is_number_unsigned()) {
        // For a U8 the limit is 255, so 255 passes and 300 gives "invalid value: integer `300`,
        // expected u8".
        if (value.get<std::uint64_t>() > unsigned_limit(type.kind))
            return std::unexpected(fmt::format("invalid value: {}, expected {}", describe_value(value), expected_text(type)));
        return value;
    }
    // is_number_integer() is also true for unsigned numbers, so this test means negative only
    // because the unsigned case has already returned. -1 is thus a bad value, while 2.5 or "1" is
    // a bad type.
    if (value.is_number_integer())  // negative
        return std::unexpected(fmt::format("invalid value: {}, expected {}", describe_value(value), expected_text(type)));
    return std::unexpected(invalid_type(value, type));
}

Converted convert_signed(const Json& value, const ArgType& type)
{
    // Parsed JSON stores -5 as signed but 5 as unsigned, so both forms must be accepted; only the
    // unsigned one needs a range check.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value;
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::unexpected(fmt::format("invalid value: {}, expected {}", describe_value(value), expected_text(type)));
        // Stored again as signed, so an I64 argument has one representation whatever its sign. The
        // largest accepted value is 9223372036854775807; one more is refused above, before the
        // cast could wrap it to a negative number.
        return Json(static_cast<std::int64_t>(number));
    }
    return std::unexpected(invalid_type(value, type));
}

// Words the list by its length: `a`; `a` or `b`; one of `a`, `b`, `c`.
std::string variant_list(std::span<const std::string_view> variants)
{
    if (variants.empty())
        return "no variants";
    if (variants.size() == 1)
        return fmt::format("`{}`", variants[0]);
    if (variants.size() == 2)
        return fmt::format("`{}` or `{}`", variants[0], variants[1]);
    std::string list = "one of ";
    for (std::size_t i = 0; i < variants.size(); ++i)
        list += fmt::format("{}`{}`", i == 0 ? "" : ", ", variants[i]);
    return list;
}

// The comparison is exact, including case. An unknown name is answered with the whole list of
// accepted ones.
Converted convert_choice_name(const std::string& name, const ArgType& type)
{
    for (const auto variant : type.variants)
        if (variant == name)
            return Json(name);
    return std::unexpected(fmt::format("unknown variant `{}`, expected {}", name, variant_list(type.variants)));
}

// A choice is its name, or an object whose single key is the name (with a null value, since
// every choice here carries no data).
Converted convert_choice(const Json& value, const ArgType& type)
{
    if (value.is_string())
        return convert_choice_name(value.get<std::string>(), type);
    if (!value.is_object())
        return std::unexpected(invalid_type(value, type));
    if (value.size() != 1)
        return std::unexpected("invalid value: map, expected map with a single key");
    const auto entry = value.begin();
    // The name is checked before its value, so {"x": 1} with an unknown x reports the unknown
    // variant, not the 1. With a known x, {"x": null} gives the same result as the plain string
    // "x".
    auto name = convert_choice_name(entry.key(), type);
    if (!name)
        return name;
    if (!entry.value().is_null())
        return std::unexpected(fmt::format("invalid type: {}, expected unit variant", describe_value(entry.value())));
    return name;
}

// Declared ahead because convert_array and convert_record call it for their parts while it calls
// them, which lets types nest.
Converted convert(const Json& value, const ArgType& type);

// The bytes travel in the string as they are: a command compares and opens them, and every reply
// writes them back through the wire form again.
Converted convert_path(const Json& value, const ArgType& type)
{
    if (!value.is_string())
        return std::unexpected(invalid_type(value, type));
    auto bytes = core::path_from_wire(value.get_ref<const std::string&>());
    // The reason shows the string as it was sent, followed by the decoder's own explanation.
    if (!bytes)
        return std::unexpected(fmt::format("invalid value: {}, expected a path: {}", describe_value(value), bytes.error()));
    return Json(std::move(*bytes));
}

Converted convert_array(const Json& value, const ArgType& type)
{
    if (!value.is_array())
        return std::unexpected(invalid_type(value, type));
    Json out = Json::array();
    for (const auto& element : value) {
        // `type.element` must be set for an Array type, as it is dereferenced unchecked. The first
        // bad element ends the conversion, and its reason does not say which position it had. An
        // empty array never gets here and converts to an empty array.
        auto converted = convert(element, *type.element);
        if (!converted)
            return converted;
        out.push_back(std::move(*converted));
    }
    return out;
}

// Converts one record field; a null optional field counts as not given and is left out.
std::expected<void, std::string> convert_field(const FieldSpec& field, const Json* given, Json& out)
{
    if (given == nullptr || (given->is_null() && !field.required)) {
        // Within this branch a required field can only be absent. A required field given as null
        // goes on to convert instead, so a string field then reports "invalid type: null, expected
        // a string" rather than a missing field.
        if (field.required)
            return std::unexpected(fmt::format("missing field `{}`", field.key));
        return {};
    }
    auto converted = convert(*given, *field.type);
    if (!converted)
        return std::unexpected(converted.error());
    out[std::string(field.key)] = std::move(*converted);
    return {};
}

// A record is an object with the record's keys, or an array of its values in declared order.
Converted convert_record(const Json& value, const ArgType& type)
{
    Json out = Json::object();
    if (value.is_object()) {
        // Walks the declared fields rather than the given keys, so unknown keys are dropped
        // without an error and faults are reported in declared order.
        for (const auto& field : type.fields) {
            const auto found = value.find(field.key);
            auto done = convert_field(field, found == value.end() ? nullptr : &*found, out);
            if (!done)
                return std::unexpected(done.error());
        }
        return out;
    }
    if (!value.is_array())
        return std::unexpected(invalid_type(value, type));
    const auto wrong_length = fmt::format("invalid length {}, expected struct {} with {} elements",
        value.size(), type.name, type.fields.size());
    // Only trailing optional fields may be left off. With two required fields and then an optional
    // one, lengths 2 and 3 pass, 4 fails here, and 1 fails in the loop at the second field. An
    // optional field in the middle can be skipped by putting null in its place.
    if (value.size() > type.fields.size())
        return std::unexpected(wrong_length);
    for (std::size_t i = 0; i < type.fields.size(); ++i) {
        if (i >= value.size() && type.fields[i].required)
            return std::unexpected(wrong_length);
        // Positions past the end are passed as a null pointer, which convert_field treats as not
        // given; the test above leaves only optional fields to reach it that way.
        auto done = convert_field(type.fields[i], i < value.size() ? &value[i] : nullptr, out);
        if (!done)
            return std::unexpected(done.error());
    }
    return out;
}

Converted convert(const Json& value, const ArgType& type)
{
    switch (type.kind) {
    case ArgKind::String:
        // Converted is written out because the two branches of ?: need a common type, which
        // std::unexpected alone does not give.
        return value.is_string() ? Converted(value) : std::unexpected(invalid_type(value, type));
    case ArgKind::Path: return convert_path(value, type);
    case ArgKind::Boolean:
        return value.is_boolean() ? Converted(value) : std::unexpected(invalid_type(value, type));
    case ArgKind::U8:
    case ArgKind::U16:
    case ArgKind::U32:
    case ArgKind::U64:
    case ArgKind::Usize:
        return convert_unsigned(value, type);
    case ArgKind::I64: return convert_signed(value, type);
    case ArgKind::Array: return convert_array(value, type);
    case ArgKind::Record: return convert_record(value, type);
    case ArgKind::Choice: return convert_choice(value, type);
    }
    return std::unexpected(invalid_type(value, type));
}

// Takes the command first but prints the key first. Both are string views, so swapped arguments
// would compile and only the text would be wrong. Example: "invalid args `limit` for command
// `scan`: invalid value: integer `300`, expected u8".
std::string wrap(std::string_view command, std::string_view key, std::string_view reason)
{
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

}  // namespace

std::expected<std::optional<Json>, std::string> read_argument(const Payload& payload,
    std::string_view command, std::string_view key, const ArgType& type, bool required)
{
    // A bytes payload is refused even for an optional argument, and this test must precede
    // std::get<Json>, which throws on the other alternative.
    if (std::holds_alternative<RawBody>(payload))
        return std::unexpected(wrap(command, key,
            fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key)));

    const Json& object = std::get<Json>(payload);
    // Points into the payload, so nothing is copied until conversion. It stays null both for a
    // missing key and for a payload that is not an object, which therefore act alike.
    const Json* found = nullptr;
    if (object.is_object()) {
        const auto it = object.find(key);
        if (it != object.end())
            found = &*it;
    }
    if (found == nullptr) {
        if (!required)
            return std::optional<Json>();
        return std::unexpected(wrap(command, key, fmt::format("command {} missing required key {}", command, key)));
    }
    // Null means "not given" only for an optional argument; for a required one it goes to convert
    // and is refused there as a wrong type.
    if (found->is_null() && !required)
        return std::optional<Json>();
    auto converted = convert(*found, type);
    if (!converted)
        return std::unexpected(wrap(command, key, converted.error()));
    return std::optional<Json>(std::move(*converted));
}

// Adding may reallocate `values_`, which invalidates references and pointers obtained earlier from
// value() or optional_value(). A repeated key is not refused, but find returns the first entry.
void Args::add(std::string_view key, std::optional<Json> value)
{
    values_.emplace_back(std::string(key), std::move(value));
}

// Separates two cases: a key that was never added throws, while one added without a value returns
// an empty optional. An optional argument left out of a request must therefore still be added,
// with std::nullopt.
const std::optional<Json>& Args::find(std::string_view key) const
{
    for (const auto& [name, value] : values_)
        if (name == key)
            return value;
    throw std::logic_error(fmt::format("the command declares no argument {}", key));
}

const Json& Args::required(std::string_view key) const
{
    const auto& value = find(key);
    if (!value)
        throw std::logic_error(fmt::format("argument {} was not given", key));
    return *value;
}

// Paths and choices are also stored as JSON strings, so text() can read them as well as plain
// strings.
std::string Args::text(std::string_view key) const { return required(key).get<std::string>(); }
bool Args::boolean(std::string_view key) const { return required(key).get<bool>(); }
std::uint64_t Args::unsigned_number(std::string_view key) const { return required(key).get<std::uint64_t>(); }
std::int64_t Args::signed_number(std::string_view key) const { return required(key).get<std::int64_t>(); }
std::vector<std::string> Args::texts(std::string_view key) const { return required(key).get<std::vector<std::string>>(); }
// Returns a reference into this object, unlike the accessors above, which return copies; it must
// not outlive the Args.
const Json& Args::value(std::string_view key) const { return required(key); }

std::optional<std::string> Args::optional_text(std::string_view key) const
{
    const auto& value = find(key);
    // Only a value that was not given yields std::nullopt; an undeclared key has already thrown in
    // find.
    return value ? std::optional(value->get<std::string>()) : std::nullopt;
}

std::optional<bool> Args::optional_boolean(std::string_view key) const
{
    const auto& value = find(key);
    return value ? std::optional(value->get<bool>()) : std::nullopt;
}

std::optional<std::uint64_t> Args::optional_unsigned_number(std::string_view key) const
{
    const auto& value = find(key);
    return value ? std::optional(value->get<std::uint64_t>()) : std::nullopt;
}

std::optional<std::vector<std::string>> Args::optional_texts(std::string_view key) const
{
    const auto& value = find(key);
    return value ? std::optional(value->get<std::vector<std::string>>()) : std::nullopt;
}

const Json* Args::optional_value(std::string_view key) const
{
    const auto& value = find(key);
    // The pointer refers to the stored value, so it has the same lifetime as the reference from
    // value(); null means not given.
    return value ? &*value : nullptr;
}

}  // namespace brisklane::app
