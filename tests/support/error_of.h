#pragma once  // tests/support/error_of.h: the error text of a result, for checks that compare it

#include <expected>
#include <string>

namespace brisklane::testing_support {

// The error of a result, or "(succeeded)", so a check never reads the error of a success.
template <typename T>
[[nodiscard]] std::string error_of(const std::expected<T, std::string>& got)
{
    return got ? std::string("(succeeded)") : got.error();
}

}  // namespace brisklane::testing_support
