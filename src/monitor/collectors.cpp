/*
 * Turns pairs of readings into rates: counters are read twice, and each difference is divided by
 * the seconds between the two reads. sample_io_cpu_network takes its first reading from a
 * SampleMemory or reads one itself, waits, reads again, passes both to the ranking, listing and
 * processor helpers, and then stores the second for a later call. sample_gpu_time follows the same
 * pattern with two text listings, which parse_gpu_clients turns into client maps for
 * rank_gpu_time. The ranking functions work on the tables and callbacks they are given, while
 * SampleMemory, guarded by its mutex, carries samples from one call to the next.
 */
#include "monitor/collectors.h"

#include <algorithm>
#include <thread>

#include "core/text.h"
#include "monitor/tool_text.h"

namespace brisklane::monitor {
namespace {

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC: stops while the machine sleeps

// Gives 0 instead of a negative span. The rankings treat 0 as no usable interval and come back
// empty, and the process listing then shows 0 percent.
double seconds_between(Clock::time_point a, Clock::time_point b)
{
    const double secs = std::chrono::duration<double>(b - a).count();
    return secs > 0 ? secs : 0.0;
}

// Sorts busiest first; rows of equal value keep the order they came in (id order).
template <typename T, typename Value>
std::vector<T> ranked(std::vector<T> rows, Value value)
{
    std::stable_sort(rows.begin(), rows.end(),
        [&](const T& a, const T& b) { return total_compare(value(a), value(b)) > 0; });
    if (rows.size() > ranking_size)
        rows.resize(ranking_size);
    return rows;
}

// Rows come out in key order because the table is a std::map; the stable sorts rely on this for
// their order among equal values. The rows are moved, so the table must not be read afterwards.
template <typename T>
std::vector<T> values_of(std::map<std::string, T>& table)
{
    std::vector<T> rows;
    rows.reserve(table.size());
    for (auto& [id, row] : table)
        rows.push_back(std::move(row));
    return rows;
}

void fill_app_rankings(IoCpuNetworkSample& sample, MachineSources& sources, const ProcessTable& first,
    const ProcessTable& second, double elapsed)
{
    // The bundle is tried first, so all processes of one bundle share an id and add up in one row.
    // A process outside a bundle gets a row of its own through its pid, and one with neither
    // bundle nor name is left out.
    auto identity_of = [&sources](std::uint32_t pid) -> std::optional<AppIdentity> {
        if (auto bundle = sources.app_bundle(pid))
            return AppIdentity{bundle->path, bundle->name};
        if (auto name = sources.process_name(pid))
            return AppIdentity{"process:" + std::to_string(pid), *name};
        return std::nullopt;
    };
    auto rankings = rank_applications(first, second, elapsed, identity_of);
    sample.disk_io.apps = std::move(rankings.disk);
    sample.app_cpu_power = std::move(rankings.power);
    sample.app_neural_memory = std::move(rankings.neural);
}

// `with_names`: the second sample's disk listing also names the devices.
CounterSample read_counters(MachineSources& sources, ProcessDisk disk, bool with_names)
{
    CounterSample sample;
    // The reads take time themselves, so each timed part is stamped right after its own read. One
    // common stamp would divide some differences by the wrong interval.
    sample.ticks = sources.cpu_ticks();
    sample.interfaces = sources.interface_counters();
    sample.interfaces_taken = Clock::now();
    sample.disks = sources.disk_listing(with_names);
    sample.disks_taken = Clock::now();
    sample.processes = sources.process_usage(disk);
    sample.processes_taken = Clock::now();
    sample.disk = disk;
    return sample;
}

// Takes the text between ", id " and the next comma: "<class X, id 0x1a2, registered>" gives
// "0x1a2". Without the closing comma there is no id.
std::optional<std::string> client_id(std::string_view line)
{
    const auto at = line.find(", id ");
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::string_view rest = line.substr(at + 5);
    const auto comma = rest.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    return std::string(rest.substr(0, comma));
}

}  // namespace

AppRankings rank_applications(const ProcessTable& first, const ProcessTable& second, double elapsed_secs,
    const IdentityOf& identity_of)
{
    AppRankings rankings;
    // Written as a negation so that NaN is turned away along with 0 and negative spans; the
    // divisions below need a positive number.
    if (!(elapsed_secs > 0))
        return rankings;
    std::map<std::string, DiskDevice> disk;
    std::map<std::string, AppPower> power;
    std::map<std::string, AppNeuralMemory> neural;
    for (const auto& [key, now] : second) {
        const auto before_it = first.find(key);
        // A process missing from the first table has no baseline, so it is skipped altogether, its
        // neural memory included.
        if (before_it == first.end())
            continue;
        const ProcessUsage& before = before_it->second;
        // Neither counter may have fallen and at least one must have grown. Reads going from 100
        // to 400 with writes staying at 50 count; if the writes fell to 40, the whole pair would
        // be dropped, because the differences below would mean nothing.
        const bool disk_valid = before.disk && now.disk && now.disk->first >= before.disk->first
            && now.disk->second >= before.disk->second
            && (now.disk->first > before.disk->first || now.disk->second > before.disk->second);
        const bool energy_grew = before.energy_nj && now.energy_nj && *now.energy_nj > *before.energy_nj;
        // Idle processes leave here, before the identity lookup, which asks the sources about the
        // pid. Neural memory is a current amount and not a running total, so the second sample
        // alone decides it.
        if (!disk_valid && !energy_grew && now.neural_bytes == 0)
            continue;
        auto identity = identity_of(now.pid);
        if (!identity)
            continue;
        if (disk_valid) {
            // try_emplace creates the row only for the first process of an application; later ones
            // find it and add their share. The name shown is therefore that of the first process
            // met.
            auto& row = disk.try_emplace(identity->id, DiskDevice{identity->id, identity->name, 0, 0}).first->second;
            row.read_bps += static_cast<double>(now.disk->first - before.disk->first) / elapsed_secs;
            row.write_bps += static_cast<double>(now.disk->second - before.disk->second) / elapsed_secs;
        }
        if (energy_grew) {
            auto& row = power.try_emplace(identity->id, AppPower{identity->id, identity->name, 0}).first->second;
            // Nanojoules become joules, and joules per second are watts: 3,000,000,000 nJ over 2 s
            // add 1.5 W.
            row.watts += static_cast<double>(*now.energy_nj - *before.energy_nj) / 1e9 / elapsed_secs;
        }
        if (now.neural_bytes != 0) {
            auto& row = neural.try_emplace(identity->id, AppNeuralMemory{identity->id, identity->name, 0}).first->second;
            row.bytes = saturating_add(row.bytes, now.neural_bytes);
        }
    }
    rankings.disk = ranked(values_of(disk), [](const DiskDevice& d) { return d.read_bps + d.write_bps; });
    rankings.power = ranked(values_of(power), [](const AppPower& p) { return p.watts; });
    rankings.neural = values_of(neural);
    std::stable_sort(rankings.neural.begin(), rankings.neural.end(),
        [](const AppNeuralMemory& a, const AppNeuralMemory& b) { return a.bytes > b.bytes; });
    if (rankings.neural.size() > ranking_size)
        rankings.neural.resize(ranking_size);
    return rankings;
}

std::vector<ProcessInfo> listing_from_usage(const ProcessTable& first, const ProcessTable& second, double elapsed_secs)
{
    std::vector<ProcessInfo> rows;
    rows.reserve(second.size());
    for (const auto& [key, now] : second) {
        if (!now.facts)
            continue;
        const ListedFacts& facts = *now.facts;
        double busy = facts.cpu_seconds;  // a process that started during the interval
        // The total is cut down to the interval only when the first table holds this process with
        // facts. The lower bound of 0 keeps a total that has fallen from giving a negative share.
        if (const auto before = first.find(key); before != first.end() && before->second.facts)
            busy = std::max(0.0, facts.cpu_seconds - before->second.facts->cpu_seconds);
        ProcessInfo row;
        row.pid = now.pid;
        row.name = facts.name;
        // 100 stands for one processor fully used, so a process with several threads can exceed
        // it: 0.3 s busy in 0.6 s gives 50, and 1.2 s gives 200.
        row.cpu = elapsed_secs > 0 ? busy / elapsed_secs * 100.0 : 0.0;
        row.memory = facts.memory;
        row.parent_pid = facts.parent_pid;
        row.elapsed_secs = facts.elapsed_secs;
        row.state = std::string(1, facts.state);
        rows.push_back(std::move(row));
    }
    std::stable_sort(rows.begin(), rows.end(),
        [](const ProcessInfo& a, const ProcessInfo& b) { return total_compare(a.cpu, b.cpu) > 0; });
    return rows;
}

std::shared_ptr<const CounterSample> SampleMemory::recent(std::chrono::milliseconds max_age, ProcessDisk disk) const
{
    std::lock_guard lock(mutex_);
    // A caller that needs disk counters must not get a sample without them. Any other caller takes
    // the latest of all, whichever kind it is.
    const auto& kept = disk == ProcessDisk::Read ? latest_with_disk_ : latest_;
    if (!kept || Clock::now() - kept->processes_taken > max_age)
        return nullptr;
    return kept;
}

// The sample must not be null, since its members are read at once. The memory shares ownership, so
// a caller still holding a replaced sample can go on using it.
void SampleMemory::keep(std::shared_ptr<const CounterSample> sample)
{
    std::lock_guard lock(mutex_);
    // Calls that overlap can finish in a different order than they sampled, so an older sample
    // must not replace a newer one.
    auto newer = [&](const std::shared_ptr<const CounterSample>& kept) {
        return !kept || kept->processes_taken < sample->processes_taken;
    };
    // This slot is filled by copying the pointer and has to come before the other one, which moves
    // it away.
    if (sample->disk == ProcessDisk::Read && newer(latest_with_disk_))
        latest_with_disk_ = sample;
    if (newer(latest_))
        latest_ = std::move(sample);
}

IoCpuNetworkSample sample_io_cpu_network(MachineSources& sources, const SampleOptions& options)
{
    std::shared_ptr<const CounterSample> first =
        options.memory ? options.memory->recent(options.max_age, options.disk) : nullptr;
    // The first sample goes without device names because only the second sample's names are passed
    // to device_rates.
    if (!first)
        first = std::make_shared<const CounterSample>(read_counters(sources, options.disk, false));
    // Resumes after a signal for the time that is left; a kept sample may already be old enough.
    std::this_thread::sleep_until(first->processes_taken + options.interval);
    auto second = std::make_shared<CounterSample>(read_counters(sources, options.disk, true));

    IoCpuNetworkSample sample;
    if (auto rates = counter_rates(first->interfaces, second->interfaces,
            seconds_between(first->interfaces_taken, second->interfaces_taken)))
        sample.network = {true, rates->first, rates->second};

    // Devices, applications and totals use the spans of their own reads, which differ slightly
    // from one another and from the requested interval.
    const double disk_elapsed = seconds_between(first->disks_taken, second->disks_taken);
    sample.disk_io.devices = device_rates(first->disks.counters, second->disks.counters, second->disks.names, disk_elapsed);

    const double proc_elapsed = seconds_between(first->processes_taken, second->processes_taken);
    fill_app_rankings(sample, sources, first->processes, second->processes, proc_elapsed);
    if (sources.lists_processes_from_usage())
        sample.listing = listing_from_usage(first->processes, second->processes, proc_elapsed);

    // Without total disk rates, the device and application rows are cleared too, so no ranking
    // appears beside a total marked unavailable. The power and neural rankings stay.
    if (auto rates = counter_rates(first->disks.counters, second->disks.counters, disk_elapsed)) {
        sample.disk_io.available = true;
        sample.disk_io.read_bps = rates->first;
        sample.disk_io.write_bps = rates->second;
    } else {
        sample.disk_io.devices.clear();
        sample.disk_io.apps.clear();
    }

    sample.core_loads = core_loads_from_ticks(first->ticks, second->ticks, sources.tick_width());
    if (auto cpu = cpu_from_ticks(first->ticks, second->ticks, sources.tick_width()))
        sample.cpu = *cpu;
    else
        sample.cpu = sources.fallback_cpu();
    // This comes last because the move empties `second`, which the steps above still read.
    if (options.memory)
        options.memory->keep(std::move(second));
    return sample;
}

// Walks the listing as a small state machine: a "+-o " line opens a node, and the lines after it
// supply its creator and GPU time. A node is stored once the next one opens, and the last one
// after the loop. It needs an id, a name and a time; if an id appears twice, the later complete
// node wins.
std::map<std::string, GpuClient> parse_gpu_clients(std::string_view listing)
{
    constexpr std::string_view creator_marker = "\"IOUserClientCreator\" = \"pid ";
    std::map<std::string, GpuClient> clients;
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::uint32_t pid = 0;
    std::uint64_t gpu_time = 0;
    bool time_seen = false;
    auto record = [&] {
        if (id && name && time_seen)
            clients[*id] = GpuClient{pid, *name, gpu_time};
    };
    for (auto line : core::split_lines(listing)) {
        if (line.find("+-o ") != std::string_view::npos) {
            record();
            // Name and time are forgotten here so that a node without them cannot inherit the
            // previous node's. The pid and gpu_time may stay stale, because record() uses them
            // only after name and time_seen were set again.
            id = client_id(line);
            name.reset();
            time_seen = false;
        }
        if (const auto at = line.find(creator_marker); at != std::string_view::npos) {
            name.reset();
            const std::string_view rest = line.substr(at + creator_marker.size());
            // What follows the marker looks like `412, Editor"`. The closing quote is dropped and
            // the first ", " splits it into pid 412 and the name "Editor"; a name may contain
            // further commas. Any other shape leaves the client unnamed, and it is not recorded.
            if (rest.size() >= 2 && rest.back() == '"') {
                const std::string_view inner = rest.substr(0, rest.size() - 1);
                const auto sep = inner.find(", ");
                auto parsed = sep == std::string_view::npos ? std::nullopt : parse_u32_field(inner.substr(0, sep));
                if (parsed) {
                    pid = *parsed;
                    name = std::string(inner.substr(sep + 2));
                }
            }
        }
        if (line.find("\"AppUsage\" =") != std::string_view::npos
            || line.find("\"accumulatedGPUTime\" =") != std::string_view::npos) {
            std::uint64_t sum = 0;
            bool any = false;
            // The key is searched in both spellings, with and without spaces around the equals
            // sign, and one line may hold several entries: values of 500 and 700 give 1200. The
            // sum stops at the type's limit instead of wrapping.
            for (std::string_view key : {std::string_view("\"accumulatedGPUTime\"="),
                                         std::string_view("\"accumulatedGPUTime\" = ")}) {
                for (auto at = line.find(key); at != std::string_view::npos; at = line.find(key, at + 1)) {
                    if (auto value = parse_leading_digits(line.substr(at + key.size()))) {
                        sum = saturating_add(sum, *value);
                        any = true;
                    }
                }
            }
            gpu_time = sum;
            time_seen = any;
        }
    }
    record();
    return clients;
}

std::vector<AppGpuActivity> rank_gpu_time(const std::map<std::string, GpuClient>& first,
    const std::map<std::string, GpuClient>& second, double elapsed_secs,
    const std::function<std::optional<AppBundle>(std::uint32_t)>& bundle_of)
{
    std::map<std::string, AppGpuActivity> table;
    if (!(elapsed_secs > 0))
        return {};
    for (const auto& [id, now] : second) {
        const auto before = first.find(id);
        // A different pid under the same id means another process now has it, and a smaller time
        // means the count began anew. Either way the difference would not be this client's work,
        // and the unsigned subtraction could wrap.
        if (before == first.end() || now.gpu_time < before->second.gpu_time || now.pid != before->second.pid)
            continue;
        const std::uint64_t delta = now.gpu_time - before->second.gpu_time;
        if (delta == 0)
            continue;
        // The name from the listing serves until a bundle is found. Clients of one process, or of
        // one bundle, then add up in the same row.
        AppIdentity identity{"process:" + std::to_string(now.pid), now.name};
        if (auto bundle = bundle_of(now.pid))
            identity = {bundle->path, bundle->name};
        auto& row = table.try_emplace(identity.id, AppGpuActivity{identity.id, identity.name, 0}).first->second;
        // Nanoseconds become milliseconds: 300,000,000 ns over 0.6 s is 300 ms / 0.6, or 500 ms
        // per second.
        row.milliseconds_per_second += static_cast<double>(delta) / 1e6 / elapsed_secs;
    }
    return ranked(values_of(table), [](const AppGpuActivity& a) { return a.milliseconds_per_second; });
}

GpuTimeSample sample_gpu_time(MachineSources& sources, std::chrono::milliseconds interval)
{
    // Time runs from the end of the first read to the end of the second, so a slow second listing
    // lengthens the divisor as well. If either listing is empty, no applications are ranked, but
    // the second listing is still returned.
    const std::string first = sources.gpu_listing();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(interval);
    GpuTimeSample sample;
    sample.listing = sources.gpu_listing();
    const double elapsed = seconds_between(t0, Clock::now());
    if (elapsed > 0 && !first.empty() && !sample.listing.empty())
        sample.apps = rank_gpu_time(parse_gpu_clients(first), parse_gpu_clients(sample.listing), elapsed,
            [&sources](std::uint32_t pid) { return sources.app_bundle(pid); });
    return sample;
}

}  // namespace brisklane::monitor
