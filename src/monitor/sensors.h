#pragma once  // src/monitor/sensors.h: processor and GPU temperatures and fan speeds

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "platform/sysfs_power.h"

namespace brisklane::monitor {

struct SensorReadings {
    std::optional<double> cpu_temp_c;
    std::optional<double> gpu_temp_c;
    std::vector<std::uint32_t> fans_rpm;  // at most 4, in fan order
    std::optional<std::uint8_t> fan_count;  // as the hardware reports it; 0 on a fan-less model
};
void to_json(core::Json& out, const SensorReadings& readings);

// The 80-byte record the System Management Controller's driver takes and answers, in the
// machine's (little-endian) byte order.
struct SmcRequest {
    std::uint32_t key = 0;
    std::array<std::uint8_t, 24> reserved{};
    std::uint32_t data_size = 0;
    std::uint32_t data_type = 0;
    std::uint8_t attributes = 0;
    std::array<std::uint8_t, 3> padding1{};
    std::uint8_t result = 0;
    std::uint8_t status = 0;
    std::uint8_t command = 0;  // 9: the key's info, 5: its bytes
    std::uint8_t padding2 = 0;
    std::uint32_t data32 = 0;
    std::array<std::uint8_t, 32> bytes{};
};
static_assert(sizeof(SmcRequest) == 80);
static_assert(offsetof(SmcRequest, data_size) == 28 && offsetof(SmcRequest, data_type) == 32);
static_assert(offsetof(SmcRequest, result) == 40 && offsetof(SmcRequest, command) == 42);
static_assert(offsetof(SmcRequest, bytes) == 48);

// Four key characters as one number, the first character most significant ("TC0P" is 0x54433050).
[[nodiscard]] std::uint32_t fold_key(std::string_view key);

// "sp78" (2 bytes, signed big-endian / 256), "fpe2" (2 bytes, unsigned big-endian / 4), "flt "
// (4 bytes, little-endian float); anything else, or another size, gives nothing.
[[nodiscard]] std::optional<double> decode_smc_value(std::string_view type, std::span<const std::uint8_t> bytes);

// One key's data type and bytes, as the controller answers them.
struct SmcValue {
    std::string type;
    std::vector<std::uint8_t> bytes;  // at most 32
};

// An open connection to the controller.
class SmcConnection {
public:
    virtual ~SmcConnection() = default;
    [[nodiscard]] virtual std::optional<SmcValue> read_key(std::string_view key) = 0;
};

// One temperature service of the system's event service: its product name and reading.
struct HidReading {
    std::string product;
    double celsius = 0;
};

// Where the readings come from on a system with those services.
class SensorServices {
public:
    virtual ~SensorServices() = default;
    [[nodiscard]] virtual std::unique_ptr<SmcConnection> open_smc() = 0;  // null: not usable
    [[nodiscard]] virtual std::optional<std::vector<HidReading>> hid_temperatures() = 0;  // nothing: no service
    [[nodiscard]] virtual bool is_fanless_model() = 0;
};

// The `hw.model` identifiers of the Macs that have no fans.
inline constexpr std::array<std::string_view, 9> FANLESS_MODELS = {"MacBookAir10,1", "Mac14,2", "Mac17,3", "Mac17,4",
                                                                  "Mac14,15", "Mac15,12", "Mac15,13", "Mac16,12",
                                                                  "Mac16,13"};

// Whether the output of `sysctl -n hw.model`, trimmed of white space, is one of FANLESS_MODELS.
[[nodiscard]] bool is_fanless_model_output(std::string_view sysctl_output);

// Whether this machine is a fan-less model, found once: the first get() runs `sysctl -n
// hw.model` (tool table, 1-second limit), callers that come meanwhile wait for that one run,
// and later calls answer from memory. False when the tool gives nothing, as on Linux.
class FanlessModelAnswer {
public:
    [[nodiscard]] bool get();

private:
    std::once_flag once_;
    bool fanless_ = false;
};

// The answer of this process, shared by every reader of the sensors. Blocks at the first call.
[[nodiscard]] bool is_fanless_model();

// The readings from the event service first, the controller as fallback and for the fans.
// Never fails: what cannot be read stays null or empty.
[[nodiscard]] SensorReadings read_sensors(SensorServices& services);

// The readings from the kernel's hardware monitors: the processor drivers' (coretemp,
// k10temp, zenpower, cpu_thermal) hottest sensor, the GPU drivers' (amdgpu, radeon, nouveau,
// i915, xe) hottest, every fan. Without fan inputs the count is 0 on a fan-less model and
// otherwise unknown, not 0: the drivers may simply not report the fans.
[[nodiscard]] SensorReadings readings_from_hwmon(const std::vector<platform::HwmonChip>& chips, bool fanless_model);

// This machine's readings: the hardware monitors under `sys_root` on Linux, with
// is_fanless_model() for a machine without fan inputs.
[[nodiscard]] SensorReadings read_system_sensors(const std::filesystem::path& sys_root = "/sys");

}  // namespace brisklane::monitor
