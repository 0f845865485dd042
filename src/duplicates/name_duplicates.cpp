/*
 * Finds files with nearly the same name, whatever their content. A name is cut into lowercase word
 * tokens without plain numbers and copy markers, two token lists are compared as a percentage, and
 * a file joins the first group whose members all reach the threshold. In a finished group one file
 * is the original, and the sizes of the rest add up to the wasted space. The scan collects, keeps
 * one path per file, groups, takes protected files out, records and then answers. It checks for
 * cancellation between these steps, and a cancelled scan answers an empty array without recording
 * anything.
 */
#include "duplicates/name_duplicates.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/app_paths.h"
#include "core/byte_sum.h"
#include "core/text.h"
#include "core/wire_path.h"
#include "duplicates/duplicates.h"
#include "duplicates/same_file.h"
#include "safety/path_guard.h"
#include "storage/scan_registry.h"

namespace brisklane::duplicates {
namespace {

// The percentage used when the request names none.
constexpr std::uint8_t kDefaultThreshold = 80;

// Cuts at the last dot only: "report.final.pdf" gives "report.final". A name whose only dot leads,
// such as ".profile", stays whole.
std::string_view stem_of(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

// Alphabetic, or a number of the decimal-digit, letter or other kind: ICU's own u_isalnum
// leaves out letter and other numbers.
bool is_word_character(UChar32 c)
{
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC))
        return true;
    const auto type = static_cast<UCharCategory>(u_charType(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Drops what copying adds to a name, so "Report (1)" and "Report copy" both come down to "report".
// Only tokens made of ASCII digits alone count as numbers: "v2" stays.
bool is_noise(const std::string& token)
{
    if (token == "dup" || token == "copy" || token == "copie" || token == "duplicate")
        return true;
    return std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The length of the run of well-formed UTF-8 that starts at `at`; 0 when the byte there starts none.
std::size_t well_formed_run(std::string_view bytes, std::size_t at)
{
    std::size_t end = at;
    while (end < bytes.size()) {
        const std::size_t length = core::well_formed_length(bytes, end);
        if (length == 0)
            break;
        end += length;
    }
    return end - at;
}

// Builds the token list of one stem, piece by piece. Text is lowered and split at every
// character that is not a word character. A byte that belongs to no well-formed sequence (most
// often a letter of an older encoding, as the Latin-1 "\xE9") is a word character that stands
// for itself: it goes into the token in its wire form, which no text can spell, so two names
// that differ only in such bytes have different tokens.
class TokenWriter {
public:
    void add_text(std::string_view text)
    {
        icu::UnicodeString lowered = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
        // The root locale keeps the result independent of the user's language; Turkish rules, for
        // one, would lower "I" differently.
        lowered.toLower(icu::Locale::getRoot());
        // Steps by code point, so a character stored as a surrogate pair is judged as one.
        for (std::int32_t i = 0; i < lowered.length(); i = lowered.moveIndex32(i, 1)) {
            const UChar32 c = lowered.char32At(i);
            if (is_word_character(c))
                icu::UnicodeString(c).toUTF8String(word_);
            else
                flush();
        }
    }

    // Extends the current word without ending it. add_text does not flush at its end either, so
    // letters on both sides of such a byte stay in one token.
    void add_byte(std::string_view byte) { word_ += core::wire_path(byte); }

    std::vector<std::string> finish()
    {
        // The last word has no separator behind it, so it is closed here. The list is moved out,
        // which makes a writer good for one name.
        flush();
        return std::move(tokens_);
    }

private:
    void flush()
    {
        if (!word_.empty() && !is_noise(word_))
            tokens_.push_back(word_);
        word_.clear();
    }

    std::vector<std::string> tokens_;
    std::string word_;
};

struct Named {
    DuplicateFile file;
    std::vector<std::string> tokens;
};

// An unknown time counts as the newest, so on equal sizes a file with a known time is preferred as
// the original.
std::int64_t newest_unknown(const DuplicateFile& file)
{
    return file.modified.value_or(std::numeric_limits<std::int64_t>::max());
}

std::uint64_t size_sum(const std::vector<DuplicateFile>& files)
{
    std::uint64_t total = 0;
    for (const auto& file : files)
        total = core::saturating_add(total, file.size);
    return total;
}

NameDuplicateGroup finish_group(std::vector<Named> members)
{
    // The original is the largest file, then the oldest, then the first in the group.
    const auto original = std::min_element(members.begin(), members.end(), [](const Named& a, const Named& b) {
        if (a.file.size != b.file.size)
            return a.file.size > b.file.size;
        return newest_unknown(a.file) < newest_unknown(b.file);
    });
    Named kept = std::move(*original);
    members.erase(original);
    NameDuplicateGroup group{.original = std::move(kept.file), .duplicates = {}, .similarity = 0, .wasted_space = 0};
    std::uint64_t similarity_sum = 0;
    for (auto& member : members) {
        // Compares with the original only, not between duplicates. Just the file was moved out of
        // kept, so its tokens are still there to read.
        similarity_sum += name_similarity(member.tokens, kept.tokens);
        group.duplicates.push_back(std::move(member.file));
    }
    // The mean, rounded down: 100 and 67 give 83. A group needs at least two members, or this
    // would divide by zero; group_by_name sees to that.
    group.similarity = static_cast<std::uint8_t>(similarity_sum / group.duplicates.size());
    group.wasted_space = size_sum(group.duplicates);
    return group;
}

void sort_by_waste(std::vector<NameDuplicateGroup>& groups)
{
    // Stable, so groups of equal waste keep the order in which they were formed.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const NameDuplicateGroup& a, const NameDuplicateGroup& b) { return a.wasted_space > b.wasted_space; });
}

core::Json groups_json(const std::vector<NameDuplicateGroup>& groups)
{
    core::Json out = core::Json::array();
    for (const auto& group : groups) {
        core::Json one = with_members_json(core::Json::object(), group.original, group.duplicates);
        one["similarity"] = group.similarity;
        one["wasted_space"] = group.wasted_space;
        out.push_back(std::move(one));
    }
    return out;
}

std::vector<safety::RegisteredGroup> registered(const std::vector<NameDuplicateGroup>& groups)
{
    std::vector<safety::RegisteredGroup> out;
    for (const auto& group : groups) {
        // Name groups claim nothing about content, so there is nothing left to confirm.
        safety::RegisteredGroup entry{.members = {registered_member(group.original)}, .verified = true};
        for (const auto& file : group.duplicates)
            entry.members.push_back(registered_member(file));
        out.push_back(std::move(entry));
    }
    return out;
}

}  // namespace

// "Holiday Photo (2) copy.JPG" gives "holiday" and "photo". A name made of noise alone, such as
// "copy 2.txt", gives an empty list.
std::vector<std::string> name_tokens(std::string_view name)
{
    const std::string_view stem = stem_of(name);
    TokenWriter writer;
    for (std::size_t at = 0; at < stem.size();) {
        const std::size_t text = well_formed_run(stem, at);
        if (text == 0) {
            // Takes one byte at a time, so decoding resumes at the next byte that starts a
            // well-formed sequence.
            writer.add_byte(stem.substr(at, 1));
            ++at;
            continue;
        }
        writer.add_text(stem.substr(at, text));
        at += text;
    }
    return writer.finish();
}

// Twice the shared tokens over the tokens of both lists, in percent; their order does not matter.
// Lists of 2 and 3 tokens sharing 2 give 2 * 2 / 5, which is 80 and just meets the default
// threshold. Two empty lists are answered first, as they would divide zero by zero.
std::uint8_t name_similarity(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    if (a.empty() && b.empty())
        return 100;
    std::unordered_map<std::string_view, std::size_t> unmatched;
    for (const auto& token : b)
        ++unmatched[token];
    std::size_t common = 0;
    for (const auto& token : a)
        if (auto it = unmatched.find(token); it != unmatched.end() && it->second > 0) {
            // Uses up one occurrence, so a token repeated in one list matches only as often as the
            // other has it.
            --it->second;
            ++common;
        }
    const double percent = (2.0 * static_cast<double>(common) / static_cast<double>(a.size() + b.size())) * 100.0;
    return static_cast<std::uint8_t>(std::min(100.0, std::round(percent)));
}

// Clamps before narrowing, so 256 becomes 100 instead of 0. The lower bound of 1 keeps names
// without a shared token apart.
std::uint8_t effective_threshold(std::optional<std::uint64_t> requested) noexcept
{
    return static_cast<std::uint8_t>(std::clamp<std::uint64_t>(requested.value_or(kDefaultThreshold), 1, 100));
}

std::vector<NameDuplicateGroup> group_by_name(std::vector<DuplicateFile> candidates, std::uint8_t threshold)
{
    std::vector<std::vector<Named>> forming;
    for (auto& file : candidates) {
        Named named{.file = std::move(file), .tokens = {}};
        named.tokens = name_tokens(named.file.name);
        // Files without tokens are left out, or they would score 100 against each other and form a
        // group.
        if (named.tokens.empty())
            continue;
        // A newcomer must match each member, not just one, so a chain of small differences cannot
        // join two names that are far apart. The first fitting group wins, which makes the result
        // depend on the order of the candidates.
        const auto joins = [&named, threshold](const std::vector<Named>& group) {
            return std::all_of(group.begin(), group.end(),
                               [&](const Named& member) { return name_similarity(named.tokens, member.tokens) >= threshold; });
        };
        if (auto group = std::find_if(forming.begin(), forming.end(), joins); group != forming.end())
            group->push_back(std::move(named));
        else
            forming.emplace_back().push_back(std::move(named));
    }
    std::vector<NameDuplicateGroup> groups;
    for (auto& members : forming)
        if (members.size() >= 2)
            groups.push_back(finish_group(std::move(members)));
    sort_by_waste(groups);
    return groups;
}

// Runs after grouping and rebuilds each group from the members that remain, since the original
// itself may have been protected. A group left with fewer than two files goes.
std::vector<NameDuplicateGroup> drop_protected_name_duplicates(std::vector<NameDuplicateGroup> groups)
{
    std::vector<NameDuplicateGroup> kept;
    for (auto& group : groups) {
        auto members = unprotected_members(group.original, group.duplicates);
        if (members.size() < 2)
            continue;
        auto largest = members.begin();
        // On equal sizes the last member wins.
        for (auto it = members.begin(); it != members.end(); ++it)
            if (it->size >= largest->size)
                largest = it;
        group.original = std::move(*largest);
        members.erase(largest);
        group.duplicates = std::move(members);
        group.wasted_space = size_sum(group.duplicates);
        kept.push_back(std::move(group));
    }
    // The waste was summed afresh, so the earlier order may no longer hold.
    sort_by_waste(kept);
    return kept;
}

std::expected<core::Json, std::string> scan_name_duplicates(const std::vector<std::string>& paths,
                                                            std::optional<std::uint64_t> threshold,
                                                            const std::optional<std::string>& scan_id)
{
    const std::uint8_t minimum = effective_threshold(threshold);
    const auto roots = core::expand_scan_roots(paths);
    const storage::ScanGuard guard = storage::register_scan(scan_id);
    if (guard.cancelled())
        return core::Json::array();
    auto candidates = collect_dup_candidates(roots, false, guard.flag());
    if (!candidates)
        return std::unexpected(candidates.error());
    // A cancelled collection returns early with part of the files, so its result is dropped here.
    if (guard.cancelled())
        return core::Json::array();
    // Two names of one file (hard links, a bind mount) are not two files: removing one frees nothing.
    keep_one_path_per_file(*candidates);
    auto groups = group_by_name(std::move(*candidates), minimum);
    // Grouping does not look at the flag, so a cancellation during it takes effect only now.
    if (guard.cancelled())
        return core::Json::array();
    groups = drop_protected_name_duplicates(std::move(groups));
    if (guard.cancelled())
        return core::Json::array();
    // Recorded after the last cancellation check and before the answer, so the groups handed back
    // are already in the registry.
    safety::record_compared_groups(safety::DuplicateGroupSource::NameDuplicates, registered(groups));
    return groups_json(groups);
}

}  // namespace brisklane::duplicates
