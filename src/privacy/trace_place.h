#pragma once  // src/privacy/trace_place.h: where a path offered as one of a browser's traces really lies

#include <filesystem>

#include "privacy/browsers.h"

namespace brisklane::privacy {

enum class TracePlace {
    Inside,   // an entry inside a browser's folders, reached without a symbolic link
    Missing,  // the entry, or a folder on the way to it, does not exist
    Outside,  // anything else: the sweep and the site-data clear never take it
};

// Where `path` lies for the browser sweep. Its text must be absolute without "." or ".."
// components and name an entry strictly below one of the sweep roots of a browser in `home`;
// then the home folder is opened (links followed: HOME itself may be a link) and every folder
// on the way down to the entry is opened from the one above it without following a link, and
// the entry itself is read without following one. A link on the way, whether the browser's
// folder, a profile, a cache folder or one inside them, makes the path Outside, however
// harmless its target: what a browser's folder lets reach through a link may be the user's
// own files. A link that is the entry itself is Inside, since a move takes the link and
// never what it points to. A folder that cannot be opened is Outside too. Blocking.
[[nodiscard]] TracePlace place_trace(const std::filesystem::path& path, const std::filesystem::path& home,
                                     BrowserLayout layout = native_browser_layout());

}  // namespace brisklane::privacy
