/*
 * Carries out one card action, from its numeric code to a result that closes the card, keeps it or
 * reports an error. The item is first resolved against the history, so everything after that works
 * on the entry's current path. A switch then picks a hook from ActionServices, checks that it is
 * filled and calls it, and small helpers turn the hook's answer into the result. Revealing a file,
 * and deleting one that has no history entry, can be done here without a hook. Nothing is
 * remembered between calls.
 */
#include "app/quick_access/actions.hpp"

#include <system_error>

#include "app/settings/history_timeline.hpp"
#include "quillex/platform/clipboard.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/opener.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/image/image.hpp"

namespace quillex::quick_access {
namespace {

QuickAccessActionResult close() { return {true, std::nullopt}; }
QuickAccessActionResult keep() { return {false, std::nullopt}; }
QuickAccessActionResult failed(std::string message) { return {false, std::move(message)}; }
// Also passes on the error's kind; upload is the one action whose hook reports it.
QuickAccessActionResult failed(ActionError error) {
    return {false, std::move(error.message), error.kind};
}
QuickAccessActionResult unavailable() { return failed(std::string(kNotAvailable)); }

// Three answers become three results: an error fails, an empty optional (a cancelled dialog) keeps
// the card, a value closes it. Only the presence of the value counts, not what it holds.
template <class T>
QuickAccessActionResult saved_outcome(const std::expected<std::optional<T>, std::string>& done) {
    if (!done) return failed(done.error());
    return *done ? close() : keep();
}

QuickAccessActionResult void_outcome(const std::expected<void, std::string>& done) {
    return done ? close() : failed(done.error());
}

}  // namespace

std::expected<void, std::string> reveal_in_folder(const std::filesystem::path& file) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(file, ec);
    if (ec) return std::unexpected(ec.message());
    // With an error code, exists() answers false for a failed lookup as well, so a missing and an
    // unreachable file give the same message.
    if (!std::filesystem::exists(absolute, ec)) return std::unexpected(std::string(kFileMissing));
    auto opened = platform::reveal_path(absolute);
    if (!opened) return std::unexpected(opened.error().message);
    return {};
}

std::expected<QuickAccessItem, std::string> quick_access_resolve_item(
    const ActionServices& services, QuickAccessItem item) {
    // Staged and pending items pass unchanged even when they carry a history id. `saved` points
    // into the local `item`, so writing through it changes this copy and not the caller's.
    if (auto* saved = std::get_if<SavedFile>(&item.file); saved && item.history_id) {
        // There is no fallback to the stored path: the entry's file may have moved, and the action
        // would then work on an outdated one.
        if (!services.resolve_history_media) return std::unexpected(std::string(kNotAvailable));
        auto current = services.resolve_history_media(*item.history_id);
        if (!current) return std::unexpected(current.error());
        saved->path = *current;
    }
    return item;
}

QuickAccessActionResult run_quick_access_action(const ActionServices& services,
                                                QuickAccessItem item, std::uint32_t code) {
    auto resolved = quick_access_resolve_item(services, std::move(item));
    if (!resolved) return failed(resolved.error());
    item = std::move(*resolved);
    // Must follow the replacement of `item` above; read earlier, it would be the path from before
    // a rename.
    const std::filesystem::path path = file_path(item.file);
    const bool pending = std::holds_alternative<PendingRecordingFile>(item.file);
    const bool staged = std::holds_alternative<StagedFile>(item.file);
    switch (code) {
        case action::copy:
            if (!services.copy_to_clipboard) return unavailable();
            return void_outcome(services.copy_to_clipboard(path, item.history_id, item.is_image));
        case action::save:
        case action::save_as: {
            const bool ask = code == action::save_as;
            if (pending) {
                if (!services.save_pending) return unavailable();
                return saved_outcome(services.save_pending(path, ask));
            }
            // Files that are already saved take this hook too, not just staged ones.
            if (!services.save_staged) return unavailable();
            return saved_outcome(services.save_staged(path, item.history_id, ask));
        }
        case action::annotate: {
            if (!services.open_editor) return unavailable();
            auto opened = services.open_editor(path, item.history_id);
            if (!opened) return failed(opened.error());
            // false is not an error: the card stays and no message is shown with it.
            return *opened ? close() : keep();
        }
        case action::pin:
            if (!services.pin) return unavailable();
            return void_outcome(services.pin(path, item.history_id));
        case action::upload: {
            if (!services.upload) return unavailable();
            auto uploaded = services.upload(item, path);
            if (!uploaded) return failed(uploaded.error());
            return *uploaded ? close() : keep();
        }
        case action::show_in_folder:
            // The one action where an empty hook has a substitute instead of answering
            // unavailable.
            return void_outcome(services.reveal ? services.reveal(path) : reveal_in_folder(path));
        case action::remove: {
            const std::string question(i18n::native_text(services.language, 86));
            // A missing confirm hook counts as a refusal, so nothing is deleted without a question
            // having been answered.
            if (!services.confirm || !services.confirm(question)) return keep();
            if (pending) {
                if (!services.discard_pending) return unavailable();
                return void_outcome(services.discard_pending(path));
            }
            if (staged) {
                // Without an entry there is nothing to delete from the history, and closing the
                // card is all that is done here.
                if (!item.history_id) return close();
                if (!services.delete_history_entry) return unavailable();
                // No path goes along: the entry is removed, and the history is not asked to delete
                // the staged file.
                return void_outcome(services.delete_history_entry(*item.history_id, std::nullopt));
            }
            if (item.history_id) {
                if (!services.delete_history_entry) return unavailable();
                return void_outcome(services.delete_history_entry(*item.history_id, path));
            }
            std::error_code ec;
            // remove() returns false with a clear error code when there was no file; that case
            // gets the missing-file text, a real failure the system's.
            if (!std::filesystem::remove(path, ec))
                return failed(ec ? ec.message() : std::string(kFileMissing));
            return close();
        }
        case action::export_share_page:
            // Checked before the hook, so an item without an entry gets the timeline's error even
            // when exporting is unavailable.
            if (!item.history_id)
                return failed(recording_timeline::recording_timeline_unavailable());
            if (!services.export_share_page) return unavailable();
            return saved_outcome(services.export_share_page(*item.history_id));
        default:
            return failed(std::string(kNotAvailable));
    }
}

}  // namespace quillex::quick_access
