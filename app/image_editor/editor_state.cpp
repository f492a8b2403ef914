/*
 * Hands one image at a time to the editor window and waits for its answer. open_image_editor takes
 * the gate, loads the image, registers a request and blocks on a channel; the editor takes the
 * annotations, after which it can fetch the bytes and report an outcome. The pending request is
 * shared under one mutex, and the channel has its own. A request that goes away unanswered wakes
 * the waiter from its destructor. The last functions load an image from a file, the gallery or the
 * clipboard and map failures to editor errors.
 */
#include "app/image_editor/editor_state.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "quillex/platform/files.hpp"
#include "shared/image/limits.hpp"

namespace quillex::image_editor {

namespace {

// The editor page reads the image cross-origin; only the app's own pages
// are let read it.
platform::SchemeResponse not_found() {
    return {404,
            "",
            {{"Cache-Control", "no-store"},
             {"Access-Control-Allow-Origin", std::string(platform::kAppOrigin)}},
            {}};
}

}  // namespace

const json::Enumeration<EditorOutcome>& json_enum(json::For<EditorOutcome>) {
    static const json::Enumeration<EditorOutcome> e("EditorOutcome",
                                                    {{"opened", EditorOutcome::opened},
                                                     {"cancelled", EditorOutcome::cancelled},
                                                     {"busy", EditorOutcome::busy},
                                                     {"invalid", EditorOutcome::invalid}});
    return e;
}

std::expected<EditorOutcome, json::Error> editor_outcome_from_value(const json::Value& value) {
    return json::from_value<EditorOutcome>(value);
}

bool OutcomeChannel::send(EditorOutcome outcome) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    outcome_ = outcome;
    changed_.notify_all();
    return true;
}

void OutcomeChannel::drop() {
    std::lock_guard lock(mutex_);
    dropped_ = true;
    changed_.notify_all();
}

// The predicate is tested before sleeping, so an answer that came before the wait is not lost. An
// empty result means the time ran out or the request was dropped.
std::optional<EditorOutcome> OutcomeChannel::wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return outcome_ || dropped_; });
    return outcome_;
}

void OutcomeChannel::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

// A request destroyed with its channel still set was not answered, so the waiter is woken at once
// instead of sitting out its timeout.
PendingEditorRequest::~PendingEditorRequest() {
    if (outcome) outcome->drop();
}

bool EditorState::try_take_gate() {
    // Compare and swap makes the test and the taking one step, so of two callers at once only one
    // gets true.
    bool expected = false;
    return gate_taken_.compare_exchange_strong(expected, true);
}

void EditorState::release_gate() { gate_taken_.store(false); }

// The atomic increment gives each request its own number, so a late message about an older one
// does not match the pending id.
std::string EditorState::next_request_id() { return std::to_string(next_id_.fetch_add(1)); }

void EditorState::register_request(PendingEditorRequest request) {
    std::optional<PendingEditorRequest> older;
    {
        std::lock_guard lock(pending_mutex_);
        older = std::exchange(pending_, std::move(request));
    }
    // The older request is dropped outside the lock.
}

void EditorState::withdraw_request(std::string_view id) {
    // Declared outside the block so that its destructor, which locks the channel, runs after
    // pending_mutex_ is released.
    std::optional<PendingEditorRequest> withdrawn;
    {
        std::lock_guard lock(pending_mutex_);
        // The id test keeps a late withdrawal from removing a newer request; after an answer
        // nothing is pending and this does nothing.
        if (pending_ && pending_->id == id) withdrawn = std::exchange(pending_, std::nullopt);
    }
}

const json::Record<PendingEditorImage>& json_record(json::For<PendingEditorImage>) {
    using P = PendingEditorImage;
    static const auto record = json::Record<P>("PendingEditorImage")
                                   .field("id", &P::id)
                                   .field("annotations", &P::annotations)
                                   .field("document", &P::document)
                                   .field("allowText", &P::allow_text)
                                   .field("unsaved", &P::unsaved);
    return record;
}

std::optional<PendingEditorImage> EditorState::take_pending_editor_image() {
    std::lock_guard lock(pending_mutex_);
    // The annotations also mark the stage of a request: while present, the editor has not taken
    // it. Once they are gone a second take gives nothing, and serving and finishing become
    // possible.
    if (!pending_ || !pending_->annotations) return std::nullopt;
    PendingEditorImage image{
        pending_->id, std::move(*pending_->annotations), pending_->document.has_value(),
        !pending_->document || pending_->document->allow_text, pending_->unsaved};
    // A moved-from optional still holds a value, so without the reset the request would look
    // untaken.
    pending_->annotations.reset();
    return image;
}

std::string EditorState::pending_editor_image() {
    return json::to_text(take_pending_editor_image());
}

bool EditorState::finish_editor_request(std::string_view id, EditorOutcome outcome) {
    std::optional<PendingEditorRequest> request;
    bool delivered = false;
    {
        std::lock_guard lock(pending_mutex_);
        // An answer counts only for the pending id and after the annotations were taken; otherwise
        // the request stays in place and the caller gets false.
        if (!pending_ || pending_->id != id || pending_->annotations) return false;
        request = std::exchange(pending_, std::nullopt);
        if (outcome == EditorOutcome::opened) {
            {
                // Stored before the outcome is sent, so that the waiter finds the new flag and
                // document when it wakes. These two mutexes are taken inside pending_mutex_;
                // taking them the other way round elsewhere could deadlock.
                std::lock_guard flag_lock(flag_mutex_);
                current_flag_ = request->shared_flag;
            }
            std::lock_guard document_lock(document_mutex_);
            current_document_ = request->document;
        }
        if (request->outcome) {
            delivered = request->outcome->send(outcome);
            request->outcome.reset();
        }
    }
    return delivered;
}

platform::SchemeResponse EditorState::serve_image(std::string_view window_label,
                                                  std::string_view method, std::string_view path) {
    if (window_label != kEditorWindow || method != "GET") return not_found();
    std::vector<std::uint8_t> bytes;
    std::string mime;
    {
        std::lock_guard lock(pending_mutex_);
        // The bytes go out once, and only after the annotations were taken; a second GET finds
        // image_bytes empty and gets the 404.
        if (!pending_ || pending_->annotations || !pending_->image_bytes) return not_found();
        // The size test comes first so that front() is not called on an empty path. For the id "7"
        // only "/7" matches.
        if (path.size() != pending_->id.size() + 1 || path.front() != '/' ||
            path.substr(1) != pending_->id)
            return not_found();
        bytes = std::move(*pending_->image_bytes);
        pending_->image_bytes.reset();
        mime = pending_->mime_type;
    }
    // Starts from the 404 answer to carry over its no-store and allowed-origin headers.
    platform::SchemeResponse response = not_found();
    response.status = 200;
    response.content_type = std::move(mime);
    response.body.assign(bytes.begin(), bytes.end());
    return response;
}

SharedFlag EditorState::current_flag() const {
    std::lock_guard lock(flag_mutex_);
    return current_flag_;
}

std::optional<EditorDocumentRef> EditorState::current_document() const {
    std::lock_guard lock(document_mutex_);
    return current_document_;
}

std::expected<bool, std::string> open_image_editor(EditorState& state, EditorWindowHost& host,
                                                   const EditorLoader& loader,
                                                   std::optional<EditorDocumentRef> document,
                                                   SharedFlag flag,
                                                   std::chrono::milliseconds wait) {
    // Returns before the Gate guard exists, so a refused caller does not release the gate another
    // one holds.
    if (!state.try_take_gate()) return std::unexpected(host.native_text(kTextEditorBusy));
    struct Gate {
        EditorState& state;
        ~Gate() { state.release_gate(); }
    } gate{state};

    auto loaded = loader();
    if (!loaded) return std::unexpected(host.native_text(editor_image_error_text(loaded.error())));

    auto channel = std::make_shared<OutcomeChannel>();
    PendingEditorRequest request;
    request.id = state.next_request_id();
    // Whatever ends the wait, the request goes before the gate is given back.
    struct Withdraw {
        EditorState& state;
        // A copy, because the request and its id are moved away before the guard runs. Locals are
        // destroyed in reverse order, so this guard has to stay declared after gate.
        std::string id;
        ~Withdraw() { state.withdraw_request(id); }
    } withdraw{state, request.id};
    request.annotations = std::move(loaded->annotations);
    request.image_bytes = std::move(loaded->bytes);
    request.mime_type = std::move(loaded->mime);
    request.unsaved = loaded->unsaved;
    request.document = std::move(document);
    request.shared_flag = std::move(flag);
    request.outcome = channel;
    state.register_request(std::move(request));

    // Keeps whether the window was already showing, since only a window this call brought up is
    // hidden again when nothing was opened.
    auto was_visible = host.prepare_window();
    if (!was_visible) return std::unexpected(was_visible.error());
    if (auto shown = host.show_window(); !shown) return std::unexpected(shown.error());
    if (auto told = host.emit_request(); !told) {
        // Shown for nothing: an editor that was hidden goes back out of sight.
        if (!*was_visible) host.hide_window();
        return std::unexpected(told.error());
    }

    const std::optional<EditorOutcome> outcome = channel->wait_for(wait);
    // From here on send turns an answer away and reports it as not delivered.
    channel->close();
    // An empty outcome also differs from opened, so a timeout or a drop hides the window too.
    if (outcome != EditorOutcome::opened && !*was_visible) host.hide_window();
    if (!outcome) return std::unexpected(host.native_text(kTextEditorFailed));
    switch (*outcome) {
        case EditorOutcome::opened:
            return true;
        case EditorOutcome::cancelled:
            return false;
        case EditorOutcome::busy:
            return std::unexpected(host.native_text(kTextEditorBusy));
        case EditorOutcome::invalid:
            return std::unexpected(
                host.native_text(editor_image_error_text(EditorImageError::undecodable)));
    }
    return std::unexpected(host.native_text(kTextEditorFailed));
}

std::expected<LoadedEditorImage, EditorImageError> read_dropped_image_file(
    const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::unexpected(EditorImageError::unreadable);
    if (S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode))
        return std::unexpected(EditorImageError::undecodable);
    // Not waiting on a FIFO that took the file's place after the check.
    auto opened = platform::open_regular_file(path, O_NOFOLLOW);
    if (!opened)
        return std::unexpected(opened.error().code == 0 || opened.error().code == EISDIR
                                   ? EditorImageError::undecodable
                                   : EditorImageError::unreadable);
    // Checked before anything is read; read_all gets the same limit because the file may have
    // grown since it was opened.
    if (opened->size > image::max_input_bytes) return std::unexpected(EditorImageError::too_large);
    auto bytes = platform::read_all(opened->fd.get(), image::max_input_bytes);
    if (!bytes) {
        return std::unexpected(bytes.error().code == EFBIG ? EditorImageError::too_large
                                                           : EditorImageError::unreadable);
    }
    auto sniffed = image::sniff_image_mime(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    if (!sniffed) {
        return std::unexpected(sniffed.error() == image::ImageSniffError::TooLarge
                                   ? EditorImageError::too_large
                                   : EditorImageError::undecodable);
    }
    return LoadedEditorImage{std::move(sniffed->bytes), std::move(sniffed->mime), {}};
}

std::expected<LoadedEditorImage, EditorImageError> load_gallery_editor_image(
    const GalleryEditorSource& source) {
    if (source.editable) {
        // The editable copy comes first because it brings its annotations along; if its PNG is not
        // accepted, the sources below are tried.
        if (auto editable = source.editable()) {
            auto sniffed = image::sniff_image_mime(std::move(editable->png));
            if (sniffed)
                return LoadedEditorImage{std::move(sniffed->bytes), std::move(sniffed->mime),
                                         std::move(editable->annotations)};
        }
    }
    // A given file settles the result: if it fails, its error is returned and saved_image is not
    // asked.
    if (source.file) return read_dropped_image_file(*source.file);
    if (source.saved_image) {
        if (auto saved = source.saved_image()) return read_dropped_image_file(*saved);
    }
    return std::unexpected(EditorImageError::unreadable);
}

std::expected<LoadedEditorImage, EditorImageError> editor_image_from_clipboard(
    std::expected<std::string, ClipboardReadFailure> read) {
    if (!read) {
        return std::unexpected(read.error() == ClipboardReadFailure::no_image
                                   ? EditorImageError::no_clipboard_image
                                   : EditorImageError::clipboard_unreadable);
    }
    if (read->empty()) return std::unexpected(EditorImageError::no_clipboard_image);
    auto sniffed = image::sniff_image_mime(std::vector<std::uint8_t>(read->begin(), read->end()));
    // Unlike for files, bytes that are not accepted as an image count as an unreadable clipboard;
    // only excess size keeps its own error.
    if (!sniffed) {
        return std::unexpected(sniffed.error() == image::ImageSniffError::TooLarge
                                   ? EditorImageError::too_large
                                   : EditorImageError::clipboard_unreadable);
    }
    return LoadedEditorImage{std::move(sniffed->bytes), std::move(sniffed->mime), {}};
}

}  // namespace quillex::image_editor
