/*
 * Turns a path, a size and a time into a large-file record, re-sizes records by what removal would
 * free, and writes them as JSON. make_large_file derives the name, extension and age once;
 * size_by_freed_bytes later overwrites the size and passes the other fields on. The functions
 * share no state, so they depend only on their arguments and on what the disk answers.
 */
#include "storage/large_file.h"

#include <filesystem>

#include "core/text.h"
#include "core/wire_path.h"
#include "storage/freed_bytes.h"

namespace brisklane::storage {
namespace fs = std::filesystem;
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// The last element that names something ("a/." and "a/" both name "a"); empty for "/", ".."
// and the like.
std::string last_component(const std::string& path)
{
    fs::path last;
    // relative_path() leaves out the root, so "/" yields no element and `last` stays empty.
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
    out["path"] = core::wire_path(f.path);
    out["name"] = core::wire_path(f.name);
    out["size"] = f.size;
    out["extension"] = f.extension;
    out["modified"] = f.modified ? core::Json(*f.modified) : core::Json(nullptr);
    out["age_days"] = f.age_days;
    out["removable"] = true;
}

std::string large_file_extension(std::string_view name)
{
    const auto dot = name.rfind('.');
    // ".profile" has its last dot at 0 and so no extension; ".." has it at 1 and needs its own
    // test. "a.tar.GZ" gives "gz".
    if (dot == std::string_view::npos || dot == 0 || name == "..")
        return {};
    return core::ascii_lower(core::lossy_utf8(name.substr(dot + 1)));
}

std::uint64_t age_in_days(std::optional<std::int64_t> modified, std::int64_t now_unix) noexcept
{
    // Catching later times here also keeps the unsigned difference below from wrapping.
    if (!modified || *modified > now_unix)
        return 0;
    // Unsigned: a time far before 1970 must not overflow the difference.
    return (static_cast<std::uint64_t>(now_unix) - static_cast<std::uint64_t>(*modified)) / kSecondsPerDay;
}

LargeFile make_large_file(std::string path, std::uint64_t size, std::optional<std::int64_t> modified, std::int64_t now_unix)
{
    // Taken before `path` is moved into the record at the end.
    const std::string last = last_component(path);
    LargeFile file;
    file.name = last.empty() ? path : last;
    file.extension = large_file_extension(last);
    file.size = size;
    file.modified = modified;
    file.age_days = age_in_days(modified, now_unix);
    file.path = std::move(path);
    return file;
}

std::vector<LargeFile> size_by_freed_bytes(std::vector<LargeFile> rows, std::uint64_t min_bytes)
{
    std::vector<std::string> paths;
    paths.reserve(rows.size());
    for (const LargeFile& row : rows)
        paths.push_back(row.path);
    const std::vector<FreedShare> shares = freed_by_removing(paths);
    const auto freed = [&](std::size_t i) { return shares[i].bytes.value_or(rows[i].size); };
    std::vector<bool> keep(rows.size());
    // Judged by the file, not the row: two names of one 5 GB file show 5 GB and 0, and a 1 GB
    // minimum keeps both.
    for (std::size_t i = 0; i < rows.size(); ++i)
        keep[i] = freed(shares[i].file) >= min_bytes;  // a file's bytes all lie on its first row
    std::vector<LargeFile> kept;
    kept.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!keep[i])
            continue;
        rows[i].size = freed(i);
        kept.push_back(std::move(rows[i]));
    }
    return kept;
}

core::Json large_files_json(const std::vector<LargeFile>& files)
{
    core::Json out = core::Json::array();
    for (const LargeFile& file : files)
        out.push_back(file);
    return out;
}

}  // namespace brisklane::storage
