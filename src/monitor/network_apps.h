#pragma once  // src/monitor/network_apps.h: bytes each application moved over the network in one second

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "monitor/machine_sources.h"

namespace brisklane::monitor {

struct NetworkApp {
    std::string id;  // the bundle path, or "process:" and the process name
    std::string name;
    double down_bps = 0;
    double up_bps = 0;
};
void to_json(core::Json& out, const NetworkApp& app);

// The rows of `nettop -P -d -x -L 2 -s 1 -J bytes_in,bytes_out` after its last header (the second
// sample, which holds the bytes of the one-second interval), merged per application, busiest
// first, rows that moved nothing dropped, at most `limit`.
[[nodiscard]] std::vector<NetworkApp> rank_network_apps(std::string_view listing,
    const std::function<std::optional<AppBundle>(std::uint32_t)>& bundle_of, std::size_t limit);

// This machine's busiest applications over one second. Blocking (a little over a second where
// the tool exists); never fails: without the tool (Linux has no per-process byte counters
// outside packet capture) the list is empty.
[[nodiscard]] std::vector<NetworkApp> sample_network_apps(std::size_t limit);

}  // namespace brisklane::monitor
