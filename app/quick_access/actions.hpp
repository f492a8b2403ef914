// The item actions of a card (copy, save, save as, annotate, pin, upload,
// show in folder, delete, export share page) and the staging and thumbnail
// work around results. The bodies run off the main thread; what needs
// another subsystem goes through a hook the shell fills, and an empty hook
// answers "not available in this build".
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/quick_access/model.hpp"
#include "app/quick_access/overlay.hpp"

namespace quillex::quick_access {

inline constexpr std::string_view kNotAvailable = "not available in this build";
inline constexpr std::string_view kFileMissing = "File is missing or inaccessible";

// A save or export that the user can cancel: the saved path, or nothing.
using MaybeSaved = std::expected<std::optional<std::filesystem::path>, std::string>;

struct ActionServices {
    // The history entry's current file ("Media is no longer in Quillex's
    // history." when it is gone).
    std::function<std::expected<std::filesystem::path, std::string>(const std::string& id)>
        resolve_history_media;
    // Saves a staged image through the capture save path (`ask`: Save as).
    std::function<MaybeSaved(const std::filesystem::path& file,
                             const std::optional<std::string>& history_id, bool ask)>
        save_staged;
    std::function<MaybeSaved(const std::filesystem::path& pending, bool ask)> save_pending;
    std::function<std::expected<void, std::string>(const std::filesystem::path& pending)>
        discard_pending;
    // true: the editor opened the item.
    std::function<std::expected<bool, std::string>(const std::filesystem::path& file,
                                                   const std::optional<std::string>& history_id)>
        open_editor;
    std::function<std::expected<void, std::string>(const std::filesystem::path& file,
                                                   const std::optional<std::string>& history_id)>
        pin;
    // The whole upload: default destination, confirmation, upload, link.
    // Nothing when the user declined.
    std::function<std::expected<bool, ActionError>(const QuickAccessItem& item,
                                                   const std::filesystem::path& file)>
        upload;
    std::function<MaybeSaved(const std::string& history_id)> export_share_page;
    // Removes the history entry; with a path also its file (only when the
    // entry still points there).
    std::function<std::expected<void, std::string>(
        const std::string& history_id, const std::optional<std::filesystem::path>& path)>
        delete_history_entry;
    // OK / Cancel question titled "quillex"; true for OK.
    std::function<bool(const std::string& message)> confirm;
    // The editor's quick-access copy job: an image's pixels (with the
    // entry's editable capture), any other file as a file list.
    std::function<std::expected<void, std::string>(const std::filesystem::path& file,
                                                   const std::optional<std::string>& history_id,
                                                   bool is_image)>
        copy_to_clipboard;
    std::function<std::expected<void, std::string>(const std::filesystem::path& file)> reveal;
    std::string language = "en";
};

// The item with its history entry's current file when it has one; other
// items as they are. The error is the history's text.
std::expected<QuickAccessItem, std::string> quick_access_resolve_item(
    const ActionServices& services, QuickAccessItem item);

// The body of one action; blocking. Every outcome is close, keep or error.
QuickAccessActionResult run_quick_access_action(const ActionServices& services,
                                                QuickAccessItem item, std::uint32_t code);

// Opens the file manager at the file's folder.
std::expected<void, std::string> reveal_in_folder(const std::filesystem::path& file);

}  // namespace quillex::quick_access
