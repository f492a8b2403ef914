/*
 * Wraps the platform clipboard calls so that they run under one process-wide lock and come back as
 * success or as a message. Images are encoded before the lock is taken, and the upload path has
 * released it again before it touches the history.
 */
#include "app/shell/clipboard_services.hpp"

#include <mutex>

#include "shared/image/limits.hpp"

namespace quillex::shell {
namespace {

// The mutex is not recursive, so code that holds it must not call another writer of this file.
std::mutex& shared_clipboard() {
    static std::mutex lock;
    return lock;
}

ClipboardOutcome outcome_of(const platform::ClipboardResult<void>& result) {
    if (!result) return std::unexpected(clipboard_message(result.error()));
    return {};
}

}  // namespace

std::string clipboard_message(const platform::ClipboardError& error) { return error.message(); }

ClipboardOutcome clipboard_set_image(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                     std::uint32_t height) {
    // Failing here leaves the clipboard as it was, since nothing has been written yet.
    auto png = image::encode_rgba_png(rgba, width, height);
    if (!png) {
        return std::unexpected(
            clipboard_message({platform::ClipboardErrorKind::conversion_failure, {}}));
    }
    std::lock_guard lock(shared_clipboard());
    return outcome_of(platform::clipboard_write_png(*png));
}

ClipboardOutcome clipboard_set_text(std::string_view text) {
    std::lock_guard lock(shared_clipboard());
    auto written = platform::clipboard_write_text(text);
    // A conversion failure of text gets its own wording; other kinds keep the message of the
    // platform error.
    if (!written && written.error().kind == platform::ClipboardErrorKind::conversion_failure)
        return std::unexpected(
            clipboard_message({platform::ClipboardErrorKind::other,
                               "Could not place the specified text to the clipboard"}));
    return outcome_of(written);
}

ClipboardOutcome clipboard_write_file_drop(const std::filesystem::path& file) {
    std::lock_guard lock(shared_clipboard());
    return outcome_of(platform::clipboard_write_files({file}));
}

bool copy_upload_link(settings::History& history, std::string_view link, bool copy,
                      const settings::EditableCapture* editable) {
    // With `copy` false the clipboard is not touched, yet the history entry below is still made.
    const bool copied = copy && clipboard_set_text(link).has_value();
    history.history_add_entry_reporting("upload", std::string(link), editable);
    return copied;
}

void release_shared_clipboard() {
    std::lock_guard lock(shared_clipboard());
    (void)platform::clipboard_hand_over();
}

}  // namespace quillex::shell
