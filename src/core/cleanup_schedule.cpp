/*
 * Loads the stored cleanup timetable in stages: find the file, read it, parse the JSON, then build
 * the record. A failing stage ends the load with its own error text, while a file that is not
 * there is a normal, empty answer. The record is built by a reader that notes the first bad field
 * and carries on with placeholder values, so its fault must be checked before the record is used.
 */
#include "core/cleanup_schedule.h"

#include "core/file_read.h"
#include "core/json.h"

#include <sys/stat.h>

namespace brisklane::core {
namespace {

// Reads the fields of one JSON object and keeps the first fault, so a record is built in one
// pass and refused whole when any field is wrong.
class FieldReader {
public:
    // Keeps a reference, so the JSON object must outlive the reader.
    explicit FieldReader(const Json& object) : object_(object) {}

    // A default covers only a missing key: a key present with null is still refused as not a
    // boolean. The false returned after a refusal is a placeholder, told from a real false only by
    // `fault`.
    bool boolean(const char* key, std::optional<bool> when_absent = std::nullopt)
    {
        const Json* value = find(key, when_absent.has_value());
        if (value == nullptr)
            return when_absent.value_or(false);
        if (!value->is_boolean())
            return refuse(key, "a boolean"), false;
        return value->get<bool>();
    }

    std::string text(const char* key)
    {
        const Json* value = find(key, false);
        if (value == nullptr)
            return {};
        if (!value->is_string())
            return refuse(key, "a string"), std::string();
        return value->get<std::string>();
    }

    // The integer test comes first, so the range is checked only on integers. 255 passes and 256
    // is refused, which keeps the final narrowing exact.
    std::uint8_t small_number(const char* key)
    {
        const Json* value = find(key, false);
        if (value == nullptr)
            return 0;
        // Reals are refused even when whole: the file holds integers only.
        if (!value->is_number_integer() || value->get<std::int64_t>() < 0 || value->get<std::int64_t>() > 255)
            return refuse(key, "an integer from 0 to 255"), 0;
        return static_cast<std::uint8_t>(value->get<std::int64_t>());
    }

    // A nested object read by its own FieldReader; absent or null gives nothing.
    const Json* optional_object(const char* key)
    {
        const Json* value = find(key, true);
        if (value == nullptr || value->is_null())
            return nullptr;
        if (!value->is_object())
            return refuse(key, "an object or null"), nullptr;
        return value;
    }

    // An outer fault already noted wins over the inner one. The text names just the inner key,
    // without the object it sits in.
    void take_fault(const FieldReader& inner)
    {
        if (!fault && inner.fault)
            fault = inner.fault;
    }

    std::optional<std::string> fault;

private:
    // Returns a pointer into the object, or null when the key is missing; a JSON null is returned
    // as a found value, and the calling method decides what it means.
    const Json* find(const char* key, bool may_be_absent)
    {
        const auto found = object_.find(key);
        if (found != object_.end())
            return &*found;
        if (!may_be_absent && !fault)
            fault = std::string("missing field `") + key + "`";
        return nullptr;
    }

    void refuse(const char* key, const char* wanted)
    {
        if (!fault)
            fault = std::string("invalid type for field `") + key + "`: expected " + wanted;
    }

    const Json& object_;
};

std::expected<CleanupSchedule, std::string> schedule_from_json(const Json& json)
{
    if (!json.is_object())
        return std::unexpected(std::string("invalid type: expected a schedule object"));
    FieldReader fields(json);
    CleanupSchedule schedule;
    schedule.enabled = fields.boolean("enabled");
    schedule.interval = fields.text("interval");
    schedule.hour = fields.small_number("hour");
    schedule.minute = fields.small_number("minute");
    schedule.cleanup_type = fields.text("cleanup_type");
    if (const Json* steps_json = fields.optional_object("steps")) {
        FieldReader steps(*steps_json);
        // Braces evaluate their items left to right, so with several bad steps the first in this
        // order is the one reported.
        schedule.steps = ScheduleSteps{steps.boolean("clear_caches", true), steps.boolean("empty_trash", true),
            steps.boolean("flush_dns", true), steps.boolean("purge_memory", true)};
        // Must run before the check of `fields.fault`. Without it, "flush_dns": 1 would load as a
        // step switched off instead of refusing the record.
        fields.take_fault(steps);
    }
    schedule.notify_on_completion = fields.boolean("notify_on_completion", true);
    if (fields.fault)
        return std::unexpected(*fields.fault);
    return schedule;
}

}  // namespace

std::expected<std::optional<CleanupSchedule>, std::string> load_cleanup_schedule(
    const std::expected<std::filesystem::path, std::string>& app_data_dir)
{
    if (!app_data_dir)
        return std::unexpected(app_data_dir.error());
    const auto file = *app_data_dir / kCleanupScheduleFileName;
    struct stat info {};
    // stat follows links, so a link whose target is gone also counts as no schedule.
    if (::stat(file.c_str(), &info) != 0)
        return std::nullopt;
    auto text = read_file(file);
    if (!text)
        return std::unexpected("Could not read cleanup schedule: " + text.error());
    auto json = parse_json_strict(*text);
    if (!json)
        return std::unexpected("Could not parse cleanup schedule: " + json.error());
    auto schedule = schedule_from_json(*json);
    if (!schedule)
        return std::unexpected("Could not parse cleanup schedule: " + schedule.error());
    return *schedule;
}

}  // namespace brisklane::core
