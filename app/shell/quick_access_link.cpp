/*
 * Connects the quick access overlay, the cards shown after a capture or recording, to the rest of
 * the application. start_quick_access does the wiring: it gives the overlay its callbacks,
 * registers the hider that takes cards off the screen for a grab, and then publishes the presenter
 * through which capture results arrive. Saved captures come in through quick_access_follow_ups,
 * staged ones through stage_capture_result and recordings through present_recording_card, and they
 * end in quick_access_present. A card's action runs as a blocking job on a freshly built
 * ActionServices, and its result is posted back to the overlay. The shared state here is the
 * CardWindows map and the presenter slot, each behind its own mutex.
 */
#include "app/shell/quick_access_link.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <vector>

#include "app/capture/editable_captures.hpp"
#include "app/capture/own_windows.hpp"
#include "app/document_review/export_files.hpp"
#include "app/media_review/media_lookup.hpp"
#include "app/quick_access/overlay.hpp"
#include "app/runtime/bounded_wait.hpp"
#include "app/runtime/window_event_names.hpp"
#include "app/settings/quick_access_show.hpp"
#include "app/shell/app.hpp"
#include "app/shell/app_services.hpp"
#include "app/shell/capture_delivery.hpp"
#include "app/shell/capture_handoff.hpp"
#include "app/shell/clipboard_services.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/editor_link.hpp"
#include "app/shell/native_dialogs.hpp"
#include "app/shell/notifications.hpp"
#include "app/shell/pins_link.hpp"
#include "app/shell/recording_link.hpp"
#include "app/shell/upload_link.hpp"
#include "app/upload_profiles/credential_secret_store.hpp"
#include "app/upload_profiles/secret_resolution.hpp"
#include "app/uploads/upload_engine.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/dialogs.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/image_window.hpp"
#include "quillex/platform/main_loop.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/text/text.hpp"

namespace quillex::shell {

// The card windows that grabs keep out, by label; touched on the main thread
// and by the grab's hider.
struct CardWindows {
    // Held while the window pointers are used, not just while the map is read, so an entry can't
    // be erased in the middle of a hide or show.
    std::mutex mutex;
    // The pointers are not owned. An entry has to be erased before its window is destroyed,
    // because the hider dereferences whatever it finds here.
    std::map<std::string, platform::ImageWindow*> windows;
};

namespace {

using namespace std::chrono_literals;
namespace qa = quick_access;

// One message covers an unknown id, a relative location and a file that is gone, so history_media
// does not tell these cases apart.
constexpr std::string_view kMediaGone = "Media is no longer in Quillex's history.";

// Without an anchor the coordinates are ignored and the card is presented with an empty Anchor.
quick_access::Anchor anchor_of(const capture::QuickAccessRequest& request) {
    if (!request.anchored) return std::nullopt;
    return std::pair{request.anchor_x, request.anchor_y};
}

// Shared ownership lets the callbacks and posted jobs that copy this pointer keep the map and its
// mutex alive for as long as they need them.
std::shared_ptr<CardWindows> card_windows(App& app) {
    return app.services().quick_access_cards.shared();
}

// Every grab takes the mapped cards off the screen (the server has unmapped
// them when this returns) and puts back those that still exist afterwards.
std::expected<capture::ShowAgain, std::string> hide_cards_for_grab(
    const std::shared_ptr<CardWindows>& cards, qa::QuickAccessOverlay& overlay) {
    // No card listed and none on its way to the main thread (counted from
    // its post until it is listed, so read first): nothing to hide, and no
    // turn of the main loop to wait for before or after the grab.
    if (qa::quick_access_cards_on_their_way(overlay) == 0) {
        // This lock ends with the enclosing block. The main-thread job below takes the same mutex,
        // so holding it during that wait would leave each side waiting for the other.
        std::lock_guard lock(cards->mutex);
        if (cards->windows.empty()) return capture::ShowAgain([] {});
    }
    auto hidden = platform::call_on_main(
        [&cards] {
            // Only cards that were mapped are recorded, so a card that was already hidden before
            // the grab is not brought up by the returned ShowAgain.
            std::vector<std::string> labels;
            std::lock_guard lock(cards->mutex);
            for (const auto& [label, window] : cards->windows)
                if (window->mapped()) {
                    window->hide_and_wait();
                    labels.push_back(label);
                }
            return labels;
        },
        2s);
    // If the main-thread call fails, for instance by running out of its two seconds, the grab
    // receives an error instead of a ShowAgain.
    if (!hidden) return std::unexpected(hidden.error().message);
    return capture::ShowAgain([cards, labels = std::move(*hidden)] {
        // Posted without waiting, so the grab's thread carries on at once. The job copies the
        // labels and the shared pointer because it may run after the ShowAgain itself is gone.
        platform::post_to_main([cards, labels] {
            std::lock_guard lock(cards->mutex);
            // Labels are looked up afresh instead of keeping window pointers, since a card may
            // have closed during the grab and its pointer would then dangle.
            for (const std::string& label : labels)
                if (auto it = cards->windows.find(label); it != cards->windows.end())
                    it->second->show();
        });
    });
}

// Scans the history in order and lets the first entry with this id decide: if its file is unusable
// the search stops there and fails.
std::expected<std::filesystem::path, std::string> history_media(App& app, const std::string& id) {
    for (const settings::HistoryEntry& entry : app.state().history.get_history()) {
        if (entry.id != id) continue;
        std::filesystem::path path(entry.location);
        std::error_code ec;
        // The error_code overload does not throw, so a path that can't be examined counts as
        // missing.
        if (path.is_absolute() && std::filesystem::is_regular_file(path, ec)) return path;
        break;
    }
    return std::unexpected(std::string(kMediaGone));
}

// The MIME type a card's file is uploaded with: a PDF's, else the one the
// media table gives, whose refusal is the failure for any other file.
std::expected<std::string, std::string> upload_mime(const std::filesystem::path& file) {
    // The comparison ignores case, so both "scan.pdf" and "scan.PDF" are taken as PDFs without
    // asking the media table.
    if (text::text_equals_ignore_case(file.extension().string(), ".pdf"))
        return std::string("application/pdf");
    auto type = media_review::media_mime_for_path(file);
    if (!type) return std::unexpected(std::move(type.error()));
    return std::string(type->mime);
}

// Default destination, confirmation, checks of the file, the upload itself,
// then the link (clipboard when `autoCopyLink`) and its history entry.
std::expected<bool, qa::ActionError> upload_card_file(App& app, const qa::QuickAccessItem& item,
                                                      const std::filesystem::path& file) {
    // Failures after the destination has been found share the kind `other`; a missing default
    // destination has a kind of its own, so the overlay can tell it apart.
    const auto failed = [](std::string message) {
        return std::unexpected(qa::ActionError{qa::ActionFailure::other, std::move(message)});
    };
    // `destination` below is a plain pointer found by searching this snapshot's list, so the
    // snapshot has to stay alive until the destination's id has been used after the question.
    const settings::Settings current = app_settings_snapshot(app.state());
    const auto& upload = current.upload;
    const upload_profiles::UploadDestination* destination =
        upload.default_destination ? upload_profiles::find_upload_destination(
                                         upload.destinations, *upload.default_destination)
                                   : nullptr;
    if (destination == nullptr)
        return std::unexpected(
            qa::ActionError{qa::ActionFailure::no_upload_destination,
                            std::string(i18n::native_text(current.language, 77))});
    // The same text is shown in the question and later handed to resolve_confirmed_destination,
    // which ties the upload to what the user agreed to.
    const std::string target = upload_profiles::destination_target(*destination);
    std::string question(i18n::native_text(current.language, 78));
    // 8 is the length of "{target}". In "Upload to {target}?" it is found at 10, and characters 10
    // to 17 are replaced. A translation without the placeholder is shown unchanged.
    if (auto at = question.find("{target}"); at != std::string::npos)
        question.replace(at, 8, target);
    auto confirmed = app.dialogs().ask("quillex", question, i18n::native_text(current.language, 66),
                                       i18n::native_text(current.language, 75));
    // A refusal and a dialog that gave no answer both end as false, which is not an error: nothing
    // has been opened or sent yet.
    if (!confirmed || !*confirmed) return false;
    // The destination as it is now, not as it was when the question was
    // put: one edited or removed meanwhile is refused below.
    const settings::Settings answered = app_settings_snapshot(app.state());

    auto mime = upload_mime(file);
    if (!mime) return failed(std::move(mime.error()));
    std::string extension = file.extension().string();
    // "photo" has an empty extension and "photo." has just the dot, so a size of 1 or less means
    // there is none. ".PNG" passes and becomes "png" below.
    if (extension.size() <= 1 || !text::is_valid_utf8(extension))
        return failed("File extension is missing");
    extension = text::lower_ascii(extension.substr(1));
    upload_profiles::CredentialSecretStore store;
    auto resolved = upload_profiles::resolve_confirmed_destination(answered.upload.destinations,
                                                                   destination->id, target, store);
    if (!resolved) return failed(resolved.error());
    // A bare descriptor that nothing closes automatically. It is closed right after the upload and
    // before the result is checked, so success and failure both release it; a new early return in
    // between would have to close it too.
    auto fd = open_upload_file(file);
    if (!fd) return failed(fd.error());
    // The upload's entry stays as editable as the result it came from.
    const std::optional<settings::EditableCapture> editable =
        load_editable_capture_opt(app, item.history_id);
    auto link = uploads::upload_file_with_progress(app_upload_clients(app), *resolved, std::nullopt,
                                                   extension, *mime, *fd,
                                                   std::make_shared<uploads::UploadProgress>());
    ::close(*fd);
    if (!link) return failed(link.error());
    // Reached only with a link in hand. Whether it is copied follows the settings read after the
    // question, so a change made while the dialog was open counts.
    copy_upload_link(app.state().history, *link, answered.auto_copy_link,
                     editable ? &*editable : nullptr);
    return true;
}

}  // namespace

// Builds a new set on each call. The language is fixed at that moment while the callbacks reach
// the live App by reference, so the App must outlive the returned object.
quick_access::ActionServices quick_access_action_services(App& app) {
    qa::ActionServices s;
    s.language = app_settings_snapshot(app.state()).language;
    s.resolve_history_media = [&app](const std::string& id) { return history_media(app, id); };
    s.save_staged = [&app](const std::filesystem::path& file, const std::optional<std::string>& id,
                           bool ask) -> qa::MaybeSaved {
        // The staged file is read whole into memory, and a read error ends the save before
        // anything is asked or stored.
        auto bytes = platform::read_file(file);
        if (!bytes) return std::unexpected(bytes.error().text());
        StoreRequest request;
        request.image = runtime::EncodedImageSource{
            std::vector<std::uint8_t>(bytes->begin(), bytes->end()), std::nullopt, std::nullopt};
        // The saved file stays as editable as the result it came from.
        request.editable = load_editable_capture_opt(app, id);
        request.capture_type = "edit";
        // `ask` chooses between letting the user pick the place and saving to the folder.
        request.target = ask ? capture::SaveTarget::ask : capture::SaveTarget::folder;
        request.parent_window = "main";
        auto saved = save_capture_to_history(app_capture_system(app), std::move(request));
        if (!saved) return std::unexpected(saved.error());
        // Three outcomes are kept apart: an error, success with a path, and success without one,
        // which is passed on as an empty optional and not as a failure.
        if (!*saved) return std::optional<std::filesystem::path>();
        return std::optional(std::filesystem::path(**saved));
    };
    s.open_editor = [&app](const std::filesystem::path& file,
                           const std::optional<std::string>& id) {
        return open_gallery_in_editor(app, id.value_or(""), capture::editable_tool_catalog(), file);
    };
    s.pin = [&app](const std::filesystem::path& file, const std::optional<std::string>& id) {
        return pin_file_of_history(app, file, id);
    };
    s.copy_to_clipboard = [&app](const std::filesystem::path& file,
                                 const std::optional<std::string>& id, bool is_image) {
        return quick_access_copy(app, id, is_image, file);
    };
    s.save_pending = [&app](const std::filesystem::path& pending, bool ask) -> qa::MaybeSaved {
        auto saved = app_recorder(app).save_pending(
            pending, ask ? recording::Destination::ask : recording::Destination::folder);
        if (!saved) return std::unexpected(saved.error());
        // As with save_staged, a save that ended without a path is reported as empty and not as an
        // error.
        if (!*saved) return std::optional<std::filesystem::path>();
        return std::optional(std::filesystem::path(**saved));
    };
    s.discard_pending =
        [&app](const std::filesystem::path& pending) -> std::expected<void, std::string> {
        auto discarded = app_recorder(app).discard(pending);
        // Returning here keeps recording_changed from being emitted for a discard that failed.
        if (!discarded) return std::unexpected(discarded.error());
        (void)app.emit(runtime::event::recording_changed, json::Value());
        return {};
    };
    s.upload = [&app](const qa::QuickAccessItem& item, const std::filesystem::path& file) {
        return upload_card_file(app, item, file);
    };
    s.delete_history_entry = [&app](const std::string& id,
                                    const std::optional<std::filesystem::path>& path) {
        return app.state().history.history_delete_entry(id, path);
    };
    // The delete question: "Delete" confirms, "Cancel" declines.
    s.confirm = [&app](const std::string& message) {
        auto answer =
            app.dialogs().ask("quillex", message, app.native_text(68), app.native_text(75));
        // A dialog that could not be answered counts as "no", so a deletion needs an explicit yes.
        return answer && *answer;
    };
    return s;
}

// Answers true or false only when the recorder's state could be read; nullopt means "could not
// tell" and must not be taken as "no longer pending".
std::optional<bool> still_pending_recording(App& app, const std::filesystem::path& path) {
    // A recorder busy for longer than a moment does not hold up the main
    // thread: the card is then shown.
    recording::RecordingState& state = app_recorder(app).state();
    auto held = runtime::try_lock_briefly(state.mutex());
    if (!held.owns_lock()) return std::nullopt;
    // The lock already held is moved into adopt, so the state is read under that same lock without
    // taking the mutex a second time.
    auto fields = state.adopt(std::move(held));
    if (!fields) return std::nullopt;
    const std::optional<std::filesystem::path>& pending = (*fields)->pending_path;
    // The paths are compared as text after normalising, so "/a/./b.mp4" equals "/a/b.mp4", but
    // symbolic links are not followed. With no pending recording the answer is false.
    return pending && pending->lexically_normal() == path.lexically_normal();
}

// Must run before capture results can reach the overlay: until the last line here fills the slot,
// app_result_presenter hands out a default-constructed presenter.
void start_quick_access(App& app) {
    qa::OverlayServices services;
    services.settings = [&app] { return app_settings_snapshot(app.state()); };
    services.is_pending_recording = [&app](const std::filesystem::path& path) {
        return still_pending_recording(app, path);
    };
    services.resolve_item = [&app](qa::QuickAccessItem item) {
        return qa::quick_access_resolve_item(quick_access_action_services(app), std::move(item));
    };
    services.show_message = [&app](std::string text) {
        show_message_later(app, std::move(text), "Quick access: ");
    };
    const std::shared_ptr<CardWindows> cards = card_windows(app);
    // From here until include_in_captures is called with the same label, a grab hides this window.
    // Registering a label again replaces its pointer.
    services.exclude_from_captures = [cards](std::string label, platform::ImageWindow* window) {
        std::lock_guard lock(cards->mutex);
        cards->windows[label] = window;
    };
    services.include_in_captures = [cards](std::string label) {
        std::lock_guard lock(cards->mutex);
        cards->windows.erase(label);
    };
    // The hider keeps its own share of the card map but only a reference to the overlay, which
    // therefore has to live as long as the hider can be called.
    app_capture_system(app).own_windows.add_hider(
        [cards, &overlay = app_quick_access(app)] { return hide_cards_for_grab(cards, overlay); });
    services.spawn_blocking = [&app](std::function<void()> job) {
        app.blocking().spawn(std::move(job));
    };
    services.run_action = [&app](std::uint64_t card, qa::QuickAccessItem item, std::uint32_t code,
                                 std::uint64_t owner) {
        // Actions may ask questions, read files or upload, so they run away from the caller's
        // thread. The services are built inside the job and so carry the language in force when it
        // starts. The lambda is mutable so that the captured item can be moved out.
        app.blocking().spawn([&app, card, item = std::move(item), code, owner]() mutable {
            // The card's questions (Delete, Upload) stay above the card.
            const platform::DialogOwner dialogs(owner);
            auto result = qa::run_quick_access_action(quick_access_action_services(app),
                                                      std::move(item), code);
            if (card == 0) {  // a background card's Show: the card is gone already
                // With no card left to update, success needs no report; only an error is posted,
                // under card id 0.
                if (result.error)
                    qa::quick_access_post_action_finished(app_quick_access(app), 0,
                                                          std::move(result));
                return;
            }
            qa::quick_access_post_action_finished(app_quick_access(app), card, std::move(result));
        });
    };
    services.upload_action = [&app](std::uint64_t upload_id, std::uint32_t code) {
        upload_card_action(app, upload_id, code);
    };
    // The overlay gets its services before the presenter is published below, so a result arriving
    // through the presenter finds the callbacks in place.
    qa::set_overlay_services(app_quick_access(app), std::move(services));
    capture::ResultPresenter presenter;
    presenter.saved = [&app](const capture::QuickAccessRequest& request) {
        return quick_access_follow_ups(app, request);
    };
    presenter.announce = [&app](const capture::QuickAccessRequest& request) {
        return play_capture_sound(app, request, qa::BackgroundCapture{});
    };
    presenter.stage = [&app](const capture::QuickAccessRequest& request,
                             std::span<const std::uint8_t> bytes, std::string_view extension,
                             const std::optional<std::string>& entry) {
        stage_capture_result(app, request, bytes, extension, entry);
    };
    // The mutex pairs with app_result_presenter, which may read the slot while it is being
    // replaced.
    std::lock_guard lock(app.result_presenter_mutex);
    app.result_presenter_slot = std::make_shared<capture::ResultPresenter>(std::move(presenter));
}

// Returns a copy made under the lock, so the caller runs the callbacks without holding the mutex
// and a later replacement of the slot does not affect it.
capture::ResultPresenter app_result_presenter(App& app) {
    std::lock_guard lock(app.result_presenter_mutex);
    if (!app.result_presenter_slot) return {};
    return *app.result_presenter_slot;
}

// A stopped recording's card, unless the settings say "never".
static void present_recording_card(App& app, qa::QuickAccessFile file, qa::Anchor anchor) {
    if (!settings::quick_access_card_wanted(app_settings_snapshot(app.state()).quick_access_show,
                                            false))
        return;
    // Recording cards are presented without a history id and without a ready-made thumbnail.
    qa::quick_access_present(app_quick_access(app), anchor,
                             qa::QuickAccessItem{std::move(file), std::nullopt, false},
                             std::nullopt);
}

// The file is wrapped as PendingRecordingFile, whereas present_saved_recording uses SavedFile;
// that type is what separates a recording still to be saved or discarded from one already on disk.
void present_pending_recording(App& app, const std::filesystem::path& pending, qa::Anchor anchor) {
    present_recording_card(app, qa::PendingRecordingFile{pending}, anchor);
}

void forget_pending_recording(App& app, const std::filesystem::path& pending) {
    qa::quick_access_forget_path(app_quick_access(app), pending);
}

void present_saved_recording(App& app, const std::filesystem::path& saved, qa::Anchor anchor) {
    present_recording_card(app, qa::SavedFile{saved}, anchor);
}

qa::QuickAccessOverlay& app_quick_access(App& app) {
    return app.services().quick_access_overlay.get(qa::make_quick_access_overlay);
}

// Plays the sound and shows the background notice at most once per announced request, and returns
// whether the caller should still show the ordinary card. It is reached from the presenter's
// announce and from the follow-ups of a saved capture, which may both run for one request.
bool play_capture_sound(App& app, const capture::QuickAccessRequest& request,
                        quick_access::BackgroundCapture outcome) {
    if (!request.announced) return request.show;
    // Testing and setting in one step lets only the first of two callers through, even if they
    // race. Copies of the request share the flag through the pointer. The later caller gets false,
    // even where the first got request.show.
    if (request.announced->exchange(true)) return false;
    const settings::Settings current = app_settings_snapshot(app.state());
    if (current.capture_sound) app.play_shutter_sound();
    // The notice is for automatic captures that show no card. With sound and confirmation on,
    // `automatic` true and `show` false, the first call plays the sound, presents the notice and
    // returns false; a second call does nothing and returns false too.
    if (current.confirm_background_captures && request.automatic && !request.show) {
        qa::quick_access_present_background(app_quick_access(app), anchor_of(request),
                                            std::move(outcome));
        return false;
    }
    return request.show;
}

// The request is taken by value and copied into both callbacks, because they run after this
// function has returned.
settings::CaptureFollowUps quick_access_follow_ups(App& app, capture::QuickAccessRequest request) {
    settings::CaptureFollowUps follow_ups;
    follow_ups.play_capture_sound = [&app, request](const std::filesystem::path& saved) {
        return play_capture_sound(app, request, qa::BackgroundCapture{saved});
    };
    follow_ups.present_quick_access = [&app, request](const std::filesystem::path& saved,
                                                      const std::optional<std::string>& id) {
        qa::QuickAccessItem item{qa::SavedFile{saved}, id, true};
        std::optional<std::filesystem::path> document_thumbnail;
        // The document thumbnail path needs both a data folder and a history id; lacking either,
        // the loader is given none.
        if (auto data = app.data_folder(); data && id)
            document_thumbnail = document_review::document_thumbnail_path(*data, *id);
        // The thumbnail is loaded while `item` is still whole, since the item is moved into the
        // overlay below. If none loads, the card is presented without one.
        auto thumbnail = qa::quick_access_load_thumbnail(item, document_thumbnail);
        if (thumbnail) *thumbnail = qa::thumbnail_fit_size(*thumbnail);
        qa::quick_access_present(app_quick_access(app), anchor_of(request), std::move(item),
                                 std::move(thumbnail));
    };
    return follow_ups;
}

// Returns nothing: if the data folder is unavailable or staging fails, a diagnostic is written and
// no card appears.
void stage_capture_result(App& app, const capture::QuickAccessRequest& request,
                          std::span<const std::uint8_t> bytes, std::string_view extension,
                          const std::optional<std::string>& entry) {
    auto folder = app.data_folder();
    if (!folder) {
        platform::diagnostic("Quick access staging failed: ", folder.error());
        return;
    }
    // The bytes are only viewed as characters here, not copied, so the caller's buffer has to stay
    // valid during this call.
    auto item = qa::quick_access_stage(
        *folder / "quick-access",
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), extension,
        entry);
    if (!item) {
        platform::diagnostic("Quick access staging failed: ", item.error());
        return;
    }
    // Has to come before the item is moved into quick_access_present.
    auto thumbnail = qa::quick_access_load_thumbnail(*item);
    qa::quick_access_present(app_quick_access(app), anchor_of(request), std::move(*item),
                             std::move(thumbnail));
}

}  // namespace quillex::shell
