// Runs the named fuzz harness over files and folders of inputs, as the tests do with each corpus:
// "fuzz_replay HARNESS INPUT... [--mutate SECONDS]", every regular file below a folder, in name
// order. A fault aborts the run through the sanitizers or the harness's own checks; a folder that
// holds no input fails, so a mistyped corpus path cannot pass as an empty one, and an unknown
// harness fails with the list of known ones.
//
// "--mutate SECONDS" after the inputs then keeps the harness busy for about that long with inputs
// made from them by small random changes, so every test run also tries inputs nobody wrote down.
// The changes follow a fixed seed, and each input is written to
// "fuzz_<HARNESS>_replay.last_mutation" in the current folder before it runs: after a fault, that
// file is the input to replay and keep.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "replay_harnesses.h"

namespace {

using brisklane::fuzz::Harness;

constexpr std::size_t max_mutated_size = 1 << 20;

std::vector<std::filesystem::path> inputs_of(const std::filesystem::path& root)
{
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(root)) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    } else if (std::filesystem::is_regular_file(root)) {
        files.push_back(root);
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string read_bytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void run(const Harness& harness, const std::string& bytes)
{
    harness.test_one_input(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

const Harness* harness_named(std::string_view name)
{
    const auto all = brisklane::fuzz::harnesses();
    const auto found = std::find_if(all.begin(), all.end(), [name](const Harness& h) { return h.name == name; });
    return found == all.end() ? nullptr : &*found;
}

void print_harnesses()
{
    std::fprintf(stderr, "harnesses:");
    for (const Harness& harness : brisklane::fuzz::harnesses())
        std::fprintf(stderr, " %.*s", static_cast<int>(harness.name.size()), harness.name.data());
    std::fprintf(stderr, "\n");
}

// Small random edits of the kinds that find faults in readers: a flipped bit, a byte that has a
// meaning in many formats, a byte put in or a run taken out, a run repeated, another input's
// tail spliced on.
class Mutator {
public:
    explicit Mutator(const std::vector<std::string>& seeds) : seeds_(seeds) {}

    std::string next()
    {
        std::string bytes = seeds_[below(seeds_.size())];
        for (std::size_t edits = 1 + below(4); edits > 0; --edits)
            edit(bytes);
        if (bytes.size() > max_mutated_size)
            bytes.resize(max_mutated_size);
        return bytes;
    }

private:
    std::size_t below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

    void edit(std::string& bytes)
    {
        static constexpr std::string_view telling = std::string_view("\0\xff\x7f\"\\[]{}<>=:,;\n\r %", 20);
        const std::size_t at = below(bytes.size() + 1);
        switch (below(6)) {
        case 0:
            if (at < bytes.size())
                bytes[at] = static_cast<char>(bytes[at] ^ (1 << below(8)));
            break;
        case 1:
            if (at < bytes.size())
                bytes[at] = telling[below(telling.size())];
            break;
        case 2:
            bytes.insert(at, 1, static_cast<char>(below(256)));
            break;
        case 3:
            bytes.erase(at, 1 + below(16));
            break;
        case 4:
            bytes.insert(at, bytes.substr(below(bytes.size() + 1), 1 + below(64)));
            break;
        default: {
            const std::string& other = seeds_[below(seeds_.size())];
            bytes = bytes.substr(0, at) + other.substr(below(other.size() + 1));
        }
        }
    }

    const std::vector<std::string>& seeds_;
    std::mt19937_64 random_{0x5eed};
};

// Runs mutated inputs until `seconds` have passed; answers how many ran.
std::size_t mutate_for(const Harness& harness, const std::vector<std::string>& seeds, double seconds,
                       const std::filesystem::path& last)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    Mutator mutator(seeds);
    std::size_t ran = 0;
    while (std::chrono::steady_clock::now() < until) {
        const std::string bytes = mutator.next();
        std::ofstream(last, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        run(harness, bytes);
        ++ran;
    }
    std::filesystem::remove(last);
    return ran;
}

}  // namespace

int main(int argc, char** argv)
{
    const Harness* harness = argc > 1 ? harness_named(argv[1]) : nullptr;
    if (harness == nullptr) {
        std::fprintf(stderr, "usage: %s HARNESS INPUT... [--mutate SECONDS]\n", argv[0]);
        print_harnesses();
        return 2;
    }
    std::vector<std::string> seeds;
    double mutate_seconds = 0;
    for (int i = 2; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--mutate" && i + 1 < argc) {
            mutate_seconds = std::strtod(argv[++i], nullptr);
            continue;
        }
        const auto files = inputs_of(argv[i]);
        if (files.empty()) {
            std::fprintf(stderr, "no inputs in %s\n", argv[i]);
            return 1;
        }
        for (const auto& file : files) {
            seeds.push_back(read_bytes(file));
            run(*harness, seeds.back());
        }
    }
    if (seeds.empty())
        return 1;
    std::printf("replayed %zu inputs\n", seeds.size());
    if (mutate_seconds > 0) {
        const auto last = std::filesystem::path("fuzz_" + std::string(harness->name) + "_replay.last_mutation");
        std::printf("ran %zu changed inputs\n", mutate_for(*harness, seeds, mutate_seconds, last));
    }
    return 0;
}
