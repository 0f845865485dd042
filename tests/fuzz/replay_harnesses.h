#pragma once  // tests/fuzz/replay_harnesses.h: the harnesses the replay program can run, by name

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace brisklane::fuzz {

struct Harness {
    std::string_view name;
    int (*test_one_input)(const std::uint8_t* data, std::size_t size);
};

std::span<const Harness> harnesses();

}  // namespace brisklane::fuzz
