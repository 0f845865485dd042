#pragma once  // src/core/durable_write.h: files the program owns, written privately and flushed to the device

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brisklane::core {

// Creates every missing folder from the first existing ancestor down to `dir`, each with mode
// 0700 whatever the umask; folders that already exist keep their mode. The error is the raw
// system error, as for write_private_durable. Blocks.
[[nodiscard]] std::expected<void, std::string> create_private_folders(const std::filesystem::path& dir);

// Writes `bytes` to `path` with mode 0600 and flushes them to the storage device (fsync, which
// on Linux reaches the device as macOS's full sync does) before returning. Blocks.
//
// When the parent folder cannot be queried, every missing folder on the way to it is created
// with mode 0700, whatever the umask; folders that already exist keep their mode. An existing
// file is truncated and its mode narrowed to 0600.
//
// Not atomic: a failure after the open leaves the target truncated or partly written. Use
// write_atomic_private for every file that is replaced as a whole.
//
// The error is the raw system error of the first step that failed, as os_error_text gives it
// ("Permission denied (os error 13)"); callers put it into their own sentence.
[[nodiscard]] std::expected<void, std::string> write_private_durable(const std::filesystem::path& path,
                                                                     std::string_view bytes);

// A fresh name beside `path` for the file that will be renamed over it: "<file name>.<random
// id>.tmp", the random id a new UUID, so two writers that each create theirs exclusively never
// share one. Nothing is created.
[[nodiscard]] std::filesystem::path temporary_beside(const std::filesystem::path& path);

// Replaces `path` as a whole: the bytes go to a fresh temporary file beside it (temporary_beside,
// created exclusively with mode 0600), are flushed, and the temporary file is renamed over the
// target; then the folder itself is flushed so the rename survives a power loss. Readers see the
// old content or the new, never a mix. Missing folders are created as write_private_durable
// does. On failure the temporary file is removed and the target is untouched. A symbolic link
// at `path` is replaced by the file, not followed. Blocks; errors as write_private_durable.
[[nodiscard]] std::expected<void, std::string> write_atomic_private(const std::filesystem::path& path,
                                                                    std::string_view bytes);

// The step of a whole-file replacement that failed: the temporary file (the folders on the way,
// its creation or its bytes), or the rename over the target and the folder flush after it.
enum class AtomicWriteStep { Temporary, Rename };
struct AtomicWriteFailure {
    AtomicWriteStep step = AtomicWriteStep::Temporary;
    std::string text;  // the raw system error, as write_atomic_private gives it
};

// write_atomic_private, telling which step failed, for callers whose messages differ by step.
[[nodiscard]] std::expected<void, AtomicWriteFailure> replace_file_private(const std::filesystem::path& path,
                                                                          std::string_view bytes);

}  // namespace brisklane::core
