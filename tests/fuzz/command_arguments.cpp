// The dispatcher's decoder of a page's command arguments: the first two bytes pick a row of the
// command table, the rest is the JSON text the page would send. Every argument of the row is
// read as the dispatcher reads it, and a value it accepts must have the declared shape.
#include "app/arguments.h"
#include "app/command_table.h"
#include "app/dispatcher.h"
#include "core/wire_path.h"
#include "fuzz_support.h"

#include <limits>

using namespace brisklane;
using app::ArgKind;

namespace {

// The unsigned test comes first, so a negative number, a float such as 3.0 or a string is refused
// before get converts it. The limit is inclusive: for U8, 255 fits and 256 does not.
bool fits(const app::Json& value, std::uint64_t max)
{
    return value.is_number_unsigned() && value.get<std::uint64_t>() <= max;
}

// Judges a value by its declared type alone, calling itself for the elements of an array and the
// fields of a record, so nested arguments are checked to their full depth.
bool has_shape(const app::Json& value, const app::ArgType& type)
{
    switch (type.kind) {
    case ArgKind::String: return value.is_string();
    case ArgKind::Path: return value.is_string() && brisklane::core::path_from_wire(brisklane::core::wire_path(value.get<std::string>())).has_value();
    case ArgKind::Boolean: return value.is_boolean();
    case ArgKind::U8: return fits(value, std::numeric_limits<std::uint8_t>::max());
    case ArgKind::U16: return fits(value, std::numeric_limits<std::uint16_t>::max());
    case ArgKind::U32: return fits(value, std::numeric_limits<std::uint32_t>::max());
    case ArgKind::U64:
    case ArgKind::Usize: return fits(value, std::numeric_limits<std::uint64_t>::max());
    // is_number_integer also holds for unsigned storage, so the second test demands signed
    // storage: a value held as signed 5 passes, one held as unsigned 5 does not.
    case ArgKind::I64: return value.is_number_integer() && !value.is_number_unsigned();
    case ArgKind::Choice:
        for (const auto variant : type.variants)
            if (value.is_string() && value.get<std::string>() == variant)
                return true;
        return false;
    case ArgKind::Array:
        if (!value.is_array())
            return false;
        for (const auto& element : value)
            if (!has_shape(element, *type.element))
                return false;
        return true;
    case ArgKind::Record:
        if (!value.is_object())
            return false;
        for (const auto& field : type.fields) {
            const auto found = value.find(field.key);
            // A missing field fails only when it is required; a present one must have its own
            // shape, optional or not.
            if (found == value.end() ? field.required : !has_shape(*found, *field.type))
                return false;
        }
        // With two declared fields, an object that holds both and a third member fails here, 3
        // against 2.
        return value.size() <= type.fields.size();
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto table = app::command_table();
    if (size < 2)
        return 0;
    // The two bytes form a big-endian number: 0x01 0x02 gives 258, which in a table of 100 rows
    // picks row 58.
    const auto& spec = table[(std::size_t{data[0]} << 8 | data[1]) % table.size()];
    const auto args_json = fuzz::as_text(data + 2, size - 2);
    const auto invocation = app::make_invocation(std::string(spec.name), args_json, "main", [](bool, std::string) {});
    for (const auto& arg : spec.args) {
        const auto value = app::read_argument(invocation.payload, spec.name, arg.key, *arg.type, arg.required);
        if (!value) {
            fuzz::require(value.error().starts_with("invalid args `"), "a refusal names the argument");
            continue;
        }
        // The outer value tells refusal from success, the inner one whether the argument was there
        // at all.
        if (*value)
            fuzz::require(has_shape(**value, *arg.type), "an accepted argument has its declared shape");
        else
            fuzz::require(!arg.required, "only optional arguments may be absent");
    }
    return 0;
}
