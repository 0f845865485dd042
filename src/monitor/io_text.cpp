/*
 * Turns tool listings and raw counters into names, byte rates and processor percentages. The
 * parsers walk a listing line by line, skip rows that do not fit and return what they found, so
 * unusable text gives an empty or zero result. The rate functions compare two samples, matched by
 * key or by processor index, and divide the growth by the elapsed time or by the total ticks.
 * Nothing is kept between calls: the caller holds the earlier sample and passes it as `first`.
 */
#include "monitor/io_text.h"

#include <algorithm>

#include "core/text.h"
#include "monitor/tool_text.h"

namespace brisklane::monitor {
namespace {

constexpr std::string_view driver_marker = "<class IOBlockStorageDriver, id ";
constexpr std::string_view media_marker = "  <class IOMedia,";
constexpr std::string_view bsd_marker = "\"BSD Name\" = ";

// The driver id on a driver line: the text after the marker up to the next ",".
std::optional<std::string> driver_id(std::string_view line)
{
    // Callers have already found the marker in this line; without it `at` would be npos and the
    // offset below would wrap.
    const auto at = line.find(driver_marker);
    const std::string_view rest = line.substr(at + driver_marker.size());
    const auto comma = rest.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    return std::string(rest.substr(0, comma));
}

std::optional<std::uint64_t> first_count_after(std::string_view line, std::string_view marker)
{
    // An occurrence with no number after it is passed over, and the search resumes one character
    // further on.
    for (auto at = line.find(marker); at != std::string_view::npos; at = line.find(marker, at + 1))
        if (auto value = parse_leading_digits(line.substr(at + marker.size())))
            return value;
    return std::nullopt;
}

std::uint64_t delta(std::uint64_t before, std::uint64_t after, TickWidth width)
{
    // Subtracting modulo 2^32 carries the count across one wrap: from 4294967290 to 5 gives 11. A
    // second wrap between the samples cannot be noticed.
    if (width == TickWidth::Bits32)
        return static_cast<std::uint32_t>(static_cast<std::uint32_t>(after) - static_cast<std::uint32_t>(before));
    // A 64-bit counter that went down counts as no growth; the plain unsigned difference would be
    // enormous.
    return after >= before ? after - before : 0;
}

ProcessorTicks tick_delta(const ProcessorTicks& a, const ProcessorTicks& b, TickWidth width)
{
    return {delta(a.user, b.user, width), delta(a.system, b.system, width), delta(a.idle, b.idle, width),
            delta(a.nice, b.nice, width)};
}

}  // namespace

CounterMap parse_interface_counters(std::string_view listing)
{
    CounterMap counters;
    const auto lines = core::split_lines(listing);
    // Starts at 1 because the first line holds the column headings.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto fields = blank_fields(lines[i]);
        // Ten fields make a row without an address, with bytes in at index 5 and bytes out at 8.
        // An address makes eleven and moves them to 6 and 9.
        if (fields.size() < 10 || !fields[2].starts_with("<Link"))
            continue;
        std::string_view name = fields[0];
        // netstat puts a "*" after the name of an interface that is down. Without it "en5*" and
        // "en5" share a key, so two samples still match when the state changes between them.
        while (!name.empty() && name.back() == '*')
            name.remove_suffix(1);
        if (name == "lo0")
            continue;
        // Counted from the end, rows with and without an address column read alike.
        auto in = parse_unsigned_field(fields[fields.size() - 5]);
        auto out = parse_unsigned_field(fields[fields.size() - 2]);
        if (!in || !out)
            continue;
        counters[std::string(name)] = {*in, *out};
    }
    return counters;
}

CounterMap parse_disk_statistics(std::string_view listing)
{
    CounterMap counters;
    std::optional<std::string> current;
    for (auto line : core::split_lines(listing)) {
        if (line.find(driver_marker) != std::string_view::npos) {
            // An id that cannot be read empties `current`, so the statistics that follow are
            // dropped rather than credited to the previous driver.
            current = driver_id(line);
            continue;
        }
        if (line.find("\"Statistics\" =") == std::string_view::npos)
            continue;
        const auto read = first_count_after(line, "\"Bytes (Read)\"=");
        const auto written = first_count_after(line, "\"Bytes (Write)\"=");
        if (read && written && current)
            counters[*current] = {*read, *written};
        // Each driver line is good for one statistics line; a further one without its own driver
        // line must not overwrite the entry.
        current.reset();
    }
    return counters;
}

std::map<std::string, std::string> parse_device_names(std::string_view listing)
{
    std::map<std::string, std::string> names;
    // `pending` is a driver still waiting for its first media; `media` is the entry whose property
    // lines are being read. Taking a media moves the driver from the first to the second, so later
    // media of that driver change nothing.
    std::optional<std::string> pending;
    std::optional<std::pair<std::string, std::string>> media;  // driver id, media name
    for (auto line : core::split_lines(listing)) {
        if (line.find(driver_marker) != std::string_view::npos) {
            pending = driver_id(line);
            continue;
        }
        const auto entry = line.find("+-o ");
        const auto media_at = line.find(media_marker);
        if (entry != std::string_view::npos && media_at != std::string_view::npos && entry < media_at) {
            media.reset();
            // The name lies between "+-o " and the two blanks before the class: "+-o Fast Disk
            // <class IOMedia," gives "Fast Disk".
            const std::string name(trim_blanks(line.substr(entry + 4, media_at - entry - 4)));
            if (pending) {
                names[*pending] = name;
                media = std::make_pair(*pending, name);
                pending.reset();
            }
            continue;
        }
        if (entry != std::string_view::npos) {
            // Another kind of entry ends the media's properties, so its own lines cannot supply
            // the BSD name. `pending` survives, as the media may come further down.
            media.reset();
            continue;
        }
        if (media_at != std::string_view::npos) {
            pending.reset();
            continue;
        }
        if (!media)
            continue;
        const std::string_view trimmed = trim_blanks(line);
        // The marker is 13 characters and the two quotes make 15, so the index below stays in
        // range and the closing quote is not the opening one. For "BSD Name" = "disk0" the line
        // has 20 characters, and 20 - 13 - 2 leaves the 5 of disk0.
        if (trimmed.size() >= 15 && trimmed.starts_with(bsd_marker) && trimmed[bsd_marker.size()] == '"'
            && trimmed.back() == '"') {
            const auto bsd = trimmed.substr(bsd_marker.size() + 1, trimmed.size() - bsd_marker.size() - 2);
            names[media->first] = media->second + " (" + std::string(bsd) + ")";
        }
    }
    return names;
}

CpuUsage parse_top_cpu(std::string_view listing)
{
    CpuUsage cpu;
    for (auto line : core::split_lines(listing)) {
        const std::string_view trimmed = trim_blanks(line);
        if (!trimmed.starts_with("CPU usage:"))
            continue;
        // Starting each report from zero keeps a field missing in the last one from showing an
        // earlier report's value.
        cpu = {};
        std::string_view rest = trimmed.substr(10);
        for (std::size_t begin = 0;;) {
            const auto end = rest.find(',', begin);
            // In the last part `end` is npos, and substr cuts the oversized length down to the
            // rest of the line.
            const std::string_view part = trim_blanks(rest.substr(begin, end - begin));
            const double value = parse_decimal(trim_blanks(part.substr(0, part.find('%')))).value_or(0.0);
            if (part.find("user") != std::string_view::npos)
                cpu.user = value;
            else if (part.find("sys") != std::string_view::npos)
                cpu.system = value;
            else if (part.find("idle") != std::string_view::npos)
                cpu.idle = value;
            if (end == std::string_view::npos)
                break;
            begin = end + 1;
        }
        cpu.total = std::min(cpu.user + cpu.system, 100.0);
    }
    return cpu;
}

std::optional<std::pair<double, double>> counter_rates(const CounterMap& first, const CounterMap& second,
    double elapsed_secs)
{
    std::uint64_t sum_a = 0;
    std::uint64_t sum_b = 0;
    bool any = false;
    for (const auto& [key, now] : second) {
        const auto before = first.find(key);
        // If either counter went down the whole key is left out, since a counter that started over
        // gives no usable difference.
        if (before == first.end() || now.first < before->second.first || now.second < before->second.second)
            continue;
        sum_a = saturating_add(sum_a, now.first - before->second.first);
        sum_b = saturating_add(sum_b, now.second - before->second.second);
        any = true;
    }
    // Written as a negated comparison so that a NaN is rejected too.
    if (!any || !(elapsed_secs > 0))
        return std::nullopt;
    return std::make_pair(static_cast<double>(sum_a) / elapsed_secs, static_cast<double>(sum_b) / elapsed_secs);
}

std::vector<DiskDevice> device_rates(const CounterMap& first, const CounterMap& second,
    const std::map<std::string, std::string>& names, double elapsed_secs)
{
    std::vector<DiskDevice> devices;
    if (!(elapsed_secs > 0))
        return devices;
    for (const auto& [id, now] : second) {
        const auto before = first.find(id);
        if (before == first.end() || now.first < before->second.first || now.second < before->second.second)
            continue;
        DiskDevice device;
        device.id = id;
        if (const auto name = names.find(id); name != names.end())
            device.name = name->second;
        device.read_bps = static_cast<double>(now.first - before->second.first) / elapsed_secs;
        device.write_bps = static_cast<double>(now.second - before->second.second) / elapsed_secs;
        devices.push_back(std::move(device));
    }
    return devices;
}

std::optional<CpuUsage> cpu_from_ticks(const std::vector<ProcessorTicks>& first,
    const std::vector<ProcessorTicks>& second, TickWidth width)
{
    // Processors are paired by index, so samples of different length cannot be compared.
    if (first.empty() || second.empty() || first.size() != second.size())
        return std::nullopt;
    ProcessorTicks sum;
    for (std::size_t i = 0; i < first.size(); ++i) {
        const auto d = tick_delta(first[i], second[i], width);
        sum.user += d.user;
        sum.system += d.system;
        sum.idle += d.idle;
        sum.nice += d.nice;
    }
    const double t = static_cast<double>(sum.user + sum.system + sum.idle + sum.nice);
    if (t <= 0)
        return std::nullopt;
    CpuUsage cpu;
    // Nice ticks count as user time. With deltas of user 20, system 10, idle 60 and nice 10, this
    // gives user 30, system 10, idle 60 and total 40.
    cpu.user = static_cast<double>(sum.user + sum.nice) * 100.0 / t;
    cpu.system = static_cast<double>(sum.system) * 100.0 / t;
    cpu.idle = static_cast<double>(sum.idle) * 100.0 / t;
    cpu.total = static_cast<double>(sum.user + sum.system + sum.nice) * 100.0 / t;
    return cpu;
}

std::vector<double> core_loads_from_ticks(const std::vector<ProcessorTicks>& first,
    const std::vector<ProcessorTicks>& second, TickWidth width)
{
    std::vector<double> loads;
    const std::size_t n = std::min(first.size(), second.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto d = tick_delta(first[i], second[i], width);
        const double t = static_cast<double>(d.user + d.system + d.idle + d.nice);
        // A processor without ticks still gets an entry of 0, which keeps each index equal to its
        // processor's.
        loads.push_back(t == 0 ? 0.0 : std::min(static_cast<double>(d.user + d.system + d.nice) / t * 100.0, 100.0));
    }
    return loads;
}

}  // namespace brisklane::monitor
