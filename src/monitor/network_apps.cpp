/*
 * Runs the system's traffic tool and turns its comma-separated text into a ranked list of
 * applications. The sampling function supplies the text and a lookup from process to bundle; the
 * ranking function does the parsing, merging and sorting without starting a process itself, so it
 * works on any listing and lookup given to it.
 */
#include "monitor/network_apps.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/runner.h"
#include "monitor/processes.h"
#include "core/text.h"
#include "monitor/tool_text.h"

namespace brisklane::monitor {
namespace {

constexpr std::uint32_t nettop_limit_secs = 5;

std::vector<std::string_view> comma_fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    for (std::size_t begin = 0;;) {
        const auto end = line.find(',', begin);
        // On the last field end is npos; substr cuts the oversized length to what remains.
        fields.push_back(line.substr(begin, end - begin));
        if (end == std::string_view::npos)
            return fields;
        begin = end + 1;
    }
}

std::optional<double> byte_count(std::string_view field)
{
    auto value = parse_decimal(trim_blanks(field));
    // Infinities and NaN must not reach the sums, since a NaN total would break the ordering the
    // sort relies on.
    if (!value || !std::isfinite(*value) || *value < 0)
        return std::nullopt;
    return value;
}

}  // namespace

void to_json(core::Json& out, const NetworkApp& app)
{
    out = {{"id", app.id}, {"name", app.name}, {"down_bps", app.down_bps}, {"up_bps", app.up_bps}};
}

std::vector<NetworkApp> rank_network_apps(std::string_view listing,
    const std::function<std::optional<AppBundle>(std::uint32_t)>& bundle_of, std::size_t limit)
{
    std::vector<std::string_view> lines;
    for (auto line : core::split_lines(listing)) {
        if (line.starts_with(",bytes_in") || line.starts_with("time,"))
            lines.clear();  // a header: what came before belongs to the first sample
        else
            lines.push_back(line);
    }
    std::map<std::pair<std::string, std::string>, NetworkApp> rows;
    for (auto line : lines) {
        const auto fields = comma_fields(line);
        if (fields.size() < 3)
            continue;
        auto in = byte_count(fields[1]);
        auto out = byte_count(fields[2]);
        if (!in || !out)
            continue;
        std::string_view process = trim_blanks(fields[0]);
        std::optional<std::uint32_t> pid;
        // The suffix is cut only when it parses as a number: "my.tool.123" gives "my.tool" and
        // 123, while "my.tool" stays whole and has no pid.
        if (const auto dot = process.rfind('.'); dot != std::string_view::npos)
            if ((pid = parse_u32_field(process.substr(dot + 1))))
                process = process.substr(0, dot);
        if (process.empty())
            continue;
        const auto bundle = pid ? bundle_of(*pid) : std::nullopt;
        NetworkApp row = bundle ? NetworkApp{bundle->path, bundle->name, 0, 0}
                                : NetworkApp{"process:" + std::string(process), std::string(process), 0, 0};
        // Inserts the row with zero counts or finds the earlier one, so two processes of one
        // bundle with 100 and 50 bytes in make a single row of 150.
        auto& merged = rows.try_emplace({row.id, row.name}, row).first->second;
        merged.down_bps += *in;
        merged.up_bps += *out;
    }
    std::vector<NetworkApp> ranked;
    for (auto& [key, row] : rows)
        ranked.push_back(std::move(row));
    // Rows arrive in the map's order of id, then name, and a stable sort keeps that order between
    // equal totals.
    std::stable_sort(ranked.begin(), ranked.end(),
        [](const NetworkApp& a, const NetworkApp& b) { return a.down_bps + a.up_bps > b.down_bps + b.up_bps; });
    std::erase_if(ranked, [](const NetworkApp& a) { return !(a.down_bps + a.up_bps > 0); });
    if (ranked.size() > limit)
        ranked.resize(limit);
    return ranked;
}

std::vector<NetworkApp> sample_network_apps(std::size_t limit)
{
    auto listing = core::run_capture("nettop", {"-P", "-d", "-x", "-L", "2", "-s", "1", "-J", "bytes_in,bytes_out"},
        nettop_limit_secs);
    if (!listing)
        return {};
    return rank_network_apps(*listing, [](std::uint32_t pid) -> std::optional<AppBundle> {
        // A larger value would turn negative in the cast below.
        if (pid > static_cast<std::uint32_t>(INT32_MAX))
            return std::nullopt;
        return app_bundle_of_pid(static_cast<std::int32_t>(pid));
    }, limit);
}

}  // namespace brisklane::monitor
