/*
 * Turns the printed output of system tools into fields of the snapshot: memory, power, processes,
 * boot time, load and GPU use. The public functions don't depend on one another's results and keep
 * no state, and text that is missing or malformed gives zero, an empty value or nothing. Only
 * parse_power has an inner order: the pmset lines must be read first, because they set
 * has_battery, and the battery listing's temperature is taken only when that is true.
 */
#include "monitor/snapshot_text.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "monitor/tool_text.h"

namespace brisklane::monitor {
namespace {

// A row's resident size is multiplied by 1024, and 2^54 * 1024 is exactly 2^64, so only values
// below this limit fit 64 bits.
constexpr std::uint64_t max_rss_kib = std::uint64_t{1} << 54;

// Every value that parse_leading_digits reads right after an occurrence of `marker`.
template <typename Fn>
void for_each_number_after(std::string_view text, std::string_view marker, Fn&& fn)
{
    // An occurrence that no number follows is passed over and the search goes on one character
    // later.
    for (auto at = text.find(marker); at != std::string_view::npos; at = text.find(marker, at + 1))
        if (auto value = parse_leading_digits(text.substr(at + marker.size())))
            fn(*value);
}

std::string remove_all(std::string text, std::string_view what)
{
    // The search resumes at the same position because the text after the match has moved there.
    // The text to remove must not be empty, or the loop would never end.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
    return text;
}

void read_battery_line(PowerStatus& power, std::string& remaining, std::string_view line)
{
    if (const auto percent_at = line.find('%'); percent_at != std::string_view::npos) {
        // Steps back from the percent sign over the digits before it, so "85%" gives 85. At least
        // one digit and a value that fits 8 bits are required, and only then is a battery
        // considered present.
        std::size_t start = percent_at;
        while (start > 0 && line[start - 1] >= '0' && line[start - 1] <= '9')
            --start;
        auto value = parse_unsigned_field(line.substr(start, percent_at - start));
        if (start < percent_at && value && *value <= 255) {
            power.percent = static_cast<std::uint8_t>(*value);
            power.has_battery = true;
        }
    }
    // Splits the line at semicolons: the second part holds the state and the third the time left.
    // At the last part end is npos, and substr then simply takes the rest.
    std::vector<std::string_view> parts;
    for (std::size_t begin = 0;;) {
        const auto end = line.find(';', begin);
        parts.push_back(trim_blanks(line.substr(begin, end - begin)));
        if (end == std::string_view::npos)
            break;
        begin = end + 1;
    }
    if (parts.size() >= 2) {
        // The order of the tests matters, since "discharging" and "not charging" both contain
        // "charging" and must be tried before it. "not charging" is also looked for in the whole
        // line, as it can stand in a later part than the second.
        const std::string s = core::ascii_lower(parts[1]);
        if (s.find("charged") != std::string::npos)
            power.state = "charged";
        else if (s.find("discharging") != std::string::npos)
            power.state = "discharging";
        else if (s.find("not charging") != std::string::npos || line.find("not charging") != std::string_view::npos)
            power.state = "not charging";
        else if (s.find("charging") != std::string::npos || s.find("finishing") != std::string::npos)
            power.state = "charging";
    }
    if (parts.size() >= 3) {
        // "4:05 remaining present: true" becomes "4:05 remaining". If nothing is left, the value
        // from an earlier line stays.
        const std::string rest(trim_blanks(remove_all(std::string(parts[2]), "present: true")));
        if (!rest.empty())
            remaining = rest;
    }
}

std::optional<std::uint64_t> first_line_number(const std::vector<std::string_view>& lines, std::string_view marker)
{
    for (auto line : lines)
        if (auto value = number_after(trim_blanks(line), marker))
            return value;
    return std::nullopt;
}

// Large values stop at the 32-bit maximum and don't wrap: 2^32 gives 4294967295, not 0.
std::uint32_t as_u32(std::uint64_t value) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, 0xFFFFFFFFu)); }

void read_battery_listing(PowerStatus& power, std::string_view listing)
{
    const auto lines = core::split_lines(listing);
    if (auto cycles = first_line_number(lines, "\"CycleCount\" ="))
        power.cycle_count = as_u32(*cycles);

    const auto design = ioreg_number(listing, "DesignCapacity");
    auto current = ioreg_number(listing, "NominalChargeCapacity");
    if (!current)
        current = ioreg_number(listing, "FullChargeCapacity");
    // Health is the present capacity as a share of the design capacity: 4500 of 5000 gives 90, and
    // 5200 of 5000 gives 104, which is cut to 100. A design capacity of 0 would divide by zero, so
    // it leads to the MaxCapacity fallback, as does a missing value.
    if (design && *design != 0 && current) {
        const double percent = round_half_away(static_cast<double>(*current) / static_cast<double>(*design) * 100.0);
        power.health_percent = static_cast<std::uint32_t>(std::min(percent, 100.0));
    } else if (auto max = first_line_number(lines, "\"MaxCapacity\" =")) {
        power.health_percent = as_u32(*max);
    }

    if (power.has_battery) {
        // The value is in hundredths of a degree, so 3050 becomes 30.5. A line of its own is
        // preferred, then the entry inside a BatteryData line; results above 100 degrees are
        // dropped.
        auto hundredths = first_line_number(lines, "\"Temperature\" =");
        if (!hundredths) {
            for (auto line : lines) {
                if (line.find("\"BatteryData\" =") == std::string_view::npos)
                    continue;
                if ((hundredths = ioreg_number(line, "Temperature")))
                    break;
            }
        }
        if (hundredths && static_cast<double>(*hundredths) / 100.0 <= 100.0)
            power.temperature_c = static_cast<double>(*hundredths) / 100.0;
    }

    const auto amperage = first_line_number(lines, "\"Amperage\" =");
    const auto voltage = first_line_number(lines, "\"Voltage\" =");
    if (amperage && voltage) {
        // The registry prints a negative current as its two's-complement 64-bit pattern.
        const auto signed_amperage = static_cast<std::int64_t>(*amperage);
        // The divisor is negative so that current flowing out counts as positive power: -1500 and
        // 12000 give 18, while 1500 and 12000 give -18. Converting the unsigned pattern to double
        // without the signed step would give a huge number instead.
        power.watts = static_cast<double>(signed_amperage) * static_cast<double>(*voltage) / -1'000'000.0;
    }
}

}  // namespace

std::uint64_t vm_stat_bytes(std::string_view listing, std::string_view label, std::uint64_t page_size)
{
    for (auto line : core::split_lines(listing)) {
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || trim_blanks(line.substr(0, colon)) != label)
            continue;
        // Keeping only the digits drops the padding and the full stop that ends the number: "
        // 12345." becomes 12345.
        std::string digits;
        for (char c : line.substr(colon + 1))
            if (c >= '0' && c <= '9')
                digits.push_back(c);
        const auto pages = parse_unsigned_field(digits).value_or(0);
        // The limit is tested by division before multiplying, so an oversized product gives the
        // 64-bit maximum and doesn't wrap. The max() avoids dividing by a page size of 0.
        return pages > u64_max / std::max<std::uint64_t>(page_size, 1) ? u64_max : pages * page_size;
    }
    return 0;
}

MemoryUsage memory_from_vm_stat(std::string_view listing, std::uint64_t total, std::uint64_t page_size)
{
    // A label that the listing lacks counts as 0 bytes, so it lowers the sums below without making
    // the call fail.
    auto bytes = [&](std::string_view label) { return vm_stat_bytes(listing, label, page_size); };
    MemoryUsage memory;
    memory.total = total;
    memory.wired = bytes("Pages wired down");
    memory.compressed = bytes("Pages occupied by compressor");
    memory.cached = bytes("File-backed pages");
    memory.free = saturating_add(bytes("Pages free"), bytes("Pages speculative"));
    const auto anonymous = bytes("Anonymous pages");
    const auto purgeable = bytes("Pages purgeable");
    // These are unsigned numbers, so subtracting a larger purgeable figure would wrap to an
    // enormous one.
    memory.app = anonymous > purgeable ? anonymous - purgeable : 0;
    // Limited to the total, which also keeps the percentage from passing 100.
    memory.used = std::min(total, saturating_add(saturating_add(memory.app, memory.wired), memory.compressed));
    memory.used_percent = total == 0 ? 0.0 : static_cast<double>(memory.used) / static_cast<double>(total) * 100.0;
    return memory;
}

// The words compared here are the ones read_battery_line stores, so the two must change together.
std::string_view battery_state_label(std::string_view state)
{
    if (state == "charged")
        return "Fully Charged";
    if (state == "charging")
        return "Charging";
    if (state == "discharging")
        return "On Battery";
    if (state == "not charging")
        return "Not Charging";
    return "";
}

PowerStatus parse_power(std::string_view pmset_text, std::string_view battery_listing)
{
    PowerStatus power;
    std::string remaining;
    for (auto line : core::split_lines(pmset_text)) {
        if (const auto at = line.find("Now drawing from"); at != std::string_view::npos) {
            const auto open = line.find('\'', at);
            // Without a first quote, open + 1 would wrap to 0 and the search would start at the
            // beginning of the line, so npos is passed on instead.
            const auto close = open == std::string_view::npos ? open : line.find('\'', open + 1);
            if (close != std::string_view::npos)
                power.source = std::string(line.substr(open + 1, close - open - 1));
        }
        if (line.find("InternalBattery") != std::string_view::npos)
            read_battery_line(power, remaining, line);
    }
    // The time left, when there is one, takes precedence over the general label for the state.
    power.summary = remaining.empty() ? std::string(battery_state_label(power.state)) : remaining;
    read_battery_listing(power, battery_listing);
    return power;
}

// Accepts minutes:seconds, hours:minutes:seconds, and either form after a day count and a dash.
// "12:34" gives 754, and "2-03:04:05" gives 172800 + 10800 + 240 + 5 = 183845.
std::optional<std::uint64_t> parse_elapsed(std::string_view field)
{
    std::uint64_t days = 0;
    std::string_view rest = field;
    if (const auto dash = field.find('-'); dash != std::string_view::npos) {
        auto parsed = parse_unsigned_field(field.substr(0, dash));
        if (!parsed)
            return std::nullopt;
        days = *parsed;
        rest = field.substr(dash + 1);
    }
    std::vector<std::string_view> parts;
    for (std::size_t begin = 0;;) {
        const auto end = rest.find(':', begin);
        parts.push_back(rest.substr(begin, end - begin));
        if (end == std::string_view::npos)
            break;
        begin = end + 1;
    }
    if (parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    std::array<std::uint64_t, 3> hms{};  // hours, minutes, seconds
    for (std::size_t i = 0; i < parts.size(); ++i) {
        auto value = parse_unsigned_field(parts[i]);
        if (!value)
            return std::nullopt;
        // The parts are aligned to the right: two parts fill minutes and seconds, and hours stay
        // 0.
        hms[3 - parts.size() + i] = *value;
    }
    // Hours have no such limit; only the overflow check below bounds them.
    if (hms[1] >= 60 || hms[2] >= 60)
        return std::nullopt;
    // Overflow-checked days * 86400 + hours * 3600 + minutes * 60 + seconds.
    if (days > u64_max / 86400 || hms[0] > u64_max / 3600)
        return std::nullopt;
    std::uint64_t total = days * 86400;
    for (std::uint64_t part : {hms[0] * 3600, hms[1] * 60, hms[2]}) {
        if (total > u64_max - part)
            return std::nullopt;
        total += part;
    }
    return total;
}

std::vector<ProcessInfo> parse_process_listing(std::string_view listing)
{
    std::vector<ProcessInfo> rows;
    const auto lines = core::split_lines(listing);
    // The first line holds the column headings. Counting up from 1 also copes with an empty
    // listing.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto fields = blank_fields(lines[i]);
        if (fields.size() < 4)
            continue;
        ProcessInfo row;
        auto pid = parse_u32_field(fields[0]);
        auto ppid = parse_u32_field(fields[1]);
        auto cpu = parse_decimal(fields[2]);
        auto rss = parse_unsigned_field(fields[3]);
        // A row with an unusable number in its first four columns is left out as a whole, so no
        // half-read process gets into the list.
        if (!pid || !ppid || !cpu || !std::isfinite(*cpu) || *cpu < 0 || !rss || *rss >= max_rss_kib)
            continue;
        row.pid = *pid;
        row.parent_pid = *ppid;
        row.cpu = *cpu;
        row.memory = *rss * 1024;
        // An elapsed time that can't be read leaves this field empty but keeps the row.
        if (fields.size() > 4)
            row.elapsed_secs = parse_elapsed(fields[4]);
        row.state = fields.size() > 5 ? std::string(1, fields[5].front()) : std::string("?");
        // The name is everything from the seventh field on, joined with single spaces, so longer
        // gaps inside a name shrink. A row without a name is dropped.
        for (std::size_t f = 6; f < fields.size(); ++f) {
            if (!row.name.empty())
                row.name.push_back(' ');
            row.name.append(fields[f]);
        }
        if (!row.name.empty())
            rows.push_back(std::move(row));
    }
    return rows;
}

std::uint64_t parse_boot_time(std::string_view text) { return number_after(text, "sec =").value_or(0); }

std::array<double, 3> parse_sysctl_loadavg(std::string_view text)
{
    const auto start = text.find_first_not_of(" {}");
    const auto end = text.find_last_not_of(" {}");
    std::array<double, 3> load{};
    // Text made up only of spaces and braces has no start, and the length computed below would be
    // meaningless.
    if (start == std::string_view::npos)
        return load;
    const auto fields = blank_fields(text.substr(start, end - start + 1));
    // Reads at most three fields; a missing or unreadable one stays 0 without moving the others.
    for (std::size_t i = 0; i < 3 && i < fields.size(); ++i)
        load[i] = parse_decimal(fields[i]).value_or(0.0);
    return load;
}

std::string thermal_text(int state)
{
    switch (state) {
    case 0: return "Normal";
    case 1: return "Elevated";
    case 2: return "High";
    case 3: return "Critical";
    default: return "";
    }
}

std::optional<double> gpu_utilisation(std::string_view listing)
{
    // With several devices the busiest counts. Values above 100 are ignored, and the result stays
    // empty if no value qualifies, which differs from a reported 0.
    std::optional<double> best;
    for_each_number_after(listing, "\"Device Utilization %\"=", [&](std::uint64_t value) {
        if (value <= 100)
            best = std::max(best.value_or(0.0), static_cast<double>(value));
    });
    return best;
}

std::optional<std::uint64_t> gpu_memory_in_use(std::string_view listing)
{
    // Adds up all occurrences, stopping at the 64-bit maximum. It stays empty until a first number
    // is found, so no data and 0 bytes in use remain distinct.
    std::optional<std::uint64_t> sum;
    for_each_number_after(listing, "\"In use system memory\"=",
        [&](std::uint64_t value) { sum = saturating_add(sum.value_or(0), value); });
    return sum;
}

}  // namespace brisklane::monitor
