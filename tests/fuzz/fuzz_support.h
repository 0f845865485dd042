#pragma once  // tests/fuzz/fuzz_support.h: what every harness shares

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace brisklane::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// A property every input must keep; a broken one is a finding like a crash, so it aborts
// (assert would vanish from the optimised fuzz build).
inline void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "fuzz property broken: %s\n", what);
        std::abort();
    }
}

// The input cut at every NUL byte: the words of a command line, or the fields of a request.
inline std::vector<std::string> split_at_nul(std::string_view text)
{
    std::vector<std::string> words;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\0') {
            words.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    return words;
}

// The first byte picks one of `count` readers of a multi-reader target; the rest is its input.
struct Choice {
    std::size_t which = 0;
    std::string_view rest;
};

inline Choice choose(std::string_view text, std::size_t count)
{
    if (text.empty())
        return {0, text};
    return {static_cast<unsigned char>(text.front()) % count, text.substr(1)};
}

}  // namespace brisklane::fuzz
