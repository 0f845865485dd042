/*
 * Finds byte-identical originals in a Photos library and puts chosen assets into an album through
 * osascript. A scan picks a library, clears old private copies, opens a clone of the database (or
 * the original as immutable), checks the columns it needs and reads the asset rows. The connection
 * and the clone are dropped before the slow part, in which files of equal size are hashed and
 * grouped. Conditions such as no library or an unknown layout come back as a report with supported
 * set to false, while failures to open or read come back as error text. The album hand-off shares
 * no state with a scan: it filters identifiers, runs the script and parses its one-line answer.
 */
#include "media/photos_duplicates.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <linux/fs.h>
#include <map>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <sqlite3.h>

#include "core/private_folder.h"
#include "core/runner.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "media/image_decoders.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace brisklane::media {

void to_json(nlohmann::ordered_json& out, const PhotosAsset& a)
{
    out = {{"uuid", a.uuid}, {"path", a.path}, {"filename", a.filename}, {"size", a.size}};
}

void to_json(nlohmann::ordered_json& out, const PhotosDuplicateGroup& g)
{
    // Starting from an empty object drops whatever out held; ordered_json then keeps the keys in
    // the order they are assigned below.
    out = nlohmann::ordered_json::object();
    out["hash"] = g.hash;
    out["size"] = g.size;
    out["reclaimable"] = g.reclaimable;
    out["assets"] = g.assets;
}

void to_json(nlohmann::ordered_json& out, const PhotosDuplicatesReport& r)
{
    out = nlohmann::ordered_json::object();
    out["supported"] = r.supported;
    // An absent text becomes JSON null, so the message and reason keys are present in supported
    // reports too.
    out["message"] = r.message ? nlohmann::ordered_json(*r.message) : nlohmann::ordered_json();
    out["reason"] = r.reason ? nlohmann::ordered_json(*r.reason) : nlohmann::ordered_json();
    out["groups"] = r.groups;
    out["total_reclaimable"] = r.total_reclaimable;
}

void to_json(nlohmann::ordered_json& out, const PhotosHandoffResult& r)
{
    out = {{"album", r.album}, {"added", r.added}, {"skipped", r.skipped}};
}

namespace {

// Shared by the code that creates private copies and the code that removes stale ones. If the two
// used different prefixes, abandoned copies would never be found.
constexpr const char* copy_prefix = "brisklane-photos-";

// The parameters come as reason, message, but the aggregate is filled by position as message,
// reason. Both fields have the same type, so a swap here would still compile.
PhotosDuplicatesReport unsupported(std::string reason, std::string message)
{
    return {false, std::move(message), std::move(reason), {}, 0};
}

bool is_library_name(const std::string& name) { return lowercase_extension(name) == "photoslibrary"; }

// Size and modification time stand in for a file's content when checking whether it changed while
// being cloned. The defaulted comparison needs all three fields to match, so a rewrite to the same
// size still shows through its nanoseconds.
struct Fingerprint {
    std::int64_t size;
    std::int64_t seconds;
    std::int64_t nanoseconds;
    bool operator==(const Fingerprint&) const = default;
};

// Follows links, and gives nothing for any stat failure. Callers use that empty result to mean "no
// such file", for instance for a database that has no log.
std::optional<Fingerprint> file_fingerprint(const std::filesystem::path& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return Fingerprint{st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// A copy-on-write clone; file systems without clones (ext4, tmpfs) refuse, and there is no
// byte-by-byte copy to fall back on.
bool clone_file(const std::filesystem::path& source, const std::filesystem::path& destination)
{
    const platform::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in)
        return false;
    // O_EXCL refuses a name that already exists, so the unlink after a failed clone can only
    // remove the file created here. Mode 0600 keeps the clone readable by its owner alone.
    const platform::UniqueFd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out)
        return false;
    if (::ioctl(out.get(), FICLONE, in.get()) == 0)
        return true;
    ::unlink(destination.c_str());
    return false;
}

std::expected<core::sqlite::Database, std::string> open_with(const std::string& name, int flags)
{
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
    // The handle gets its owner before the result is checked, because SQLite usually hands one
    // back even when opening fails and it must still be closed. The error text is read from that
    // handle; raw is null only when SQLite could not allocate it, and then the text comes from the
    // code.
    core::sqlite::Database db(raw);
    if (rc != SQLITE_OK)
        return std::unexpected(std::string(raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
    return db;
}

// Whether the connection reads its table list: a clone that is not a database fails here.
bool reads_tables(sqlite3* db)
{
    // SQLite opens files lazily, so a successful open says little about the content; this query
    // forces the first real read. A count gives one row even for a database with no tables, so an
    // empty schema still passes.
    const auto stmt = core::sqlite::prepare(db, "SELECT count(*) FROM sqlite_master");
    if (!stmt)
        return false;
    const auto step = core::sqlite::step(stmt->get());
    return step && *step == core::sqlite::Step::Row;
}

// A clone of the database and its log made while neither changed; none after three tries or
// when the folder or the clones cannot be made.
std::optional<core::sqlite::Database> open_private_copy(const std::filesystem::path& database, const std::filesystem::path& temp_dir,
                                                        std::optional<core::PrivateFolder>& copy)
{
    const std::filesystem::path log = database.string() + "-wal";
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto before = file_fingerprint(database);
        if (!before)
            return std::nullopt;
        const auto log_before = file_fingerprint(log);
        // The folder lives in the caller's variable because its files must outlast the returned
        // connection. On a retry, emplace destroys the previous folder object before making the
        // new one.
        copy.emplace(temp_dir, copy_prefix);
        if (copy->path().empty())
            return std::nullopt;
        // SQLite looks for the log under the database's name plus "-wal", so the two clones must
        // keep these matching names or the changes held in the log would not be seen.
        const auto clone = copy->path() / "Photos.sqlite";
        // The log is cloned only if it existed at the first look. A refused clone ends the
        // attempts at once, with no retry; the loop repeats only when the files changed.
        if ((log_before && !clone_file(log, copy->path() / "Photos.sqlite-wal")) || !clone_file(database, clone)) {
            copy->release();
            return std::nullopt;
        }
        const auto after = file_fingerprint(database);
        if (!after) {
            copy->release();
            return std::nullopt;
        }
        // The log's fingerprints are compared as optionals: absent before and after counts as
        // unchanged, while a log that appeared or vanished in between counts as a change. A
        // mismatch means the two clones may not belong together, so both are made again.
        if (*after != *before || file_fingerprint(log) != log_before) {
            copy->release();
            continue;
        }
        auto db = open_with(clone.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI);
        if (db && core::sqlite::exec(db->get(), "PRAGMA query_only=1") && reads_tables(db->get()))
            return std::move(*db);
        copy->release();
        return std::nullopt;
    }
    return std::nullopt;
}

// SQLite's URI form of a file name: reserved characters percent-encoded.
std::string uri_file_name(const std::string& path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned so that those from 0x80 up give valid table indexes. A
    // space, 0x20, has halves 2 and 0 and becomes "%20"; "/" is kept, so the path keeps its shape.
    for (const unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c < 0x21 || c >= 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool has_columns(sqlite3* db, const char* table, std::initializer_list<std::string_view> columns)
{
    auto stmt = core::sqlite::prepare(db, std::string("PRAGMA table_info(") + table + ")");
    if (!stmt)
        return false;
    std::vector<std::string> names;
    while (true) {
        const auto step = core::sqlite::step(stmt->get());
        if (!step)
            return false;
        if (*step == core::sqlite::Step::Done)
            break;
        // Column 1 of table_info holds the column's name.
        const auto* text = sqlite3_column_text(stmt->get(), 1);
        if (text != nullptr)
            names.emplace_back(reinterpret_cast<const char*>(text));
    }
    return std::all_of(columns.begin(), columns.end(),
                       [&](std::string_view c) { return std::find(names.begin(), names.end(), c) != names.end(); });
}

// A stored folder or file name that stays inside the originals: relative and free of "..".
bool stays_inside(std::string_view stored)
{
    // A leading slash must be refused because joining an absolute path with the filesystem "/"
    // operator discards the folder on the left.
    if (stored.empty() || stored.front() == '/')
        return false;
    const std::filesystem::path path(stored);
    // Whole components are compared, so "a/../b" is refused while a name such as "a..b" passes.
    return std::none_of(path.begin(), path.end(), [](const std::filesystem::path& part) { return part == ".."; });
}

std::optional<std::string> column_text(sqlite3_stmt* stmt, int index)
{
    // The type is checked before the text is fetched, since sqlite3_column_text would turn numbers
    // into text. Taking the length from SQLite keeps any zero bytes inside the value.
    if (sqlite3_column_type(stmt, index) != SQLITE_TEXT)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, index)),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt, index)));
}

std::expected<std::vector<PhotosAsset>, std::string> read_assets(sqlite3* db, const std::filesystem::path& originals)
{
    // The left join keeps assets that have no attributes row. Their original name is then NULL,
    // and the stored file name is reported in its place.
    auto stmt = core::sqlite::prepare(db,
                                      "SELECT a.ZUUID, a.ZDIRECTORY, a.ZFILENAME, aa.ZORIGINALFILENAME FROM ZASSET a "
                                      "LEFT JOIN ZADDITIONALASSETATTRIBUTES aa ON aa.ZASSET = a.Z_PK "
                                      "WHERE a.ZTRASHEDSTATE = 0 AND a.ZDIRECTORY IS NOT NULL AND a.ZFILENAME IS NOT NULL");
    if (!stmt)
        return std::unexpected("Photos schema not recognized: " + stmt.error());
    std::vector<PhotosAsset> assets;
    while (true) {
        const auto step = core::sqlite::step(stmt->get());
        if (!step)
            return std::unexpected("Could not read Photos row: " + step.error());
        if (*step == core::sqlite::Step::Done)
            return assets;
        const auto uuid = column_text(stmt->get(), 0);
        const auto directory = column_text(stmt->get(), 1);
        const auto file_name = column_text(stmt->get(), 2);
        const int original_type = sqlite3_column_type(stmt->get(), 3);
        // A value of the wrong type ends the whole scan with an error, whereas the path and file
        // checks below drop just the one row.
        if (!uuid || !directory || !file_name || (original_type != SQLITE_NULL && original_type != SQLITE_TEXT))
            return std::unexpected(std::string("Could not read Photos row: a column holds no text"));
        if (!stays_inside(*directory) || !stays_inside(*file_name))
            continue;
        const auto path = originals / *directory / *file_name;
        struct stat st{};
        // Rows whose file is missing, is not a regular file or is empty are left out. Empty files
        // would all match one another yet free nothing.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
            continue;
        assets.push_back({*uuid, core::lossy_utf8(path.string()), column_text(stmt->get(), 3).value_or(*file_name),
                          static_cast<std::uint64_t>(st.st_size)});
    }
}

// Gives nothing when the file cannot be opened or read, and group_assets then leaves that asset
// out of the groups without failing the scan.
std::optional<std::string> sha256_of_file(const std::string& path)
{
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    std::array<char, 8192> buffer{};
    while (true) {
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        // A read interrupted by a signal has delivered no data and is simply tried again; other
        // errors abandon the file.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(got));
    }
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest.data(), &length);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        // Each byte always gives two digits, so 0x0F is written "0f" and a SHA-256 digest has 64
        // characters.
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

// The builtin reports whether the product wrapped; if so, the largest value is returned instead of
// a small, misleading one.
std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

// Works in two passes, so a file whose size is unique is never read. With sizes 10, 10, 10 and 7,
// the 7 is dropped and three files are hashed; if two digests agree, they form one group with (2 -
// 1) x 10 = 10 bytes reclaimable. Assets keep their row order within a group, so the keeper is the
// matching asset that was read first.
PhotosDuplicatesReport group_assets(std::vector<PhotosAsset> assets)
{
    std::map<std::uint64_t, std::vector<PhotosAsset>> by_size;
    for (auto& asset : assets)
        by_size[asset.size].push_back(std::move(asset));
    std::map<std::string, std::vector<PhotosAsset>> by_digest;
    std::vector<std::string> digest_order;
    for (auto& [size, bucket] : by_size) {
        if (bucket.size() < 2)
            continue;
        for (auto& asset : bucket)
            if (auto digest = sha256_of_file(asset.path))
                by_digest[*digest].push_back(std::move(asset));
    }
    PhotosDuplicatesReport report;
    for (auto& [digest, members] : by_digest) {
        if (members.size() < 2)
            continue;
        const std::uint64_t size = members.front().size;
        // Braced initializers are evaluated left to right, so the member count is read before
        // members is moved away. The size check above keeps the count at two or more, so
        // subtracting one cannot wrap.
        report.groups.push_back({digest, size, saturating_product(members.size() - 1, size), std::move(members)});
    }
    std::stable_sort(report.groups.begin(), report.groups.end(), [](const auto& a, const auto& b) {
        // The largest saving comes first. Ties are settled by hash, which differs between groups,
        // so the same groups always come out in the same order.
        return a.reclaimable != b.reclaimable ? a.reclaimable > b.reclaimable : a.hash < b.hash;
    });
    for (const auto& group : report.groups)
        report.total_reclaimable = report.total_reclaimable > UINT64_MAX - group.reclaimable ? UINT64_MAX : report.total_reclaimable + group.reclaimable;
    return report;
}

// Asks the defaults tool, waiting at most 3 seconds. Its output counts only if it is an absolute
// path to a ".photoslibrary" whose database is a regular file; otherwise the caller searches the
// Pictures folder.
std::optional<std::filesystem::path> library_the_system_names()
{
    const auto answer = core::run_with_timeout(
        core::Command{"defaults", {"read", "com.apple.photolibraryd", "search.coreSpotlight.lastKnownSPLPath"}}, 3);
    if (!answer)
        return std::nullopt;
    const std::string text(core::trim_white_space(core::lossy_utf8(answer->stdout_bytes)));
    if (text.empty() || text.front() != '/' || !is_library_name(std::filesystem::path(text).filename().string()))
        return std::nullopt;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::path(text) / "database" / "Photos.sqlite", ec))
        return std::nullopt;
    return text;
}

}  // namespace

void remove_stale_photos_copies(const std::filesystem::path& temp_dir)
{
    std::error_code ec;
    const auto now = std::chrono::system_clock::now();
    for (const auto& entry : std::filesystem::directory_iterator(temp_dir, ec)) {
        if (!entry.path().filename().string().starts_with(copy_prefix))
            continue;
        struct stat st{};
        // With lstat, a link is judged as a link and fails the directory test, so a link bearing
        // the prefix is not followed.
        if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        const auto modified = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
        // A recent folder may belong to a scan still running, so it is kept: at 59 minutes it
        // stays, at 61 it goes. A time in the future says nothing about age, so such a folder
        // stays too.
        if (modified > now || now - modified <= std::chrono::hours(1))
            continue;
        std::error_code ignored;
        std::filesystem::remove_all(entry.path(), ignored);  // removes links inside, never their targets
    }
}

std::expected<PhotosDuplicatesReport, std::string> scan_photos_library(const std::filesystem::path& library, const PhotosScanPlaces& places)
{
    remove_stale_photos_copies(places.temp_dir);
    const auto database = library / "database" / "Photos.sqlite";
    if (!file_fingerprint(database))
        return std::unexpected(std::string("Photos library database not found"));

    // Declared before db, so on an early return the connection is destroyed first and the folder
    // holding its files afterwards.
    std::optional<core::PrivateFolder> copy;
    auto db = open_private_copy(database, places.temp_dir, copy);
    if (!db) {
        // With immutable=1 SQLite takes no locks and creates no files beside the library. The path
        // must be encoded, since a raw "?" in it would start the URI's parameters too early.
        auto in_place = open_with("file:" + uri_file_name(database.string()) + "?immutable=1", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
        if (!in_place)
            return std::unexpected("Could not open Photos library index: " + in_place.error());
        if (auto ro = core::sqlite::exec(in_place->get(), "PRAGMA query_only=1"); !ro)
            return std::unexpected("Could not set read-only mode: " + ro.error());
        db = std::move(*in_place);
    }
    // Checked before the query runs, so an unfamiliar schema gives a "layout" report and not an
    // SQL error.
    if (!has_columns(db->get(), "ZASSET", {"Z_PK", "ZUUID", "ZDIRECTORY", "ZFILENAME", "ZTRASHEDSTATE"})
        || !has_columns(db->get(), "ZADDITIONALASSETATTRIBUTES", {"ZASSET", "ZORIGINALFILENAME"}))
        return unsupported("layout", "This Photos library uses a layout Brisklane doesn't recognize yet (" + places.system_name
                                         + "), so the index was left untouched.");
    auto assets = read_assets(db->get(), library / "originals");
    // The connection is closed before its folder goes. The assets own their strings, so hashing,
    // which can take long, needs neither of them.
    db->reset();
    copy.reset();
    if (!assets)
        return std::unexpected(assets.error());
    return group_assets(std::move(*assets));
}

std::expected<PhotosDuplicatesReport, std::string> find_photos_duplicates(const PhotosScanPlaces& places)
{
    if (const auto named = library_the_system_names())
        return scan_photos_library(*named, places);
    if (!places.home)
        return unsupported("no_library", "No Photos library was found.");
    const auto pictures = *places.home / "Pictures";
    std::error_code ec;
    std::filesystem::directory_iterator listing(pictures, ec);
    // A folder that may not be read gets its own report, because the user can change that; other
    // listing errors, such as a missing folder, count as no library.
    if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted)
        return unsupported("access", "Brisklane isn't allowed to read your Pictures folder. Allow access in System Settings → Privacy & Security.");
    const auto none = unsupported("no_library", "No Photos library was found in your Pictures folder.");
    if (ec)
        return none;
    constexpr std::string_view preferred_name = "Photos Library.photoslibrary";
    std::optional<std::pair<std::filesystem::path, std::int64_t>> kept;
    for (const auto& entry : listing) {
        const std::string name = entry.path().filename().string();
        if (!is_library_name(name))
            continue;
        const auto stamp = file_fingerprint(entry.path() / "database" / "Photos.sqlite");
        if (!stamp)
            continue;
        const std::int64_t modified = std::max<std::int64_t>(stamp->seconds, 0);
        const bool later_preferred = name == preferred_name;
        const bool kept_preferred = kept && kept->first.filename() == preferred_name;
        // The preferred name beats any date, and between two others the later database wins; on
        // equal times the first one listed stays. If "A.photoslibrary" has time 900 and the
        // preferred one 100, the preferred one is kept whichever is listed first.
        if (!kept || (later_preferred == kept_preferred && modified > kept->second) || (later_preferred && !kept_preferred))
            kept = {entry.path(), modified};
    }
    if (!kept)
        return none;
    return scan_photos_library(kept->first, places);
}

// Checks the form only, not the length: "AB" and "AB/L0/001" pass, while "AB/L0/1/2" fails because
// its last part is not all digits. Accepted text can hold neither a comma nor a bar, the two
// separators of the script's answer.
bool is_photos_uuid(std::string_view text)
{
    const auto suffix = text.find('/');
    const std::string_view head = text.substr(0, suffix);
    if (head.empty() || !std::all_of(head.begin(), head.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == '-'; }))
        return false;
    if (suffix == std::string_view::npos)
        return true;
    // "/L<digits>/<digits>"
    std::string_view rest = text.substr(suffix + 1);
    if (!rest.starts_with('L'))
        return false;
    rest.remove_prefix(1);
    const auto slash = rest.find('/');
    const auto digits = [](std::string_view d) { return !d.empty() && std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; }); };
    return slash != std::string_view::npos && digits(rest.substr(0, slash)) && digits(rest.substr(slash + 1));
}

// Each item is added inside its own try block, so an identifier Photos cannot resolve joins the
// skipped list and the rest go on. The album is created only if none has that name, so repeated
// hand-offs add to the same one.
std::string_view photos_handoff_script()
{
    // The album and the identifiers arrive as arguments, so no outside text becomes script text.
    return "on run argv\n"
           "    set albumName to item 1 of argv\n"
           "    set targetUUIDs to rest of argv\n"
           "    set skippedList to {}\n"
           "    set addedCount to 0\n"
           "    tell application \"Photos\"\n"
           "        if not (exists album albumName) then\n"
           "            make new album named albumName\n"
           "        end if\n"
           "        set theAlbum to album albumName\n"
           "        repeat with u in targetUUIDs\n"
           "            try\n"
           "                set theItem to media item id (u as string)\n"
           "                add {theItem} to theAlbum\n"
           "                set addedCount to addedCount + 1\n"
           "            on error\n"
           "                set end of skippedList to (u as string)\n"
           "            end try\n"
           "        end repeat\n"
           "    end tell\n"
           "    set AppleScript's text item delimiters to \",\"\n"
           "    set skippedText to skippedList as string\n"
           "    return (addedCount as string) & \"|\" & skippedText\n"
           "end run";
}

// For "3|AB,CD" the count is 3 and the skipped list holds AB and CD; "2|" skips nothing. Without a
// bar, the whole answer is taken as the count.
PhotosHandoffResult parse_handoff_answer(std::string_view answer)
{
    PhotosHandoffResult result;
    answer = core::trim_white_space(answer);
    const auto bar = answer.find('|');
    std::string_view count = core::trim_white_space(answer.substr(0, bar));
    // from_chars does not accept a plus sign, so one is removed first.
    if (count.starts_with('+'))
        count.remove_prefix(1);
    std::uint64_t added = 0;
    const auto [ptr, ec] = std::from_chars(count.data(), count.data() + count.size(), added);
    // The number must use up the whole field: "3x" counts as 0, not 3.
    result.added = ec == std::errc() && ptr == count.data() + count.size() ? added : 0;
    if (bar == std::string_view::npos)
        return result;
    std::string_view rest = answer.substr(bar + 1);
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const auto piece = core::trim_white_space(rest.substr(0, comma));
        // Empty pieces are dropped, so "A,,B," gives just A and B.
        if (!piece.empty())
            result.skipped.emplace_back(piece);
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return result;
}

std::expected<PhotosHandoffResult, std::string> handoff_to_photos_album(const std::vector<std::string>& uuids)
{
    PhotosHandoffResult result;
    // The dash tells osascript to read the script from standard input; what follows reaches the
    // script as arguments, the album name first.
    std::vector<std::string> args{"-", result.album};
    std::vector<std::string> refused;
    for (const auto& uuid : uuids)
        (is_photos_uuid(uuid) ? args : refused).push_back(uuid);
    // Two entries are there from the start, so more than two means at least one identifier was
    // accepted. Otherwise osascript is not started, and the result has a count of 0 with the
    // refused identifiers as skipped.
    if (args.size() > 2) {
        core::Command command{"osascript", std::move(args)};
        command.stdin_bytes = std::string(photos_handoff_script());
        command.stderr_to = core::ErrorOutput::Capture;
        const auto run = core::run_command(command, 60);
        if (!run)
            return std::unexpected(std::string("Could not hand off to Photos: ")
                                   + (run.error().kind == core::RunFailure::Kind::TimedOut
                                          ? "osascript timed out"
                                          : "could not launch osascript: " + platform::os_error_text(run.error().error)));
        if (run->wait_status != 0) {
            const std::string error(core::trim_white_space(core::lossy_utf8(run->stderr_bytes)));
            return std::unexpected("Could not hand off to Photos: " + (error.empty() ? std::string("osascript failed") : error));
        }
        // This replaces the whole result, so the refused identifiers must be appended afterwards
        // or they would be lost. The album name survives because a new result starts with the same
        // default.
        result = parse_handoff_answer(core::lossy_utf8(run->stdout_bytes));
    }
    result.skipped.insert(result.skipped.end(), refused.begin(), refused.end());
    return result;
}

}  // namespace brisklane::media
