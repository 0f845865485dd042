#include "support/outside_file_reader.h"

#include <cstdint>

#include "support/child_test.h"

namespace brisklane::testing_support {
namespace {

// Far above what the child needs to start and read a few files, even on a loaded machine.
constexpr std::uint32_t kChildLimitSecs = 60;
// The child's whole resident memory: the test process itself and every file read here fit well
// inside it, an endless read does not.
constexpr std::uint32_t kChildMemoryMib = 768;

}  // namespace

void expect_reader_copes(const OutsideFileCase& c)
{
    const auto& [reader, kind] = c;
    expect_in_memory_capped_child([&] { reader.check(kind); }, kChildMemoryMib, kChildLimitSecs);
}

std::string outside_file_case_name(const testing::TestParamInfo<OutsideFileCase>& info)
{
    return std::string(std::get<0>(info.param).name) + "_" + hostile_file_name(std::get<1>(info.param));
}

}  // namespace brisklane::testing_support
