/*
 * Connects the image editor to the app: it opens the editor on a capture, gallery entry, clipboard
 * picture, document page or command-line image, and carries out what the editor window sends back.
 * Each opener wraps its source in a loader that runs on the blocking pool and passes it, with an
 * AppEditorHost, to ie::open_image_editor. The commands then work on the one EditorState held by
 * the app services, which also serves image requests and knows the open document. An export
 * arrives as a raw body plus headers, is split and checked, then goes to the branch for its
 * action. Saving presets stands apart and updates the settings under their write lock.
 */
#include "app/shell/editor_link.hpp"

#include <array>

#include "app/capture/capture_actions.hpp"
#include "app/capture/capture_pdf.hpp"
#include "app/capture/editable_captures.hpp"
#include "app/document_review/manifest_cache.hpp"
#include "app/document_review/review_sessions.hpp"
#include "app/image_editor/preset_assets.hpp"
#include "app/image_editor/quick_access_copy.hpp"
#include "app/runtime/window_event_names.hpp"
#include "app/settings/history_editable.hpp"
#include "app/settings/quick_access_show.hpp"
#include "app/settings/settings_store.hpp"
#include "app/shell/app.hpp"
#include "app/shell/app_services.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/capture_delivery.hpp"
#include "app/shell/clipboard_services.hpp"
#include "app/shell/command_args.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/document_review_link.hpp"
#include "app/shell/library_link.hpp"
#include "app/shell/media_review_link.hpp"
#include "app/shell/pins_link.hpp"
#include "app/shell/record_forms.hpp"
#include "app/shell/timeline_link.hpp"
#include "app/shell/upload_link.hpp"
#include "app/shell/window_ops.hpp"
#include "app/upload_profiles/credential_secret_store.hpp"
#include "quillex/platform/clipboard.hpp"
#include "quillex/platform/files.hpp"
#include "shared/image/limits.hpp"
#include "shared/text/text.hpp"

namespace quillex::shell {

namespace ie = image_editor;

namespace {

// The window operations that the editor code calls through ie::EditorWindowHost. It holds only a
// reference to the app, and the openers below create it on the stack for a single open call, so it
// must not be kept beyond that call.
class AppEditorHost final : public ie::EditorWindowHost {
  public:
    explicit AppEditorHost(App& app) : app_(app) {}
    std::string native_text(i18n::TextId id) override { return app_.native_text(id); }
    // Makes sure the editor window exists, then returns whether it is visible at this moment. A
    // window that is already there is reused as it is; a new one is created hidden, so nothing
    // appears until show_window runs.
    std::expected<bool, std::string> prepare_window() override {
        platform::WebHost* web = app_.web();
        if (web == nullptr) return std::unexpected(std::string(kNotAvailable));
        if (!web->has_window(ie::kEditorWindow)) {
            platform::WindowOptions options;
            options.label = std::string(ie::kEditorWindow);
            options.url = std::string(ie::kEditorPage);
            options.title = app_.native_text(ie::kTextEditorTitle);
            options.inner_size = platform::ScreenSize{1040, 740};
            options.min_inner_size = platform::ScreenSize{480, 360};
            options.centered = true;
            options.visible = false;
            if (auto made = web->create_window(options); !made)
                return std::unexpected(made.error().message);
        }
        auto visible = web->is_visible(ie::kEditorWindow);
        if (!visible) return std::unexpected(visible.error().message);
        return *visible;
    }
    // Restores a minimized window before showing it and focuses it last. An error in either of the
    // first two steps ends the call, so focus is requested only after the window was shown.
    std::expected<void, std::string> show_window() override {
        platform::WebHost* web = app_.web();
        if (web == nullptr) return std::unexpected(std::string(kNotAvailable));
        if (auto restored = web->unminimize(ie::kEditorWindow); !restored)
            return std::unexpected(restored.error().message);
        if (auto shown = web->show(ie::kEditorWindow); !shown)
            return std::unexpected(shown.error().message);
        focus_window(app_, ie::kEditorWindow);
        return {};
    }
    // The event carries a null payload; the image itself is fetched through
    // cmd_pending_editor_image.
    std::expected<void, std::string> emit_request() override {
        return app_.emit_to(ie::kEditorWindow, runtime::event::image_editor_request, json::Value());
    }
    // Best effort: without a web host nothing happens, and a failed hide is dropped because this
    // method has no way to return it.
    void hide_window() override {
        if (platform::WebHost* web = app_.web()) (void)web->hide(ie::kEditorWindow);
    }

  private:
    App& app_;
};

Answer editor_refusal(App& app) { return Answer::error(app.native_text(ie::kTextEditorFailed)); }
Answer undecodable(App& app) {
    return Answer::error(
        app.native_text(ie::editor_image_error_text(ie::EditorImageError::undecodable)));
}

// The action words that cmd_export_editor_image accepts, compared exactly, case included. Each
// needs its own branch there; a word added only here would fall through to the refusal at the end
// of that command.
constexpr std::array<std::string_view, 7> kActions = {"copy", "save",   "saveAs",  "savePdf",
                                                      "pin",  "upload", "document"};

// The editor's length headers: printable ASCII, an optional "+", then
// decimal digits that fit 64 bits; anything else counts as absent.
std::optional<std::uint64_t> header_length(const std::vector<platform::Header>& headers,
                                           std::string_view name) {
    const std::string* value = platform::find_header(headers, name);
    if (value == nullptr) return std::nullopt;
    std::string_view text = *value;
    if (text.starts_with('+')) text.remove_prefix(1);
    // Catches both an empty header and a lone "+". Without it the loop would run zero times and
    // the length would read as 0 instead of absent.
    if (text.empty()) return std::nullopt;
    std::uint64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests whether number * 10 + digit would pass the 64-bit maximum, before computing it.
        // For 18446744073709551615 the last step compares 1844674407370955161 with an equal bound
        // and goes on; with a final 6 the bound is one lower and the value is refused.
        if (number > (UINT64_MAX - digit) / 10) return std::nullopt;
        number = number * 10 + digit;
    }
    return number;
}

// The card of an editor result sits beside the editor and plays no shutter
// sound. A saved or uploaded image gets an image card, which "automatic"
// shows as well; the PDF a media card, which it does not.
capture::QuickAccessRequest editor_card_request(App& app, bool not_for_automatic) {
    capture::QuickAccessRequest request;
    // The anchor is set only when the monitor centre is known; otherwise the request is marked
    // unanchored and the coordinates keep their defaults.
    if (auto centre = main_window_monitor_center(app, ie::kEditorWindow)) {
        request.anchor_x = centre->first;
        request.anchor_y = centre->second;
    } else {
        request.anchored = false;
    }
    request.show = settings::quick_access_card_wanted(
        app_settings_snapshot(app.state()).quick_access_show, not_for_automatic);
    return request;
}
capture::QuickAccessRequest request_editor_image_card(App& app) {
    return editor_card_request(app, false);
}
capture::QuickAccessRequest request_editor_media_card(App& app) {
    return editor_card_request(app, true);
}

}  // namespace

// The editor state shared by the openers, the export commands and the two callbacks made below.
ie::EditorState& app_editor_state(App& app) { return app.services().editor.get(); }

// The handler keeps a pointer to the editor state, so the state must outlive it. The asking
// window's label is passed along with method and path, so serve_image can take the window into
// account.
platform::SchemeHandler editor_scheme_handler(App& app) {
    return [state = &app_editor_state(app)](platform::SchemeRequest request,
                                            platform::SchemeResponder responder) {
        responder.respond(state->serve_image(request.window_label, request.method, request.path));
    };
}

// The state is asked at each call, not when the callback is made, so one callback follows
// documents as they open and close. With no document it returns nothing, which both
// editor_session_permits and the PDF export take as permission.
EditorSessionPermission editor_text_permission(App& app) {
    return [state = &app_editor_state(app)]() -> std::optional<bool> {
        const auto document = state->current_document();
        if (!document) return std::nullopt;
        return document->allow_text;
    };
}

namespace {

// Reading and checking an image (up to 280 MB) is slow work: it goes to
// the blocking pool, whichever thread opens the editor.
ie::EditorLoader on_blocking_pool(App& app, const ie::EditorLoader& loader) {
    // The wrapper borrows `loader`, so it may be used only while the opener's own call lasts.
    // get() blocks the calling thread until the pool has finished, which keeps the inner reference
    // valid for the whole load.
    return [&app, &loader] { return app.blocking().submit([&loader] { return loader(); }).get(); };
}

}  // namespace

// Opens an image that belongs to no document: the nullopt stands where
// open_image_editor_for_document passes its reference, which the "document" export needs as its
// target.
std::expected<bool, std::string> open_app_image_editor(App& app, const ie::EditorLoader& loader,
                                                       ie::SharedFlag flag) {
    AppEditorHost host(app);
    return ie::open_image_editor(app_editor_state(app), host, on_blocking_pool(app, loader),
                                 std::nullopt, std::move(flag));
}

// Encodes the pixels as PNG first, since the editor is given encoded bytes with their media type.
// A failed encoding is reported as undecodable, the same error an unusable image gets.
std::expected<bool, std::string> open_capture_in_editor(App& app, const image::Image& picture) {
    auto loader = [&picture]() -> std::expected<ie::LoadedEditorImage, ie::EditorImageError> {
        auto png = image::encode_png(image::view_of(picture));
        if (!png) return std::unexpected(ie::EditorImageError::undecodable);
        // A finished capture that nothing else holds (a scrolling result,
        // a document route's grab).
        return ie::LoadedEditorImage{std::move(*png), "image/png", {}, true};
    };
    return open_app_image_editor(app, loader, std::make_shared<std::atomic<bool>>(false));
}

std::expected<bool, std::string> open_image_editor_for_document(
    App& app, const ie::EditorDocumentRef& reference) {
    auto documents = document_review::documents_dir(review_app(app));
    if (!documents) return std::unexpected(documents.error().message);
    // The page's file as it is now; the write-back checks it is still there.
    ie::EditorDocumentRef opened = reference;
    // If the manifest cannot be loaded or the index lies past its last page, page_file keeps the
    // value from `reference`. No error is returned here, because the loader below repeats both
    // checks and reports them.
    if (auto manifest = document_review::load_document_manifest(*documents, reference.document_id);
        manifest && reference.page_index < manifest->manifest.pages.size())
        opened.page_file = manifest->manifest.pages[reference.page_index].file;
    auto loader =
        [folder = *documents, id = reference.document_id, index = reference.page_index,
         file = opened.page_file]() -> std::expected<ie::LoadedEditorImage, ie::EditorImageError> {
        // The manifest is read again on the pool, and the page must still name the file recorded
        // above. If pages moved in between, the same index could mean another page; the load then
        // fails as unreadable instead of opening the wrong one.
        auto loaded = document_review::load_document_manifest(folder, id);
        if (!loaded) return std::unexpected(ie::EditorImageError::unreadable);
        if (index >= loaded->manifest.pages.size() || loaded->manifest.pages[index].file != file)
            return std::unexpected(ie::EditorImageError::unreadable);
        auto manifest = std::make_shared<const document_review::LoadedManifest>(std::move(*loaded));
        auto page = document_review::document_load_page_image(manifest, std::size_t(index));
        if (!page) return std::unexpected(ie::EditorImageError::unreadable);
        // Each side and the total area have their own limit, so a picture with both sides in range
        // can still be too large. The area is computed in 64 bits so that the product does not
        // wrap below the limit.
        if (page->width > image::max_image_side || page->height > image::max_image_side ||
            std::uint64_t(page->width) * page->height > image::max_image_pixels)
            return std::unexpected(ie::EditorImageError::too_large);
        auto png = image::encode_png(image::view_of(*page));
        if (!png) return std::unexpected(ie::EditorImageError::undecodable);
        return ie::LoadedEditorImage{std::move(*png), "image/png", {}};
    };
    AppEditorHost host(app);
    return ie::open_image_editor(app_editor_state(app), host, on_blocking_pool(app, loader), opened,
                                 nullptr);
}

// Finds the saved image of a history entry. Nothing is returned when the entry has no location,
// when its file is not one of the listed image types, or when the file is gone, so callers need
// not tell these cases apart.
std::optional<std::filesystem::path> history_image_file(App& app, std::string_view id) {
    auto location = saved_location(app, id);
    if (!location) return std::nullopt;
    const std::filesystem::path path(*location);
    // Only this copy of the extension is lowered for the comparison: "shot.PNG" is accepted and
    // its path is returned with its spelling unchanged.
    const std::string extension = text::lower_ascii(path.extension().string());
    if (extension != ".png" && extension != ".jpg" && extension != ".jpeg" && extension != ".webp")
        return std::nullopt;
    std::error_code ec;
    // The error_code overload makes a path that cannot be examined count as no file, where the
    // other overload would throw.
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    return path;
}

std::optional<settings::EditableCapture> load_editable_capture(App& app, std::string_view id,
                                                               std::span<const std::string> tools) {
    auto data = app.data_folder();
    if (!data) return std::nullopt;
    // The lambda returns `editable` by value, so this is a copy and the load below does not hold
    // on to the live settings while it works on files.
    const auto editable =
        app.state().settings.read([](const settings::Settings& s) { return s.editable; });
    return capture::load_editable_capture(app.state().history, editable,
                                          *data / settings::kEditableCapturesFolder, id,
                                          std::chrono::system_clock::now(), tools);
}

// Variant for callers that may have no history entry: a missing id gives nothing, and the full
// tool catalog is used where load_editable_capture lets the caller pass its own list.
std::optional<settings::EditableCapture> load_editable_capture_opt(
    App& app, const std::optional<std::string>& history_id) {
    if (!history_id) return std::nullopt;
    return load_editable_capture(app, *history_id, capture::editable_tool_catalog());
}

// Gathers the possible sources and leaves the choice among them to ie::load_gallery_editor_image.
// An empty history_id leaves both history callbacks unset, so only `file` can supply the image.
// The callbacks do their reading when called and borrow history_id, `tools` and the app, so
// loading must finish before this function returns.
std::expected<bool, std::string> open_gallery_in_editor(App& app, std::string history_id,
                                                        std::span<const std::string> tools,
                                                        std::optional<std::filesystem::path> file) {
    ie::GalleryEditorSource source;
    if (!history_id.empty()) {
        source.editable = [&app, &history_id,
                           tools]() -> std::optional<ie::GalleryEditorSource::Editable> {
            auto kept = load_editable_capture(app, history_id, tools);
            if (!kept) return std::nullopt;
            return ie::GalleryEditorSource::Editable{std::move(kept->png),
                                                     std::move(kept->annotations)};
        };
        source.saved_image = [&app, &history_id] { return history_image_file(app, history_id); };
    }
    source.file = std::move(file);
    return open_app_image_editor(app, [&source] { return ie::load_gallery_editor_image(source); });
}

std::expected<bool, std::string> open_clipboard_in_editor(App& app) {
    return open_app_image_editor(app, [] {
        auto png = platform::clipboard_read_png();
        if (png) return ie::editor_image_from_clipboard(std::move(*png));
        // A clipboard that holds no picture is kept apart from one that could not be read, so the
        // two can be reported differently. Every other error kind counts as unreadable.
        return ie::editor_image_from_clipboard(
            std::unexpected(png.error().kind == platform::ClipboardErrorKind::content_not_available
                                ? ie::ClipboardReadFailure::no_image
                                : ie::ClipboardReadFailure::unreadable));
    });
}

// Brings up the main window before sending the error event, so that there is a window to show the
// message. Both results are dropped, because this is already the error path.
void report_image_editor_error(App& app, const std::string& message) {
    (void)show_main_window(app);
    (void)app.emit(runtime::event::image_editor_error, json::Value(message));
}

// Supplies the app's side of a copy as three callbacks and lets ie::quick_access_copy_job decide
// which to use: load the editable capture, put a picture on the clipboard, or put the file itself
// there. They borrow the app and serve this one call.
std::expected<void, std::string> quick_access_copy(App& app,
                                                   const std::optional<std::string>& history_id,
                                                   bool is_image,
                                                   const std::filesystem::path& file) {
    ie::QuickAccessCopyServices services;
    services.editable =
        [&app](const std::string& id) -> std::optional<ie::QuickAccessCopyServices::Editable> {
        auto kept = load_editable_capture(app, id, capture::editable_tool_catalog());
        if (!kept) return std::nullopt;
        return ie::QuickAccessCopyServices::Editable{std::move(kept->png),
                                                     std::move(kept->annotations)};
    };
    // The copy is recorded like every image copy: a `copy` entry that keeps
    // the item's editable capture.
    services.write_image = [&app](
                               const image::Image& picture,
                               const std::optional<ie::QuickAccessCopyServices::Editable>& editable)
        -> std::expected<void, std::string> {
        const pins::PinImage packed = pins::pin_image_from(picture);
        // The clipboard comes first. If it fails, the error is returned and no history entry is
        // made; once it has succeeded, a failure to record the entry is ignored, because the copy
        // the user asked for is already there.
        if (auto copied = clipboard_set_image(packed.pixels, packed.width, packed.height); !copied)
            return copied;
        capture::CopiedCapture copy;
        copy.picture = picture;
        if (editable)
            copy.editable =
                settings::EditableCapture{editable->png, json::Array(editable->annotations)};
        (void)capture::save_capture_with_timeline_still(app_capture_system(app).host,
                                                        std::move(copy));
        return {};
    };
    services.write_file = [](const std::filesystem::path& path) {
        return clipboard_write_file_drop(path);
    };
    return ie::quick_access_copy_job(services, history_id, is_image, file);
}

namespace commands {

// No file is passed, so the history entry is the only source; an empty id leaves the loader
// without one.
Reply<bool> cmd_open_gallery_image(App& app, const Call&, const OpenGalleryImageArgs& args) {
    auto opened = open_gallery_in_editor(app, args.id, args.tools, std::nullopt);
    if (!opened) return refusal(opened.error());
    return *opened;
}

Reply<bool> cmd_open_clipboard_image(App& app, const Call&) {
    auto opened = open_clipboard_in_editor(app);
    if (!opened) return refusal(opened.error());
    return *opened;
}

// Reserved for the editor window. Another window gets the general editor failure text, and the
// pending image is left for the editor to take.
Reply<std::optional<ie::PendingEditorImage>> cmd_pending_editor_image(App& app, const Call& call) {
    if (call.window_label != ie::kEditorWindow) return std::unexpected(editor_refusal(app));
    return app_editor_state(app).take_pending_editor_image();
}

Reply<bool> cmd_finish_editor_request(App& app, const Call& call,
                                      const FinishEditorRequestArgs& args) {
    // The reader's own message names what was given and what it may be.
    const auto outcome = editor_outcome_from_value(args.outcome);
    // The outcome is read before the window is checked, so a malformed one is answered with its
    // argument error whichever window sent it.
    if (!outcome) return refusal(invalid_args(call, "outcome", outcome.error().to_string()));
    if (call.window_label != ie::kEditorWindow) return std::unexpected(editor_refusal(app));
    return app_editor_state(app).finish_editor_request(args.id, *outcome);
}

// Goes further than the host's hide_window: it also releases the page and returns a failure to the
// caller. prepare_window creates the window anew if it no longer exists at the next open.
Reply<Unit> cmd_hide_image_editor(App& app, const Call& call) {
    if (call.window_label != ie::kEditorWindow) return std::unexpected(editor_refusal(app));
    platform::WebHost* web = app.web();
    if (web == nullptr) return refusal(std::string(kNotAvailable));
    // The editor starts afresh for each image, so its page need not stay.
    if (auto hidden = web->hide_and_release(call.window_label); !hidden)
        return refusal(hidden.error().message);
    return Unit{};
}

// Carries out one export. The image bytes are the request body; the action, the part lengths and
// the upload target are headers. Checks common to all actions come first, then one branch acts and
// returns its own answer. Source and annotations are either both present, in the split form, or
// both absent, and only the split form lets a branch keep an editable capture. Branches may move
// the shared locals freely because each returns before the next could read them.
Reply<capture::EditorExportResult> cmd_export_editor_image(App& app, const Call& call) {
    if (call.window_label != ie::kEditorWindow) return std::unexpected(editor_refusal(app));
    const auto action = editor_request_header_text(call.headers, "quillex-editor-action");
    const std::string* raw_action = platform::find_header(call.headers, "quillex-editor-action");
    // The raw header must equal its decoded text, which rules out encoded and parameter forms:
    // "copy=1" decodes to "copy" but is refused.
    if (!action || raw_action == nullptr || *raw_action != *action ||
        std::find(kActions.begin(), kActions.end(), *action) == kActions.end())
        return std::unexpected(editor_refusal(app));
    // An export must come as a raw body; a call that carries arguments instead is refused before
    // the body is split.
    if (call.arguments) return std::unexpected(undecodable(app));
    const std::span<const std::uint8_t> body(
        reinterpret_cast<const std::uint8_t*>(call.body.data()), call.body.size());
    auto payload = validate_editor_payload_sizes(
        body, header_length(call.headers, "quillex-editor-flattened-length"),
        header_length(call.headers, "quillex-editor-source-length"));
    // An empty body without lengths passes the size check as a whole image of zero bytes, so
    // emptiness has to be tested here.
    if (!payload || payload->flattened.empty()) return std::unexpected(undecodable(app));
    // The split accepts any JSON document, even a plain string, while as_array below needs an
    // array.
    if (payload->annotations && !payload->annotations->is_array())
        return std::unexpected(undecodable(app));

    // The payload only borrows from the call's body. Owned copies let the branches move the parts
    // into requests and hand them to pool work.
    std::vector<std::uint8_t> flattened(payload->flattened.begin(), payload->flattened.end());
    std::optional<std::vector<std::uint8_t>> source;
    if (payload->source) source.emplace(payload->source->begin(), payload->source->end());
    std::optional<std::vector<json::Value>> annotations;
    if (payload->annotations) annotations = payload->annotations->as_array();
    // While a recording runs, what the export makes is also a still of it.
    capture::RecordingStill still = recording_still(app);

    if (*action == "copy") {
        auto pixels = clipboard_image_within_limits(runtime::EncodedImageSource{flattened, {}, {}});
        if (!pixels) return refusal(pixels.error());
        // Packed from the image without moving it, because the same pixels go into the history
        // entry below.
        const pins::PinImage packed = pins::pin_image_from(*pixels);
        if (auto copied = clipboard_set_image(packed.pixels, packed.width, packed.height); !copied)
            return refusal(copied.error());
        // Recorded like every image copy: a `copy` entry that keeps what the
        // editor had open. The editor's card goes only with saves and uploads.
        capture::CopiedCapture copy;
        copy.picture = std::move(*pixels);
        copy.still = std::move(still);
        // Holds for the split form only; a whole-form copy is recorded as a flat picture. The
        // clipboard already has the image by now, so the result of recording it is ignored.
        if (source && annotations)
            copy.editable =
                settings::EditableCapture{std::move(*source), json::Array(*annotations)};
        (void)capture::save_capture_with_timeline_still(app_capture_system(app).host,
                                                        std::move(copy));
        return capture::ExportWord::copied;
    }
    if (*action == "save" || *action == "saveAs") {
        // The full form keeps what the editor had open, so the saved entry
        // opens again with its annotations.
        std::optional<settings::EditableCapture> editable;
        // Copies both parts, and must run before the request is built: the request moves the
        // originals into its image source, and an editable capture made after that would be empty.
        if (source && annotations)
            editable = settings::EditableCapture{*source, json::Array(*annotations)};
        // "save" and "saveAs" share this request and differ only in the target, the folder or
        // asking for a place.
        StoreRequest request{
            runtime::EncodedImageSource{std::move(flattened), std::move(source),
                                        std::move(annotations)},
            std::move(editable),
            "edit",
            *action == "saveAs" ? capture::SaveTarget::ask : capture::SaveTarget::folder,
            std::string(ie::kEditorWindow),
            request_editor_image_card(app),
            std::move(still)};
        auto saved = save_capture_to_history(app_capture_system(app), std::move(request));
        if (!saved) return refusal(saved.error());
        return capture::export_saved(std::move(*saved));
    }
    if (*action == "pin") {
        // Decoding runs on the pool while this thread waits in get(), so `flattened` stays alive
        // for the lambda that captures it by reference.
        auto decoded = app.blocking()
                           .submit([&]() -> std::expected<image::Image, std::string> {
                               auto checked = image::decode_checked(flattened);
                               if (!checked) return std::unexpected(checked.error().message);
                               return std::move(checked->image);
                           })
                           .get();
        if (!decoded) return refusal(decoded.error());
        pins::PinWindowRequest request;
        // The decoded picture is kept only for a recording's still.
        request.image = std::make_shared<pins::PinImage>(
            still.pixels ? pins::pin_image_from(*decoded)
                         : pins::pin_image_from(std::move(*decoded)));
        if (source && annotations) request.draft = pins::PinDraft{std::move(*source), *annotations};
        // A pin that fails to open returns before the still is handed over, so the recording only
        // receives pictures that were really pinned.
        auto pinned = app_pins(app).open(std::move(request));
        if (!pinned) return refusal(pinned.error());
        // The pin is open; the recording keeps the picture as it was pinned.
        if (still.pixels)
            app.blocking().spawn([still = std::move(still), picture = std::move(*decoded)] {
                // This task is not waited for. It owns the still and the picture, so the command
                // can answer and drop its locals before the task runs.
                still.pixels(picture);
            });
        return capture::ExportWord::pinned;
    }
    if (*action == "upload") {
        // Destination and confirmed target are both required. They are form-decoded, so "%2F"
        // arrives as "/", and a missing or unprintable header ends the upload before anything is
        // sent.
        auto destination = editor_request_header_text(call.headers, "quillex-editor-destination");
        if (!destination) return std::unexpected(editor_refusal(app));
        auto target = editor_request_header_text(call.headers, "quillex-editor-confirmed-target");
        if (!target) return std::unexpected(editor_refusal(app));
        // The uploaded entry keeps what the editor had open, as a saved one does.
        std::optional<settings::EditableCapture> editable;
        if (source && annotations)
            editable =
                settings::EditableCapture{std::move(*source), json::Array(std::move(*annotations))};
        upload_profiles::CredentialSecretStore store;
        // The picture to upload is the flattened image alone. The source image and annotations
        // travel separately, in the follow-ups, for the history entry.
        auto uploaded = upload_image_to_history(
            app_capture_system(app), runtime::EncodedImageSource{std::move(flattened), {}, {}},
            UploadChoice{std::move(*destination), std::move(*target)}, store,
            app_upload_clients(app),
            UploadFollowUps{request_editor_image_card(app), std::move(still), std::move(editable)});
        if (!uploaded) return refusal(uploaded.error());
        return std::move(*uploaded);
    }
    if (*action == "savePdf") {
        // The page as it is shown: one PDF page from the flattened image, its
        // text layer only where the open request allows text.
        capture::CaptureSystem& system = app_capture_system(app);
        // The lambda empties the local `flattened` through its reference, which works because
        // run_blocking_and_wait returns only when the lambda is done. The rest of this branch uses
        // `pixels` instead.
        auto pixels = capture::run_blocking_and_wait(system.host, [&flattened] {
            return clipboard_image_within_limits(
                runtime::EncodedImageSource{std::move(flattened), {}, {}});
        });
        if (!pixels) return refusal(pixels.error());
        // Asked at export time, so it reflects the document open now. With no document open the
        // text layer is allowed.
        const bool text_allowed = editor_text_permission(app)().value_or(true);
        capture::CaptureQuickAccess card;
        card.request = request_editor_media_card(app);
        card.capture_type = "edit";
        capture::CapturePdfInput input{
            std::move(*pixels), "edit",      std::move(card), std::string(ie::kEditorWindow), false,
            text_allowed,       std::nullopt};
        auto saved = capture::run_blocking_and_wait(system.host, [&system, &input] {
            return capture::write_capture_pdf(system.host, std::move(input));
        });
        if (!saved) return refusal(saved.error());
        // Null when the dialog was cancelled: the editor stays open.
        return capture::export_saved_pdf(std::move(*saved));
    }
    if (*action == "document") {
        // The target is the reference given when the editor was opened, including the page file
        // recorded then, so the write-back can notice a page that has changed since. An image
        // opened without a document has no target and is refused.
        const auto target = app_editor_state(app).current_document();
        if (!target) return std::unexpected(editor_refusal(app));
        // Only the flattened image goes back to the page; source and annotations play no part in
        // this branch even if they were sent.
        auto written = app.blocking()
                           .submit([&] {
                               return document_review::write_back_document_page(
                                   review_app(app), target->review_session, target->document_id,
                                   std::uint32_t(target->page_index), target->page_file, flattened);
                           })
                           .get();
        if (!written) return refusal(written.error());
        return capture::EditorExportWord::applied;
    }
    // Not reached as long as every word in kActions has a branch above.
    return refusal(std::string(kNotAvailable));
}

// Replaces the stored background presets with the caller's set. The argument is parsed and checked
// on the calling thread; storing pictures and writing settings run as one pool job that this
// command waits for. The answer is the set as stored, with its new revision, which the caller must
// send with its next save.
Reply<ie::BackgroundPresets> cmd_save_background_presets(App& app, const Call& call,
                                                         const SaveBackgroundPresetsArgs& args) {
    auto presets = ie::deserialize_background_presets(args.presets);
    if (!presets) return refusal(invalid_args(call, "presets", presets.error()));
    if (!ie::background_presets_acceptable(*presets, call.window_label))
        return refusal(std::string(ie::kInvalidPresets));
    auto saved =
        app.blocking()
            .submit([&]() -> std::expected<ie::BackgroundPresets, std::string> {
                auto folder = app.data_folder();
                if (!folder) return std::unexpected(folder.error());
                // Done before the write lock is taken, so other settings writers do not wait for
                // picture files. An error here ends the save with the settings untouched.
                auto stored =
                    ie::store_preset_images(*folder, presets->items, ie::StoreMode::strict);
                if (!stored) return std::unexpected(stored.error());
                settings::SettingsContext context = app.settings_context();
                // Held from the snapshot to the replacement. Without it, another writer could
                // change the settings in between and `next` would overwrite that change with older
                // values.
                std::lock_guard write(context.store.write_lock());
                settings::Settings next = context.store.snapshot();
                // The caller must have started from the revision now stored. If that is 4, a save
                // sent with 4 is stored as 5, and a second window still sending 4 is refused
                // instead of undoing the first save.
                if (next.background_presets.revision != presets->revision)
                    return std::unexpected(std::string(ie::kPresetsChanged));
                presets->revision = next.background_presets.revision + 1;
                next.background_presets = *presets;
                // The file is written before the settings in memory are replaced, so a failed
                // write leaves the old presets in effect. Only after both succeed is the change
                // announced.
                if (auto written = settings::write_settings_file(context.files, next); !written)
                    return std::unexpected(written.error());
                context.store.replace(std::move(next));
                (void)app.emit(runtime::event::settings_changed, json::Value());
                return *presets;
            })
            .get();
    if (!saved) return refusal(saved.error());
    return std::move(*saved);
}

}  // namespace commands

// Moves pictures embedded in the presets out to files in the data folder and updates `settings` in
// place. It returns no error, since the presets stay usable with their pictures inline. The
// settings are written without taking the store's write lock, so no other writer may be active
// during the call.
void move_inline_preset_images(App& app, settings::Settings& settings) {
    if (!ie::has_inline_preset_images(settings.background_presets.items)) return;
    auto folder = app.data_folder();
    if (!folder) return;
    auto changed = ie::store_preset_images(*folder, settings.background_presets.items,
                                           ie::StoreMode::tolerant);
    // Covers both an error and a run that changed nothing, so the settings file is rewritten only
    // when a preset did change.
    if (!changed || !*changed) return;
    // A failed rewrite keeps the inline pictures on disk; the next start
    // tries again.
    (void)settings::write_settings_file(app.settings_context().files, settings);
}

// Registers the command-line "annotate" request. The handler outlives this function, so it
// captures a plain pointer to the app, which must live as long as the table.
void register_editor_requests(cli_server::CommandTable& table, App& app) {
    App* a = &app;
    table.set(cli_ipc::Command::annotate,
              [a](const cli_ipc::CliRequest&,
                  const cli_server::RequestContext& context) -> cli_ipc::CliOutcome {
                  // The image is expected under this fixed name in the request's own folder. A
                  // failed open becomes the command-line error; otherwise the answer is an object
                  // whose "opened" field holds the opener's result.
                  const std::filesystem::path file = context.request_folder / "annotation-image";
                  auto opened = open_app_image_editor(
                      *a, [&file] { return ie::read_dropped_image_file(file); });
                  if (!opened) return std::unexpected(cli_ipc::CliError{opened.error()});
                  json::Object data;
                  data["opened"] = json::Value(*opened);
                  return json::Value(std::move(data));
              });
}

}  // namespace quillex::shell
