#pragma once  // tests/support/outside_file_reader.h: a reader of other programs' files, against hostile files

#include <functional>
#include <ostream>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "support/app_bundles.h"

namespace brisklane::testing_support {

// One program part that reads a small file another program owns; `check` plants `kind` where
// that file belongs and checks how the part answers.
struct OutsideFileReader {
    const char* name;
    std::function<void(HostileFile kind)> check;
};
inline void PrintTo(const OutsideFileReader& r, std::ostream* os) { *os << r.name; }

using OutsideFileCase = std::tuple<OutsideFileReader, HostileFile>;

// Runs the case's check in a child whose time and memory are capped, so a reader that hangs or
// reads without end fails its row instead of stopping the suite. The body must be the running
// test's whole body.
void expect_reader_copes(const OutsideFileCase& c);

// Every kind of hostile file, for testing::Combine with the readers.
inline auto every_hostile_file() { return testing::Values(HostileFile::Fifo, HostileFile::DevZero, HostileFile::Oversized); }

// "<reader>_<kind>": the row's name.
[[nodiscard]] std::string outside_file_case_name(const testing::TestParamInfo<OutsideFileCase>& info);

}  // namespace brisklane::testing_support
