#include "storage/large_file.h"

#include <filesystem>

#include "core/text.h"

namespace brisklane::storage {
namespace fs = std::filesystem;
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// The last element that names something ("a/." and "a/" both name "a"); empty for "/", ".."
// and the like.
std::string last_component(const std::string& path)
{
    fs::path last;
    for (const fs::path& element : fs::path(path).relative_path())
        if (!element.empty() && element != ".")
            last = element;
    if (last == "..")
        return {};
    return last.native();
}

}  // namespace

void to_json(core::Json& out, const LargeFile& f)
{
    out = core::Json::object();
    out["path"] = core::lossy_utf8(f.path);
    out["name"] = f.name;
    out["size"] = f.size;
    out["extension"] = f.extension;
    out["modified"] = f.modified ? core::Json(*f.modified) : core::Json(nullptr);
    out["age_days"] = f.age_days;
    out["removable"] = core::is_valid_utf8(f.path);
}

std::string large_file_extension(std::string_view name)
{
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..")
        return {};
    return core::ascii_lower(core::lossy_utf8(name.substr(dot + 1)));
}

std::uint64_t age_in_days(std::optional<std::int64_t> modified, std::int64_t now_unix) noexcept
{
    if (!modified || *modified > now_unix)
        return 0;
    // Unsigned: a time far before 1970 must not overflow the difference.
    return (static_cast<std::uint64_t>(now_unix) - static_cast<std::uint64_t>(*modified)) / kSecondsPerDay;
}

LargeFile make_large_file(std::string path, std::uint64_t size, std::optional<std::int64_t> modified, std::int64_t now_unix)
{
    const std::string last = last_component(path);
    LargeFile file;
    file.name = last.empty() ? core::lossy_utf8(path) : core::lossy_utf8(last);
    file.extension = large_file_extension(last);
    file.size = size;
    file.modified = modified;
    file.age_days = age_in_days(modified, now_unix);
    file.path = std::move(path);
    return file;
}

core::Json large_files_json(const std::vector<LargeFile>& files)
{
    core::Json out = core::Json::array();
    for (const LargeFile& file : files)
        out.push_back(file);
    return out;
}

}  // namespace brisklane::storage
