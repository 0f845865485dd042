#pragma once  // src/core/property_list.h: reading property lists (XML or binary) that the system and bundles write

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brisklane::core {

// One node of a parsed property list. It does not own the tree: it is valid only while the
// PlistDocument it came from lives. Every accessor answers nothing for a node of another type.
class PlistNode {
public:
    enum class Kind { Dictionary, Array, String, Boolean, Integer, Data, Date, Uid, Other };

    explicit PlistNode(void* node) noexcept : node_(node) {}

    [[nodiscard]] Kind kind() const;
    [[nodiscard]] std::optional<std::string> string() const;
    [[nodiscard]] std::optional<bool> boolean() const;
    // An integer as the unsigned 64-bit value the library keeps (a negative one wraps around).
    [[nodiscard]] std::optional<std::uint64_t> unsigned_integer() const;
    [[nodiscard]] std::optional<std::string> data() const;  // the raw bytes
    // A date in whole seconds since 1970-01-01 00:00:00 UTC, the fraction dropped; nothing for a
    // date before that moment.
    [[nodiscard]] std::optional<std::int64_t> date_unix() const;
    // A keyed archive's reference: the binary form's UID, or the XML form's {"CF$UID": n}.
    [[nodiscard]] std::optional<std::uint64_t> uid() const;

    // The value stored under `key` in a dictionary.
    [[nodiscard]] std::optional<PlistNode> member(const char* key) const;
    // The text stored under `key` in a dictionary; nothing when it is absent or not text.
    [[nodiscard]] std::optional<std::string> string_member(const char* key) const;
    // A dictionary's entries in the order the file stores them.
    [[nodiscard]] std::vector<std::pair<std::string, PlistNode>> members() const;
    // An array's elements in order.
    [[nodiscard]] std::vector<PlistNode> elements() const;

private:
    void* node_;
};

// A whole property list, owned. Move-only.
class PlistDocument {
public:
    // The list in `bytes` (XML or binary form), or nothing when it does not parse.
    [[nodiscard]] static std::optional<PlistDocument> parse(std::string_view bytes);
    // The list in the file at `path` (links followed), or nothing when it cannot be read or parsed,
    // is not a regular file or is larger than kOutsideFileMaxBytes (read as a file from outside).
    [[nodiscard]] static std::optional<PlistDocument> read_file(const std::filesystem::path& path);

    [[nodiscard]] PlistNode root() const { return PlistNode(root_.get()); }

private:
    struct Free {
        void operator()(void* node) const noexcept;
    };
    explicit PlistDocument(void* root) : root_(root) {}

    std::unique_ptr<void, Free> root_;
};

}  // namespace brisklane::core
