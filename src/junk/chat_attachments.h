#pragma once  // src/junk/chat_attachments.h: media that Messages, WhatsApp and Telegram keep, and screenshots

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace brisklane::junk {

// One listed conversation or account folder, or one screenshot file.
struct ChatAttachmentItem {
    std::string path;  // its bytes; the reply writes it and the name in the wire form
    std::string name;  // the label shown, with the bytes of the name it holds
    std::uint64_t size = 0;  // what removing it frees
    std::string app;   // "messages", "whatsapp", "telegram" or "screenshots"
    std::string description;
    bool safe_default = false;  // never selected
};
void to_json(core::Json& out, const ChatAttachmentItem& item);

// A name that begins with "Screenshot ", "Screen Shot " or "Screen Recording " (case counts)
// and has the extension png, jpg, jpeg, heic, tiff, mov or mp4 (ASCII case ignored).
[[nodiscard]] bool is_screenshot_name(std::string_view name);

// Whether `path` (as the web UI sends it) is one of the places the scan lists: HOME set; absolute
// without ".."; present and not a link; accepted by check_safe_path; inside the home folder with
// one of the known shapes (a Messages attachment group, a WhatsApp conversation's media, a
// Telegram media folder, a screenshot file on the Desktop or in Pictures/Screenshots) and of the
// type that shape needs, both as written and as it lies with its parent's links followed.
// Blocking (reads the path's status and resolves its parent).
[[nodiscard]] bool is_chat_media_path(std::string_view path);

// Every group's candidates below `home`, measured (in parallel; what is not measured once
// `cancel` rises is left out), kept when is_chat_media_path holds; without the user's protected
// folders; largest first, equal sizes in group order; without what check_safe_path refuses.
// Blocking.
[[nodiscard]] std::vector<ChatAttachmentItem> find_chat_attachments(const std::filesystem::path& home, const std::atomic<bool>& cancel);

// scan_chat_attachments: find_chat_attachments for HOME, registered under `scan_id` while it
// runs; a cancelled scan answers what it measured. Fails with "HOME environment variable is not
// set".
[[nodiscard]] std::expected<core::Json, std::string> scan_chat_attachments(const std::optional<std::string>& scan_id);

// clean_chat_attachments: refuses the whole list with "Refusing to remove {}: not a chat
// attachment folder or screenshot file" at the first path is_chat_media_path rejects; otherwise
// moves the paths to the Trash under a "chat_attachments" session. Null, or the engine's message.
[[nodiscard]] std::expected<core::Json, std::string> clean_chat_attachments(const std::vector<std::string>& paths);

}  // namespace brisklane::junk
