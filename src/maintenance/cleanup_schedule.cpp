/*
 * Reads, checks and writes the cleanup timetable as a JSON file. Loading goes from the file's
 * bytes through strict parsing to cleanup_schedule_from_json, where a FieldReader per object
 * collects the first fault and the record is given out only if there is none. Saving goes the
 * other way, through to_json and cleanup_schedule_text to an atomic write. Whether the values make
 * sense for a run is a separate question: neither loading nor saving calls check_cleanup_schedule,
 * so callers that need the answer must ask it themselves.
 */
#include "maintenance/cleanup_schedule.h"

#include "core/durable_write.h"
#include "core/file_read.h"
#include "core/json.h"
#include "core/number_text.h"
#include "core/text.h"

#include <sys/stat.h>

namespace brisklane::maintenance {
namespace {

// A schedule is a few hundred bytes; a file far larger is not one.
constexpr std::uint64_t kScheduleFileMaxBytes = 64 * 1024;

// Reads the fields of one JSON object and keeps the first fault, so a record is built in one
// pass and refused whole when any field is wrong.
class FieldReader {
public:
    // Only a reference is kept, so the JSON object must outlive the reader.
    explicit FieldReader(const core::Json& object) : object_(object) {}

    // A default makes the key optional, but not its type: with when_absent given, a missing key
    // yields the default, while a null or a number is still refused. After a fault the returned
    // false is only a filler, and the caller must look at fault before using it.
    bool boolean(const char* key, std::optional<bool> when_absent = std::nullopt)
    {
        const core::Json* value = find(key, when_absent.has_value());
        if (value == nullptr)
            return when_absent.value_or(false);
        if (!value->is_boolean())
            return refuse(key, "a boolean"), false;
        return value->get<bool>();
    }

    std::string text(const char* key)
    {
        const core::Json* value = find(key, false);
        if (value == nullptr)
            return {};
        if (!value->is_string())
            return refuse(key, "a string"), std::string();
        return value->get<std::string>();
    }

    std::uint8_t small_number(const char* key)
    {
        const core::Json* value = find(key, false);
        if (value == nullptr)
            return 0;
        // Reals are refused even when whole: the file holds integers only.
        if (!value->is_number_integer() || value->get<std::int64_t>() < 0 || value->get<std::int64_t>() > 255)
            return refuse(key, "an integer from 0 to 255"), 0;
        return static_cast<std::uint8_t>(value->get<std::int64_t>());
    }

    // A nested object read by its own FieldReader; absent or null gives nothing.
    const core::Json* optional_object(const char* key)
    {
        // Passing true keeps an absent key from being recorded as a fault; only a value of another
        // type is one.
        const core::Json* value = find(key, true);
        if (value == nullptr || value->is_null())
            return nullptr;
        if (!value->is_object())
            return refuse(key, "an object or null"), nullptr;
        return value;
    }

    // Keeps the outer fault if there is one, as it was found first. The inner message is taken
    // over unchanged, so it names the inner key without "steps" before it.
    void take_fault(const FieldReader& inner)
    {
        if (!fault && inner.fault)
            fault = inner.fault;
    }

    std::optional<std::string> fault;

private:
    const core::Json* find(const char* key, bool may_be_absent)
    {
        const auto found = object_.find(key);
        if (found != object_.end())
            return &*found;
        // Later faults never replace the first: a record without hour and minute reports only
        // `hour`.
        if (!may_be_absent && !fault)
            fault = std::string("missing field `") + key + "`";
        return nullptr;
    }

    void refuse(const char* key, const char* wanted)
    {
        if (!fault)
            fault = std::string("invalid type for field `") + key + "`: expected " + wanted;
    }

    const core::Json& object_;
};

bool is_known_cleanup_type(std::string_view type)
{
    return type == "smart-care" || type == "junk" || type == "both";
}

}  // namespace

CleanupSchedule default_cleanup_schedule()
{
    // The values are matched to the fields by position, so a change in the order of
    // CleanupSchedule's fields has to be made here too. Unlike a plain CleanupSchedule{}, this one
    // has its steps present, each switched on.
    return CleanupSchedule{false, "daily", 2, 0, "smart-care", ScheduleSteps{}, true};
}

void to_json(core::Json& out, const CleanupSchedule& schedule)
{
    core::Json steps;  // null when there are none
    if (schedule.steps)
        steps = {{"clear_caches", schedule.steps->clear_caches}, {"empty_trash", schedule.steps->empty_trash},
            {"flush_dns", schedule.steps->flush_dns}, {"purge_memory", schedule.steps->purge_memory}};
    out = {{"enabled", schedule.enabled}, {"interval", schedule.interval}, {"hour", schedule.hour},
        {"minute", schedule.minute}, {"cleanup_type", schedule.cleanup_type}, {"steps", std::move(steps)},
        {"notify_on_completion", schedule.notify_on_completion}};
}

std::expected<CleanupSchedule, std::string> cleanup_schedule_from_json(const core::Json& json)
{
    if (!json.is_object())
        return std::unexpected(std::string("invalid type: expected a schedule object"));
    FieldReader fields(json);
    CleanupSchedule schedule;
    // Reading goes on after a fault, with filler values in the record; the test of fields.fault at
    // the end keeps such a record from getting out.
    schedule.enabled = fields.boolean("enabled");
    schedule.interval = fields.text("interval");
    schedule.hour = fields.small_number("hour");
    schedule.minute = fields.small_number("minute");
    schedule.cleanup_type = fields.text("cleanup_type");
    if (const core::Json* steps_json = fields.optional_object("steps")) {
        FieldReader steps(*steps_json);
        // Braces evaluate their entries from left to right, so the first faulty step in this order
        // is the one reported.
        schedule.steps = ScheduleSteps{steps.boolean("clear_caches", true), steps.boolean("empty_trash", true),
            steps.boolean("flush_dns", true), steps.boolean("purge_memory", true)};
        fields.take_fault(steps);
    }
    schedule.notify_on_completion = fields.boolean("notify_on_completion", true);
    // An hour of 24 or a minute of 60 gets through here, since both fit 0 to 255;
    // check_cleanup_schedule is what turns them down.
    if (fields.fault)
        return std::unexpected(*fields.fault);
    return schedule;
}

std::string cleanup_schedule_text(const CleanupSchedule& schedule)
{
    // The conversion to Json goes through to_json above. With the replace handler, invalid UTF-8
    // becomes a replacement character where the default handler would throw.
    return core::Json(schedule).dump(2, ' ', false, core::Json::error_handler_t::replace);
}

std::expected<void, std::string> check_cleanup_schedule(const CleanupSchedule& schedule)
{
    // Must stay ahead of the range tests, or a disabled schedule with an old hour of 24 would be
    // refused. The interval is not tested at all, as any unknown text is run as daily.
    if (!schedule.enabled)
        return {};
    if (schedule.hour > 23)
        return std::unexpected("Hour out of range: " + core::integer_text(std::uint64_t{schedule.hour}) + " (use 0 to 23)");
    if (schedule.minute > 59)
        return std::unexpected("Minute out of range: " + core::integer_text(std::uint64_t{schedule.minute})
                               + " (use 0 to 59)");
    if (!is_known_cleanup_type(schedule.cleanup_type))
        return std::unexpected("Unknown cleanup type: " + schedule.cleanup_type + " (use smart-care, junk or both)");
    return {};
}

std::expected<std::filesystem::path, std::string> cleanup_schedule_path(
    const std::expected<std::filesystem::path, std::string>& app_data_dir)
{
    if (!app_data_dir)
        return std::unexpected(app_data_dir.error());
    return *app_data_dir / kCleanupScheduleFileName;
}

std::expected<std::optional<CleanupSchedule>, std::string> load_cleanup_schedule(
    const std::expected<std::filesystem::path, std::string>& app_data_dir)
{
    auto file = cleanup_schedule_path(app_data_dir);
    if (!file)
        return std::unexpected(file.error());
    struct stat info {};
    // No file is a normal state and gives an empty optional, not an error, so callers can tell "no
    // schedule yet" from a schedule that cannot be read.
    if (::stat(file->c_str(), &info) != 0)
        return std::nullopt;
    // The person's folder, where anything may stand at the name: read like any outside file.
    auto text = core::read_outside_file(*file, kScheduleFileMaxBytes);
    if (!text)
        return std::unexpected("Could not read cleanup schedule: " + text.error());
    auto json = core::parse_json_strict(*text);
    if (!json)
        return std::unexpected("Could not parse cleanup schedule: " + json.error());
    // Faults in the fields get the same prefix as faults in the JSON syntax, so both reach the
    // person as a parse error.
    auto schedule = cleanup_schedule_from_json(*json);
    if (!schedule)
        return std::unexpected("Could not parse cleanup schedule: " + schedule.error());
    return *schedule;
}

std::expected<void, std::string> save_cleanup_schedule(const std::filesystem::path& file, const CleanupSchedule& schedule)
{
    // The folder is made before the texts are tested, so a refused schedule can still leave a new,
    // empty folder behind.
    if (auto folder = core::create_private_folders(file.parent_path()); !folder)
        return std::unexpected("Could not create data directory: " + folder.error());
    // Text that is not UTF-8 cannot be JSON; replacing it would store another schedule than the
    // one asked for. Only the command-line tool can hand such text over (its arguments are bytes).
    for (const auto& [text, name] : {std::pair{&schedule.interval, "interval"}, std::pair{&schedule.cleanup_type, "cleanup type"}})
        if (!core::is_valid_utf8(*text))
            return std::unexpected("Could not serialize cleanup schedule: the " + std::string(name) + " is not valid UTF-8");
    // The UTF-8 test above has covered the only two text fields, so the replacing in
    // cleanup_schedule_text changes nothing in what is stored.
    if (auto written = core::write_atomic_private(file, cleanup_schedule_text(schedule)); !written)
        return std::unexpected("Could not save cleanup schedule: " + written.error());
    return {};
}

}  // namespace brisklane::maintenance
