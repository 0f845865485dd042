/*
 * Checks how raw sensor values become fan and temperature readings on two paths: an event service
 * backed by a controller, and the hardware monitor chips of the kernel. On the first path
 * read_sensors runs against FakeServices, whose controller is a map that logs the keys asked for,
 * so a test can assert what was not read as well as the result. The second path takes plain data
 * and a fan-less flag. The last tests cover how that flag is found: exact matching of the model
 * identifier, then one sysctl run shared between threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "monitor/sensors.h"
#include "support/fake_tools.h"

namespace brisklane::monitor {
namespace {

// The two fixed-point forms put the high byte first. sp78 is signed with 8 fraction bits: 0x2D80
// is 11648, and 11648 / 256 = 45.5, while 0xFF00 is -256 and gives -1. fpe2 is unsigned with 2
// fraction bits: 0x1F40 is 8000, and 8000 / 4 = 2000.
TEST(SmcValues, KeysFoldAndValuesDecode)
{
    EXPECT_EQ(fold_key("TC0P"), 0x54433050u);
    const std::uint8_t sp78[] = {0x2D, 0x80};
    const std::uint8_t fpe2[] = {0x1F, 0x40};
    const std::uint8_t negative[] = {0xFF, 0x00};
    const std::uint8_t flt[] = {0x00, 0x00, 0x48, 0x42};  // 50.0f, little-endian
    EXPECT_EQ(decode_smc_value("sp78", sp78), 45.5);
    EXPECT_EQ(decode_smc_value("sp78", negative), -1.0);
    EXPECT_EQ(decode_smc_value("fpe2", fpe2), 2000.0);
    EXPECT_EQ(decode_smc_value("flt ", flt), 50.0);
    EXPECT_FALSE(decode_smc_value("flt ", sp78)) << "a size that does not fit the type";
    EXPECT_FALSE(decode_smc_value("ui8 ", sp78));
}

class FakeSmc final : public SmcConnection {
public:
    std::map<std::string, SmcValue> keys;
    std::vector<std::string> read;
    std::optional<SmcValue> read_key(std::string_view key) override
    {
        // Logged before the lookup, so a key that is absent from the map still counts as asked
        // for.
        read.emplace_back(key);
        const auto found = keys.find(std::string(key));
        if (found == keys.end())
            return std::nullopt;
        return found->second;
    }
};

class FakeServices final : public SensorServices {
public:
    std::shared_ptr<FakeSmc> smc = std::make_shared<FakeSmc>();
    std::optional<std::vector<HidReading>> hid;
    bool fanless = false;
    // The caller owns the connection and may destroy it, while the test still needs the log
    // afterwards. The wrapper holds only a share of smc and forwards to it, so the fake outlives
    // the connection and a second read_sensors call finds the same keys.
    std::unique_ptr<SmcConnection> open_smc() override
    {
        struct Borrowed final : SmcConnection {
            std::shared_ptr<FakeSmc> inner;
            std::optional<SmcValue> read_key(std::string_view key) override { return inner->read_key(key); }
        };
        auto borrowed = std::make_unique<Borrowed>();
        borrowed->inner = smc;
        return borrowed;
    }
    std::optional<std::vector<HidReading>> hid_temperatures() override { return hid; }
    bool is_fanless_model() override { return fanless; }
};

// Reverses the sp78 decoding: 60 becomes 15360 = 0x3C00. The input must lie from -128 to below
// 128, because converting a larger product to 16 bits is undefined; fractions finer than 1/256 are
// cut off.
SmcValue sp78(double celsius)
{
    const auto raw = static_cast<std::int16_t>(celsius * 256);
    return {"sp78", {static_cast<std::uint8_t>(raw >> 8), static_cast<std::uint8_t>(raw & 0xFF)}};
}

// Stores quarter turns in 16 unsigned bits: 1499.5 becomes 5998 = 0x176E. Valid from 0 to below
// 16384.
SmcValue fpe2(double rpm)
{
    const auto raw = static_cast<std::uint16_t>(rpm * 4);
    return {"fpe2", {static_cast<std::uint8_t>(raw >> 8), static_cast<std::uint8_t>(raw & 0xFF)}};
}

TEST(Sensors, EventServiceFirstControllerForTheFans)
{
    FakeServices services;
    // The higher of the pACC and eACC sensors gives the processor figure; neither 130.0 nor the
    // hotter NAND sensor may win.
    services.hid = std::vector<HidReading>{{"pACC MTR Temp Sensor0", 45.2}, {"eACC MTR Temp Sensor3", 51.7},
        {"PMU tdie1", 130.0}, {"GPU MTR Temp Sensor1", 40.0}, {"NAND CH0 temp", 90.0}};
    // The count of six is reported as it stands, but fan 4 is not asked for its speed. F3Ac has no
    // entry and F2Ac is negative, so two speeds remain, with 1499.5 rounded to 1500.
    services.smc->keys["FNum"] = {"ui8 ", {6}};
    services.smc->keys["F0Ac"] = fpe2(1499.5);
    services.smc->keys["F1Ac"] = {"fpe2", {0x1F, 0x40}};
    services.smc->keys["F2Ac"] = {"flt ", {0x00, 0x00, 0x80, 0xBF}};  // -1.0: left out
    const auto readings = read_sensors(services);
    EXPECT_EQ(readings.cpu_temp_c, 51.7);
    EXPECT_EQ(readings.gpu_temp_c, 40.0);
    EXPECT_EQ(readings.fan_count, 6);
    EXPECT_EQ(readings.fans_rpm, (std::vector<std::uint32_t>{1500, 2000}));
    EXPECT_EQ(std::count(services.smc->read.begin(), services.smc->read.end(), "F4Ac"), 0) << "at most four fans";
    EXPECT_EQ(std::count(services.smc->read.begin(), services.smc->read.end(), "TC0P"), 0);
}

TEST(Sensors, ControllerFallbackForTemperatures)
{
    FakeServices services;
    services.smc->keys["TC0D"] = {"sp78", {0x2D, 0x80}};
    services.smc->keys["TC0E"] = sp78(60);
    // The GPU takes the highest value and not the first, so this 0 must not end the search before
    // 38 and 41 are seen.
    services.smc->keys["TG0D"] = sp78(0);
    services.smc->keys["Tg05"] = sp78(38);
    services.smc->keys["Tg0T"] = sp78(41);
    const auto readings = read_sensors(services);
    EXPECT_EQ(readings.cpu_temp_c, 45.5);
    EXPECT_EQ(std::count(services.smc->read.begin(), services.smc->read.end(), "TC0E"), 0)
        << "no processor key after the first that qualifies";
    EXPECT_EQ(readings.gpu_temp_c, 41.0);

    FakeServices zeros;
    for (const char* key : {"TG0D", "TG1D", "Tg05", "Tg0D", "Tg0L", "Tg0T"})
        zeros.smc->keys[key] = sp78(0);
    EXPECT_EQ(read_sensors(zeros).gpu_temp_c, 0.0) << "a GPU reading of exactly 0 counts";
    EXPECT_FALSE(read_sensors(zeros).cpu_temp_c);
}

// With no keys set the controller gives no fan count, so the model decides between 0 and unknown.
TEST(Sensors, FanlessModelsReportZeroFansOthersUnknown)
{
    FakeServices fanless;
    fanless.fanless = true;
    EXPECT_EQ(read_sensors(fanless).fan_count, 0);
    EXPECT_TRUE(read_sensors(fanless).fans_rpm.empty());
    FakeServices other;
    EXPECT_FALSE(read_sensors(other).fan_count);
    EXPECT_EQ(core::Json(read_sensors(other)).dump(),
        R"({"cpu_temp_c":null,"gpu_temp_c":null,"fans_rpm":[],"fan_count":null})");
}

TEST(Sensors, HardwareMonitorsOfTheKernel)
{
    const std::vector<platform::HwmonChip> chips = {
        {"acpitz", {{"", 99.0}}, {}},
        {"coretemp", {{"Package id 0", 52.0}, {"Core 0", 49.0}, {"Core 1", 131.0}}, {}},
        {"amdgpu", {{"edge", 44.0}}, {1800}},
        {"thinkpad", {}, {2100, 0, 1500, 900, 700}},
    };
    // One amdgpu input and five thinkpad inputs make the count of 6, while the list of speeds
    // stops at four, in chip order. The 0 of a stopped fan keeps its place in the list.
    const auto readings = readings_from_hwmon(chips, false);
    EXPECT_EQ(readings.cpu_temp_c, 52.0) << "only processor drivers, implausible values left out";
    EXPECT_EQ(readings.gpu_temp_c, 44.0);
    EXPECT_EQ(readings.fans_rpm, (std::vector<std::uint32_t>{1800, 2100, 0, 1500}));
    EXPECT_EQ(readings.fan_count, 6);
    EXPECT_FALSE(readings_from_hwmon({}, false).fan_count) << "no fan inputs: unknown, not fan-less";
    EXPECT_EQ(readings_from_hwmon({}, true).fan_count, 0) << "no fan inputs on a fan-less model";
    EXPECT_EQ(readings_from_hwmon(chips, true).fan_count, 6) << "fans the drivers report win over the model list";
}

struct ModelCase {
    const char* name;
    const char* output;
    bool fanless;
};
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }
class FanlessModels : public testing::TestWithParam<ModelCase> {};

// The text must equal a listed identifier once surrounding blanks are gone: Mac14,2 is listed, yet
// Mac14,2x and Mac14,1 do not match, and case matters.
TEST_P(FanlessModels, AreTheListedIdentifiersOnly)
{
    EXPECT_EQ(is_fanless_model_output(GetParam().output), GetParam().fanless);
}

INSTANTIATE_TEST_SUITE_P(Outputs, FanlessModels, testing::Values(
    ModelCase{"first_air", "MacBookAir10,1\n", true},
    ModelCase{"last_listed", "Mac16,13", true},
    ModelCase{"blanks_around", "  Mac15,12 \n", true},
    ModelCase{"air_with_fans_of_another_year", "Mac14,7\n", false},
    ModelCase{"prefix_of_a_listed_one", "Mac14,1\n", false},
    ModelCase{"listed_one_with_more", "Mac14,2x\n", false},
    ModelCase{"other_case", "macbookair10,1", false},
    ModelCase{"nothing", "", false}),
    [](const testing::TestParamInfo<ModelCase>& info) { return info.param.name; });

TEST(FanlessModelAnswers, SysctlRunsOnceForEveryCaller)
{
    testing_support::FakeTools tools;
    tools.install("sysctl", {.stdout_text = "Mac14,2\n"});
    FanlessModelAnswer answer;
    std::vector<std::thread> callers;
    std::atomic<int> fanless{0};
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&] { fanless += answer.get() ? 1 : 0; });
    // The lambdas hold references to answer and fanless, so the threads have to end before the
    // total is read and before those locals go away.
    for (auto& caller : callers)
        caller.join();
    EXPECT_EQ(fanless, 4);
    EXPECT_TRUE(answer.get());
    ASSERT_EQ(tools.calls("sysctl").size(), 1u);
    EXPECT_EQ(tools.calls("sysctl")[0].argv, (std::vector<std::string>{"-n", "hw.model"}));

    // A new object is needed here, since the first one keeps its answer and would not notice that
    // the tool is gone.
    tools.remove("sysctl");
    FanlessModelAnswer without_tool;
    EXPECT_FALSE(without_tool.get()) << "no tool, as on Linux: not fan-less";
}

}  // namespace
}  // namespace brisklane::monitor
