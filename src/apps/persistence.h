#pragma once  // src/apps/persistence.h: signs of unwanted persistence among the launch jobs

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "apps/startup_items.h"
#include "apps/system_roots.h"
#include "core/json.h"

namespace brisklane::apps {

enum class Severity { Suspicious, Review };

// One flagged item; shared with the browser-extension flags.
struct PersistenceFinding {
    std::string label;
    std::string path;                    // lossy UTF-8
    std::optional<std::string> program;  // as written in the job, also when missing on disk
    Severity severity = Severity::Review;
    std::vector<std::string> reasons;    // one sentence per rule that fired, in rule order; never empty
};

// {"label","path","program","severity","reasons"} with severity "suspicious" or "review".
void to_json(core::Json& out, const PersistenceFinding& finding);

// What the rules read of a job's property list.
struct LaunchJob {
    std::optional<std::string> program;  // Program, else the first of ProgramArguments
    bool run_at_load = false;            // RunAtLoad is boolean true
    bool keep_alive = false;             // KeepAlive is boolean true or any dictionary
};

// The job of the property list at `path` (XML or binary); an unreadable file or one whose top
// level is not a dictionary has no program and does not run by itself.
[[nodiscard]] LaunchJob read_launch_job(const std::filesystem::path& path);

// How the program of a job is signed, as `codesign -dv --verbose=2` reports it.
enum class Signature { Other, Unsigned, AdHoc };

// Asks codesign about `program`, which must be an absolute path: codesign reads a program
// named with a leading "-" as one of its options and a relative one against our working folder.
// Through the tool table with a time limit; a tool that cannot run gives Other. Blocking.
[[nodiscard]] Signature program_signature(const std::string& program);

// The finding for one item, or nothing. `home` is HOME, read once per scan. Reads the property
// list and may run codesign (only for an existing absolute program of a job that runs by
// itself, outside /System/ and /usr/). Blocking.
[[nodiscard]] std::optional<PersistenceFinding> score_persistence_item(const StartupItem& item,
                                                                       const std::optional<std::filesystem::path>& home);

// Suspicious before review, then by the Unicode-lowercased label; stable.
void sort_findings_by_severity(std::vector<PersistenceFinding>& findings);

// Every item of list_launchd_items scored, in list order, and sorted. Blocking.
[[nodiscard]] std::vector<PersistenceFinding> scan_persistence(const SystemRoots& roots);

}  // namespace brisklane::apps
