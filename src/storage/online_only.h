#pragma once  // src/storage/online_only.h: whether an item's content lives only with a cloud service

#include <functional>
#include <string_view>

#include "storage/walker.h"

namespace brisklane::storage {

// Whether a file or folder is online-only: its content is not on this machine. File-provider
// systems mark such items with a "dataless" flag in their status; Linux has no such flag and no
// service there leaves placeholders without blocks, so the production test says no for every
// item: a file whose length has no allocated blocks is a sparse local file (a pre-allocated
// download, a virtual machine's disk), measured and listed like any other. Tests pass a test of
// their own. Called with the item's path (bytes) and status.
using DatalessTest = std::function<bool(std::string_view path, const walker::Status& status)>;

// The test of this platform: never dataless. Pure.
[[nodiscard]] DatalessTest platform_dataless_test();

}  // namespace brisklane::storage
