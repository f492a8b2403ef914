// The quick access overlay on the main thread: one desktop card window per
// card, painted with cairo and pango, placed by the model's layout, with
// hover, clicks, the context menu, keyboard, drag-out and dismiss timers.
// The app owns one overlay and hands it to whoever shows cards: producers on
// any thread call `quick_access_present` and friends with it; the shell
// fills its services once at start.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/quick_access/model.hpp"

namespace quillex::platform {
class ImageWindow;
}

namespace quillex::quick_access {

using Anchor = std::optional<std::pair<double, double>>;

// What the overlay needs from the rest of the app. Empty hooks mean the
// subsystem is not in this build; actions that need one answer its text.
struct OverlayServices {
    std::function<settings::Settings()> settings;
    // Runs a card action (copy, save, annotate, pin, upload, ...) off the
    // main thread and answers close / keep / error through the completion.
    // `owner`: the native id of the card's window (0 when it has none), which
    // the action's questions stay above.
    std::function<void(std::uint64_t card, QuickAccessItem item, std::uint32_t code,
                       std::uint64_t owner)>
        run_action;
    // The message dialog titled "quillex"; the overlay does not wait for it.
    std::function<void(std::string text)> show_message;
    // Keep a card window out of captures while it exists.
    std::function<void(std::string label, platform::ImageWindow* window)> exclude_from_captures;
    std::function<void(std::string label)> include_in_captures;
    // Whether `path` is still the recording state's pending recording;
    // nothing when that cannot be told in time.
    std::function<std::optional<bool>(const std::filesystem::path& path)> is_pending_recording;
    // A card's item with its history entry's current file, before its file
    // is dragged out; the error is reported and the card released.
    std::function<std::expected<QuickAccessItem, std::string>(QuickAccessItem item)> resolve_item;
    // Cancel (14), Retry (15) and Copy link (16) of an upload card, and its
    // close (9).
    std::function<void(std::uint64_t upload_id, std::uint32_t code)> upload_action;
    std::function<Instant()> now;
    // The blocking pool, for thumbnails; a thread of its own without one.
    std::function<void(std::function<void()>)> spawn_blocking;
};
// The cards, their windows and the services of one overlay.
class QuickAccessOverlay;
std::shared_ptr<QuickAccessOverlay> make_quick_access_overlay();

void set_overlay_services(QuickAccessOverlay& overlay, OverlayServices services);

// Any thread: the cards on their way to the main thread (posted by the two
// below or by an upload's status) that it has not shown yet.
std::size_t quick_access_cards_on_their_way(QuickAccessOverlay& overlay);

// Any thread. A failed post drops everything.
void quick_access_present(QuickAccessOverlay& overlay, Anchor anchor, QuickAccessItem item,
                          std::optional<image::Image> thumbnail);
void quick_access_present_background(QuickAccessOverlay& overlay, Anchor anchor,
                                     BackgroundCapture capture);
void quick_access_apply_settings(QuickAccessOverlay& overlay, const settings::Settings& settings);
void quick_access_forget_path(QuickAccessOverlay& overlay, std::filesystem::path path);
void quick_access_post_upload_status(QuickAccessOverlay& overlay, std::uint64_t upload_id,
                                     UploadStatus status, std::uint8_t detail);
// What went wrong in a failed action, where the overlay's message depends
// on it: a missing default upload destination is named, anything else gets
// the general failure text.
enum class ActionFailure : std::uint8_t { other, no_upload_destination };
struct ActionError {
    ActionFailure kind = ActionFailure::other;
    std::string message;
};
// The end of an action started by the overlay.
struct QuickAccessActionResult {
    bool close = false;
    std::optional<std::string> error;
    ActionFailure failure = ActionFailure::other;  // of `error`
};
void quick_access_post_action_finished(QuickAccessOverlay& overlay, std::uint64_t card,
                                       QuickAccessActionResult result);

// Main thread.
std::optional<std::uint64_t> quick_access_show_window(QuickAccessOverlay& overlay, Anchor anchor,
                                                      QuickAccessCardContent content);
void quick_access_set_thumbnail(QuickAccessOverlay& overlay, std::uint64_t card,
                                image::Image thumbnail);
void quick_access_remove_card(QuickAccessOverlay& overlay, std::uint64_t card);
void quick_access_release_card(QuickAccessOverlay& overlay, std::uint64_t card);
void quick_access_dismiss_expired(QuickAccessOverlay& overlay);
void quick_access_handle_input(QuickAccessOverlay& overlay, std::uint64_t card, std::uint32_t code);
// Writes the message to standard error and shows the user the text for
// `failure`.
void quick_access_report_error(QuickAccessOverlay& overlay, const std::string& message,
                               ActionFailure failure = ActionFailure::other);

// Inspection for tests and the bench (main thread): open card ids and the
// X window id and screen rectangle of a card's window.
struct CardWindowInfo {
    unsigned long xid = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool mapped = false;
    bool hovered = false;
    std::string title;
    bool held = false;
    std::vector<std::string> labels;  // of its buttons and menu entries, in order
    bool text_cut = false;            // a notice card's words ended in an ellipsis
};
std::vector<std::uint64_t> quick_access_card_ids(QuickAccessOverlay& overlay);
std::optional<CardWindowInfo> quick_access_card_window(QuickAccessOverlay& overlay,
                                                       std::uint64_t card);
// Closes every card (at exit).
void quick_access_close_all(QuickAccessOverlay& overlay);

// Thumbnail loading off the main thread. A PDF with a history id shows the
// document thumbnail kept for that entry, at `document_thumbnail`.
std::optional<image::Image> quick_access_load_thumbnail(
    const QuickAccessItem& item,
    const std::optional<std::filesystem::path>& document_thumbnail = std::nullopt);

// Writes `bytes` to a new "result-XXXXXX" folder under `quick_access_folder`
// and answers the staged item.
std::expected<QuickAccessItem, std::string> quick_access_stage(
    const std::filesystem::path& quick_access_folder, std::string_view bytes,
    std::string_view extension, std::optional<std::string> history_id);

}  // namespace quillex::quick_access
