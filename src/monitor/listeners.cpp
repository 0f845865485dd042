/*
 * Lists the listening TCP sockets and names the project behind those that belong to development
 * servers. read_local_listeners() runs lsof for output with one field per line, led by a letter.
 * first_pass() picks out the listening sockets and the ports with established connections, and
 * listener_records() builds the records. When a home folder is given, a second lsof run finds the
 * servers' working folders, and project_name() climbs from each towards home. A run without output
 * leaves the list empty or the projects unset.
 */
#include "monitor/listeners.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

#include "core/runner.h"
#include "core/text.h"
#include "monitor/tool_text.h"

namespace brisklane::monitor {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t listing_limit_secs = 5;
constexpr std::uint32_t folders_limit_secs = 4;
constexpr std::size_t max_dev_servers = 64;
constexpr std::array<std::string_view, 8> dev_server_names = {"go", "php", "bun", "node", "deno", "ruby", "vite", "java"};
constexpr std::array<const char*, 6> project_markers = {".git", "package.json", "Cargo.toml", "pyproject.toml", "go.mod",
                                                        "Gemfile"};

std::optional<std::uint16_t> parse_port(std::string_view text)
{
    const auto value = parse_unsigned_field(text);
    // Checked before the cast, which would turn 65536 into port 0.
    if (!value || *value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

// The first pass: the "p" and "c" lines and one "n" line per listening socket, in order, and
// the (pid, local port) of every established connection.
struct FirstPass {
    // These are views, so the listing's text must outlive them.
    std::vector<std::string_view> filtered;  // whole lines, field letter first
    std::set<std::pair<std::uint32_t, std::uint16_t>> established;
};

FirstPass first_pass(std::string_view output)
{
    FirstPass pass;
    std::optional<std::uint32_t> pid;
    std::optional<std::string_view> socket;
    for (auto line : core::split_lines(output)) {
        if (line.empty())
            continue;
        const std::string_view rest = line.substr(1);
        switch (line.front()) {
        case 'p':
            pid = parse_u32_field(rest);
            socket.reset();
            pass.filtered.push_back(line);
            break;
        case 'c': pass.filtered.push_back(line); break;
        // A new descriptor forgets the last socket name, so a state line cannot be paired with
        // another descriptor's address.
        case 'f': socket.reset(); break;
        case 'n': socket = line; break;
        case 'T':
            // The name is held back until a state line tells whether the socket is listening or
            // connected; a name without one is dropped.
            if (line == "TST=LISTEN" && socket) {
                pass.filtered.push_back(*socket);
            } else if (line == "TST=ESTABLISHED" && socket && pid) {
                const std::string_view local = socket->substr(1, socket->substr(1).find("->"));
                const std::size_t colon = local.rfind(':');
                if (colon != std::string_view::npos)
                    if (auto port = parse_port(local.substr(colon + 1)))
                        pass.established.insert({*pid, *port});
            }
            break;
        default: break;
        }
    }
    return pass;
}

std::string strip_brackets(std::string_view address)
{
    // "[::1]" becomes "::1", the form inet_pton accepts.
    while (!address.empty() && (address.front() == '[' || address.front() == ']'))
        address.remove_prefix(1);
    while (!address.empty() && (address.back() == '[' || address.back() == ']'))
        address.remove_suffix(1);
    return std::string(address);
}

std::vector<LocalListener> listener_records(const std::vector<std::string_view>& filtered)
{
    std::vector<LocalListener> records;
    std::optional<std::uint32_t> pid;
    std::string name;
    for (auto line : filtered) {
        const std::string_view rest = line.substr(1);
        if (line.front() == 'p') {
            // A pid that does not parse leaves this empty, and the sockets below it are skipped
            // until the next "p" line.
            pid = parse_u32_field(rest);
            name.clear();
        } else if (line.front() == 'c') {
            name = std::string(rest);
        } else if (pid) {
            // The last colon is the one before the port, as IPv6 addresses contain colons:
            // "[::1]:3000" splits into "[::1]" and 3000.
            const std::size_t colon = rest.rfind(':');
            if (colon == std::string_view::npos)
                continue;
            const auto port = parse_port(rest.substr(colon + 1));
            if (!port)
                continue;
            std::string address = strip_brackets(rest.substr(0, colon));
            const bool local = is_loopback_address(address);
            records.push_back({*pid, name, std::move(address), *port, local, std::nullopt, false});
        }
    }
    return records;
}

// The folder's components; a trailing separator adds none.
std::vector<fs::path> components(const fs::path& path)
{
    std::vector<fs::path> parts;
    for (const auto& part : path)
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

// Whether `path` lies strictly inside `home`, compared component by component.
bool strictly_inside(const fs::path& path, const std::vector<fs::path>& home)
{
    const auto parts = components(path);
    // The size test comes first because std::equal reads as many parts as `home` has. Whole
    // components are compared, so /home/ab is not inside /home/a, and neither is /home/a itself.
    return parts.size() > home.size() && std::equal(home.begin(), home.end(), parts.begin());
}

bool has_marker(const fs::path& folder)
{
    return std::ranges::any_of(project_markers, [&](const char* marker) {
        // With an error code, a folder that cannot be examined counts as having no marker instead
        // of throwing.
        std::error_code ec;
        return fs::exists(folder / marker, ec);
    });
}

std::vector<std::uint32_t> dev_server_pids(const std::vector<LocalListener>& records)
{
    std::vector<std::uint32_t> pids;
    for (const auto& record : records)
        if (is_dev_server_name(record.name))
            pids.push_back(record.pid);
    // unique() removes only neighbours, so the sort must come first; it also means that the lowest
    // pids are kept when the limit cuts the list.
    std::ranges::sort(pids);
    pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
    if (pids.size() > max_dev_servers)
        pids.resize(max_dev_servers);
    return pids;
}

void assign_projects(std::vector<LocalListener>& records, const fs::path& home)
{
    const auto pids = dev_server_pids(records);
    if (pids.empty())
        return;
    std::string joined;
    // Appended piece by piece: g++ 12 warns of an unbounded memcpy in `separator + std::string`, a false positive.
    for (auto pid : pids) {
        if (!joined.empty())
            joined += ',';
        joined += std::to_string(pid);
    }
    // "-a" requires the pid and the descriptor condition together. lsof otherwise joins them with
    // "or" and would list the working folders of other processes too.
    auto output = core::run_capture("lsof", {"-nP", "-a", "-p", joined, "-d", "cwd", "-Fpn"}, folders_limit_secs);
    if (!output)
        return;
    std::map<std::uint32_t, std::string> projects;
    for (const auto& [pid, folder] : parse_working_folders(*output))
        if (auto project = project_name(folder, home))
            projects[pid] = std::move(*project);
    for (auto& record : records)
        if (auto it = projects.find(record.pid); it != projects.end())
            record.project = it->second;
}

}  // namespace

void to_json(core::Json& out, const LocalListener& v)
{
    out = {{"pid", v.pid}, {"name", v.name}, {"address", v.address}, {"port", v.port}, {"local_only", v.local_only},
        {"project", v.project ? core::Json(*v.project) : core::Json()},
        {"has_established_clients", v.has_established_clients}};
}

bool is_dev_server_name(std::string_view name)
{
    const std::string lowered = core::ascii_lower(name);
    // Short names must match in full, as "go" taken as a prefix would also accept "gopher". The
    // prefixes cover names with a suffix, such as "python3.12".
    return std::ranges::find(dev_server_names, lowered) != dev_server_names.end() || lowered.starts_with("python")
        || lowered.starts_with("next-server");
}

bool is_loopback_address(std::string_view address)
{
    const std::string text(address);
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    // For IPv6 only ::1 matches. A wildcard "*" parses as neither family and so is not loopback.
    return inet_pton(AF_INET6, text.c_str(), &v6) == 1 && std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
}

std::vector<LocalListener> parse_listener_listing(std::string_view lsof_output)
{
    const FirstPass pass = first_pass(lsof_output);
    auto records = listener_records(pass.filtered);
    // Besides fixing the order of the result, this brings duplicates together for unique().
    std::ranges::sort(records, [](const LocalListener& a, const LocalListener& b) {
        return std::tie(a.port, a.pid, a.address) < std::tie(b.port, b.pid, b.address);
    });
    records.erase(std::unique(records.begin(), records.end()), records.end());
    // Matched by pid and port without the address, so a client on one address marks each record
    // that process has on the port.
    for (auto& record : records)
        record.has_established_clients = pass.established.contains({record.pid, record.port});
    return records;
}

std::map<std::uint32_t, fs::path> parse_working_folders(std::string_view lsof_output)
{
    std::map<std::uint32_t, fs::path> folders;
    std::optional<std::uint32_t> pid;
    for (auto line : core::split_lines(lsof_output)) {
        if (line.starts_with('p'))
            pid = parse_u32_field(line.substr(1));
        else if (line.starts_with('n') && pid)
            folders[*pid] = fs::path(std::string(line.substr(1)));
    }
    return folders;
}

std::optional<std::string> project_name(const fs::path& cwd, const fs::path& home)
{
    const auto home_parts = components(home);
    if (!strictly_inside(cwd, home_parts))
        return std::nullopt;
    fs::path project = cwd;
    // The nearest folder with a marker wins, and home itself is not examined. With home /home/u
    // and cwd /home/u/shop/api, a package.json in shop gives "shop"; with no marker the name is
    // "api".
    for (fs::path folder = cwd; strictly_inside(folder, home_parts); folder = folder.parent_path()) {
        if (has_marker(folder)) {
            project = folder;
            break;
        }
    }
    const auto parts = components(project);
    const std::string name = parts.empty() ? std::string() : parts.back().string();
    if (name.empty() || name == "." || name == ".." || name == "/" || !core::is_valid_utf8(name))
        return std::nullopt;
    return name;
}

std::vector<LocalListener> read_local_listeners(const std::optional<fs::path>& home)
{
    // "-nP" keeps addresses and ports numeric, as the parsers need. "+c 0" lifts lsof's limit on
    // the length of command names, which could cut "next-server" short.
    auto output = core::run_capture("lsof", {"-nP", "+c", "0", "-iTCP", "-sTCP:LISTEN,ESTABLISHED", "-FpcnT"},
        listing_limit_secs);
    auto records = parse_listener_listing(output.value_or(""));
    if (home)
        assign_projects(records, *home);
    return records;
}

}  // namespace brisklane::monitor
