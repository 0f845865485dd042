#pragma once  // src/junk/path_shapes.h: lexical shape tests of removable paths, on the path as written and as it lies

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisklane::junk {

using Components = std::vector<std::string>;

// The names of a path text, separators and "." dropped ("/a//./b/" gives a, b), as owned texts.
[[nodiscard]] Components path_components(std::string_view text);

// The components of `path` below `prefix`, compared exactly; nothing when it does not lie
// strictly below it.
[[nodiscard]] std::optional<Components> components_below(const Components& path, const Components& prefix);

// `base` followed by the components of `relative`.
[[nodiscard]] Components joined_components(const Components& base, std::string_view relative);

// The HOME a path sent for removal is judged against: nothing when HOME is unset, or when the
// path is not absolute or holds a ".." component (such a path is never judged).
[[nodiscard]] std::optional<std::string> home_for_shape_test(std::string_view path);

// A shape test: the components of a path and of the home folder it must lie in.
using PathShape = std::function<bool(const Components& path, const Components& home)>;

// Whether `shape` holds for the absolute `path` below `home` both as written and as it really
// lies: its parent folder with every link followed, its own name unchanged, below the home
// folder with its links followed. A linked folder on the way (Attachments pointing into
// Documents) thus cannot carry a removal outside the place the shape names. False when either
// cannot be resolved. Blocking (resolves the parent and the home folder).
[[nodiscard]] bool holds_as_written_and_resolved(std::string_view path, std::string_view home, const PathShape& shape);

}  // namespace brisklane::junk
