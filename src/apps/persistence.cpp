/*
 * Scores launch jobs against a few fixed rules and reports those that trip at least one. For each
 * item it reads the property list, tests the label, then tests where the program lies and whether
 * it exists and is signed; each rule that fires adds one sentence. The number of sentences, or an
 * adware name, decides the severity, and the findings are sorted at the end. HOME is read once and
 * passed down, so one scan judges all items against the same folder.
 */
#include "apps/persistence.h"

#include <algorithm>
#include <array>
#include <span>
#include <system_error>

#include "core/file_names.h"
#include "core/app_paths.h"
#include "core/property_list.h"
#include "core/runner.h"
#include "core/text.h"
#include "core/unicode_case.h"

namespace brisklane::apps {
namespace fs = std::filesystem;
namespace {

// codesign may verify a large bundle; minutes, not hours.
constexpr std::uint32_t kCodesignTimeoutSecs = 180;

// Entries must be lowercase, because they are searched for inside the lowercased label.
constexpr std::array<std::string_view, 11> kAdwareFamilies{"genieo", "vsearch", "spigot", "crossrider", "pirrit",
    "bundlore", "adload", "shlayer", "installmac", "searchmine", "mughthesec"};
// The text of the path is compared without resolving links, so the temporary folders appear both
// with and without /private. The closing slash keeps "/tmpfiles/x" from matching "/tmp/".
constexpr std::array<std::string_view, 5> kSharedFolders{"/tmp/", "/private/tmp/", "/private/var/tmp/", "/var/tmp/",
    "/Users/Shared/"};
constexpr std::array<std::string_view, 6> kSystemProgramFolders{"/System/", "/usr/", "/bin/", "/sbin/", "/Library/",
    "/Applications/"};

bool starts_with_any(std::string_view text, std::span<const std::string_view> prefixes)
{
    return std::ranges::any_of(prefixes, [&](std::string_view prefix) { return text.starts_with(prefix); });
}

// The first component of `program` below `home`, when the program lies under it.
std::optional<std::string> first_component_below(const std::string& program, const fs::path& home)
{
    const fs::path path(program);
    auto pi = path.begin();
    // Walks both paths by component, so with home "/Users/ann" the program "/Users/ann/.cache/run"
    // gives ".cache", while "/Users/anna/run" stops at the differing component. A program equal to
    // home gives nothing.
    for (auto hi = home.begin(); hi != home.end(); ++hi, ++pi) {
        if (hi->empty() && std::next(hi) == home.end())
            break;  // a trailing "/" of HOME adds no component
        if (pi == path.end() || *pi != *hi)
            return std::nullopt;
    }
    if (pi == path.end())
        return std::nullopt;
    return pi->string();
}

// At most one location reason is given, and the shared folders are tested first. Without HOME only
// that first test applies.
std::optional<std::string> location_reason(const std::string& program, const std::optional<fs::path>& home)
{
    if (starts_with_any(program, kSharedFolders))
        return "It launches a program from a temporary or shared folder (" + program + ").";
    if (!home)
        return std::nullopt;
    const auto below = first_component_below(program, *home);
    if (below && below->starts_with('.') && *below != ".local")
        return "It launches a program from a hidden folder in your home folder (" + program + ").";
    return std::nullopt;
}

std::optional<std::string> program_state_reason(const std::string& program, bool runs_automatically)
{
    // Relative programs, the two package prefixes and jobs that do not start by themselves leave
    // here, before any disk access or codesign run.
    if (!program.starts_with('/') || program.starts_with("/opt/homebrew/") || program.starts_with("/usr/local/")
        || !runs_automatically)
        return std::nullopt;
    if (!core::path_exists(program)) {
        // A missing program in these folders raises no finding. One that exists under /Library/ or
        // /Applications/ still goes on to the signature check below; only /System/ and /usr/ are
        // exempt from it.
        if (starts_with_any(program, kSystemProgramFolders))
            return std::nullopt;
        return "It is set to run automatically but its program is missing (" + program
            + "). Often a leftover from removed software.";
    }
    if (program.starts_with("/System/") || program.starts_with("/usr/"))
        return std::nullopt;
    switch (program_signature(program)) {
    case Signature::Unsigned:
        return std::string("Its program is not code-signed and runs automatically.");
    case Signature::AdHoc:
        return std::string("Its program has only an ad-hoc signature (no verified developer) and runs automatically.");
    case Signature::Other:
        break;
    }
    return std::nullopt;
}

}  // namespace

void to_json(core::Json& out, const PersistenceFinding& f)
{
    out = core::Json::object();
    out["label"] = f.label;
    out["path"] = f.path;
    out["program"] = f.program ? core::Json(*f.program) : core::Json();
    out["severity"] = f.severity == Severity::Suspicious ? "suspicious" : "review";
    out["reasons"] = f.reasons;
}

LaunchJob read_launch_job(const fs::path& path)
{
    LaunchJob job;
    const auto document = core::PlistDocument::read_file(path);
    if (!document || document->root().kind() != core::PlistNode::Kind::Dictionary)
        return job;
    const core::PlistNode dict = document->root();
    job.program = dict.string_member("Program");
    if (!job.program) {
        // Reached when the job has no usable Program string. An absent or empty argument list
        // leaves the program unset, and the job is then scored by its label alone.
        const auto arguments = dict.member("ProgramArguments");
        const auto first = arguments ? arguments->elements() : std::vector<core::PlistNode>{};
        if (!first.empty())
            job.program = first.front().string();
    }
    const auto run_at_load = dict.member("RunAtLoad");
    // The comparison with true is false for a value that is not a boolean, so only a real true
    // counts.
    job.run_at_load = run_at_load && run_at_load->boolean() == true;
    const auto keep_alive = dict.member("KeepAlive");
    // A KeepAlive dictionary counts whatever conditions it holds, because launchd may then start
    // the job without the user.
    job.keep_alive = keep_alive
        && (keep_alive->boolean() == true || keep_alive->kind() == core::PlistNode::Kind::Dictionary);
    return job;
}

Signature program_signature(const std::string& program)
{
    if (!program.starts_with('/'))
        return Signature::Other;
    // codesign prints its description on the error stream, so that stream has to be captured.
    const core::Command command{
        .program = "codesign", .args = {"-dv", "--verbose=2", program}, .stderr_to = core::ErrorOutput::Capture};
    const auto run = core::run_with_timeout(command, kCodesignTimeoutSecs);
    if (!run)
        return Signature::Other;
    // The answer is read from the text and the exit status is not examined. Output with neither
    // phrase gives Other, which raises no reason, so a failed check does not flag the program.
    if (run->stderr_bytes.find("not signed at all") != std::string::npos)
        return Signature::Unsigned;
    if (run->stderr_bytes.find("Signature=adhoc") != std::string::npos)
        return Signature::AdHoc;
    return Signature::Other;
}

std::optional<PersistenceFinding> score_persistence_item(const StartupItem& item, const std::optional<fs::path>& home)
{
    const std::string path = core::path_text(item.path);
    // Leaves before the property list is read. The imitation rule below depends on this: a
    // "com.apple." label is suspect only because items from these folders never reach it.
    if (path.starts_with("/System/Library/") || path.starts_with("/Library/Apple/"))
        return std::nullopt;
    const LaunchJob job = read_launch_job(item.path);
    const bool runs_automatically = job.run_at_load || job.keep_alive;
    const std::string label = core::unicode_lower(item.label);

    PersistenceFinding finding{item.label, path, job.program, Severity::Review, {}};
    bool adware = false;
    if (label.starts_with("com.apple."))
        finding.reasons.emplace_back("Its name imitates an Apple service, but Apple does not install agents here.");
    for (std::string_view family : kAdwareFamilies) {
        if (label.find(family) == std::string::npos)
            continue;
        finding.reasons.push_back("Its name matches a long-documented Mac adware family (\"" + std::string(family) + "\").");
        adware = true;
        // Stops at the first family, so a label containing two of them still adds one reason.
        break;
    }
    if (job.program) {
        if (auto reason = location_reason(*job.program, home))
            finding.reasons.push_back(std::move(*reason));
        if (auto reason = program_state_reason(*job.program, runs_automatically))
            finding.reasons.push_back(std::move(*reason));
    }
    if (finding.reasons.empty())
        return std::nullopt;
    // One ordinary reason gives Review. A job with RunAtLoad whose program "/tmp/x" is missing
    // collects two, the shared folder and the missing program, and becomes Suspicious; an adware
    // name is enough alone.
    finding.severity = adware || finding.reasons.size() >= 2 ? Severity::Suspicious : Severity::Review;
    return finding;
}

void sort_findings_by_severity(std::vector<PersistenceFinding>& findings)
{
    // Pairs each finding with its lowercased label, so the label is converted once and not at
    // every comparison.
    std::vector<std::pair<std::string, PersistenceFinding>> keyed;
    for (PersistenceFinding& finding : findings)
        keyed.emplace_back(core::unicode_lower(finding.label), std::move(finding));
    std::ranges::stable_sort(keyed, [](const auto& a, const auto& b) {
        const bool a_first = a.second.severity == Severity::Suspicious;
        const bool b_first = b.second.severity == Severity::Suspicious;
        if (a_first != b_first)
            return a_first;
        return a.first < b.first;
    });
    // The old elements were moved from and hold no usable values, so they are cleared before the
    // sorted ones are moved back.
    findings.clear();
    for (auto& [key, finding] : keyed)
        findings.push_back(std::move(finding));
}

std::vector<PersistenceFinding> scan_persistence(const SystemRoots& roots)
{
    const auto raw_home = core::home_env();
    const std::optional<fs::path> home = raw_home ? std::optional<fs::path>(*raw_home) : std::nullopt;
    std::vector<PersistenceFinding> findings;
    for (const StartupItem& item : list_launchd_items(roots))
        if (auto finding = score_persistence_item(item, home))
            findings.push_back(std::move(*finding));
    sort_findings_by_severity(findings);
    return findings;
}

}  // namespace brisklane::apps
