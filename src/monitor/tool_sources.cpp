// The snapshot's sources on a system that has the macOS tools: each fact from one tool run
// through the tool table with a 5-second limit; a tool that fails gives empty text.

#include <chrono>

#include "core/runner.h"
#include "monitor/machine_sources.h"
#include "monitor/snapshot_text.h"
#include "monitor/tool_text.h"

namespace brisklane::monitor {
namespace {

constexpr std::uint32_t tool_limit_secs = 5;
// Stands in when hw.pagesize cannot be read. vm_stat counts pages, so this value scales the memory
// figures: 1,000 pages become 16,384,000 bytes.
constexpr std::uint64_t default_page_size = 16384;

std::string tool_output(std::string program, std::vector<std::string> args)
{
    return core::run_capture_ok(core::Command{std::move(program), std::move(args)}, tool_limit_secs).value_or("");
}

std::string sysctl_value(const std::string& key)
{
    // The trim drops the newline that ends sysctl's output. parse_unsigned_field reads the whole
    // text as a number, so a trailing newline would make it give nothing.
    return std::string(trim_blanks(tool_output("sysctl", {"-n", key})));
}

std::string ioreg_class(const std::string& io_class, bool long_form)
{
    std::vector<std::string> args;
    // Without -l, ioreg prints properties just for objects of the class given to -c; with it,
    // those of the other objects shown as well.
    if (long_form)
        args.push_back("-l");
    // -w0 lifts the line width limit, so long property lines arrive uncut. -c has to stay last,
    // because the class name pushed next is its argument.
    for (const char* arg : {"-r", "-d", "2", "-w0", "-c"})
        args.emplace_back(arg);
    args.push_back(io_class);
    return tool_output("ioreg", std::move(args));
}

class ToolSources final : public MachineSources {
public:
    std::string chip() override
    {
        std::string name = sysctl_value("machdep.cpu.brand_string");
        // A key that sysctl cannot read arrives as empty text, not as an error, so emptiness
        // decides when to try the next source.
        if (name.empty())
            name = sysctl_value("hw.model");
        return name.empty() ? "Unknown" : name;
    }

    std::uint32_t cores() override { return parse_u32_field(sysctl_value("hw.ncpu")).value_or(0); }

    MemoryUsage memory() override
    {
        const auto total = parse_unsigned_field(sysctl_value("hw.memsize")).value_or(0);
        const auto page = parse_unsigned_field(sysctl_value("hw.pagesize")).value_or(default_page_size);
        return memory_from_vm_stat(tool_output("vm_stat", {}), total, page);
    }

    // Runs two tools in turn, each with its own limit, so a slow system can hold the caller for
    // about 10 seconds.
    PowerStatus power() override
    {
        const std::string pmset = tool_output("pmset", {"-g", "batt"});
        return parse_power(pmset, ioreg_class("AppleSmartBattery", true));
    }

    std::vector<ProcessInfo> processes() override
    {
        // The column order is a contract with parse_process_listing. comm stays last because a
        // name may hold blanks, which would shift the columns after it. -r sorts by CPU use, so
        // the busiest processes come first.
        return parse_process_listing(
            tool_output("ps", {"-Aceo", "pid,ppid,pcpu,rss,etime,state,comm", "-r"}));
    }

    bool lists_processes_from_usage() const override { return false; }

    std::uint64_t uptime_secs() override
    {
        const std::uint64_t boot = parse_boot_time(sysctl_value("kern.boottime"));
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::system_clock::now().time_since_epoch()).count();
        // These tests guard the unsigned subtraction below: a clock set to before the boot time
        // would otherwise wrap to a huge uptime. Boot 1700000000 and now 1700003600 give 3600.
        if (boot == 0 || now < 0 || static_cast<std::uint64_t>(now) < boot)
            return 0;
        return static_cast<std::uint64_t>(now) - boot;
    }

    std::array<double, 3> load_avg() override { return parse_sysctl_loadavg(sysctl_value("vm.loadavg")); }
    // An absent value lets a caller tell "not known from this source" from a real reading of 0.
    std::optional<int> thermal_state() override { return std::nullopt; }
    std::optional<std::uint32_t> neural_engine_cores() override { return std::nullopt; }

    std::vector<ProcessorTicks> cpu_ticks() override { return {}; }
    TickWidth tick_width() const override { return TickWidth::Bits32; }
    CpuUsage fallback_cpu() override
    {
        // top works out CPU use from the difference between samples, so it takes two (-l 2), one
        // second apart (-s 1), and the call lasts at least that long. -n 0 leaves out the process
        // rows.
        return parse_top_cpu(tool_output("top", {"-l", "2", "-n", "0", "-s", "1"}));
    }

    CounterMap interface_counters() override { return parse_interface_counters(tool_output("netstat", {"-ibn"})); }

    DiskListing disk_listing(bool with_names) override
    {
        // One ioreg run serves both parsers, so statistics and names describe the same moment.
        const std::string listing = ioreg_class("IOBlockStorageDriver", with_names);
        DiskListing disks{parse_disk_statistics(listing), {}};
        if (with_names)
            disks.names = parse_device_names(listing);
        return disks;
    }

    ProcessTable process_usage(ProcessDisk) override { return {}; }
    std::string gpu_listing() override { return ioreg_class("IOAccelerator", true); }
    std::optional<AppBundle> app_bundle(std::uint32_t) override { return std::nullopt; }
    std::optional<std::string> process_name(std::uint32_t) override { return std::nullopt; }
};

}  // namespace

std::optional<AppBundle> bundle_of_path(std::string_view executable)
{
    // The first match wins, so a helper app nested inside another bundle resolves to the outer
    // one. "/Applications/Demo.app/Contents/MacOS/Demo" gives the bundle "/Applications/Demo.app"
    // and the name "Demo".
    const auto at = executable.find(".app/");
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::string_view bundle = executable.substr(0, at + 4);
    const auto slash = bundle.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? bundle : bundle.substr(slash + 1);
    if (last.size() <= 4)
        return std::nullopt;  // a component that is only ".app"
    return AppBundle{std::string(bundle), std::string(last.substr(0, last.size() - 4))};
}

std::unique_ptr<MachineSources> make_tool_sources() { return std::make_unique<ToolSources>(); }

}  // namespace brisklane::monitor
