// The image editor's native side: the one pending request that the editor
// window fetches, its three commands and the `quillex-editor` scheme that
// serves the image once, the routine that opens the editor and waits for
// its answer, and the reading of an image file for it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/runtime/bounded_wait.hpp"
#include "quillex/platform/webview.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/json/json.hpp"
#include "shared/json/record.hpp"

namespace quillex::image_editor {

inline constexpr std::string_view kEditorWindow = "image-editor";
inline constexpr std::string_view kEditorPage = "index.html?imageEditor=1";
inline constexpr std::string_view kEditorScheme = "quillex-editor";
inline constexpr i18n::TextId kTextEditorBusy = 33;
inline constexpr i18n::TextId kTextEditorTitle = 39;
inline constexpr i18n::TextId kTextEditorFailed = 40;
inline constexpr std::chrono::seconds kEditorWait = runtime::kEditorHandoffTimeout;

enum class EditorOutcome { opened, cancelled, busy, invalid };
// A JSON string naming the outcome, or an object with that one key and a
// null value; names match exactly. The error names what was given.
const json::Enumeration<EditorOutcome>& json_enum(json::For<EditorOutcome>);
std::expected<EditorOutcome, json::Error> editor_outcome_from_value(const json::Value& value);

// The failure text of kind k is native text 34 + k.
enum class EditorImageError : std::uint8_t {
    unreadable = 0,
    undecodable = 1,
    too_large = 2,
    no_clipboard_image = 3,
    clipboard_unreadable = 4,
};
inline i18n::TextId editor_image_error_text(EditorImageError kind) {
    return static_cast<i18n::TextId>(34 + static_cast<int>(kind));
}

struct EditorDocumentRef {
    std::string review_session;
    std::string document_id;
    std::uint64_t page_index = 0;
    bool allow_text = true;
    // The image file of the page opened: a write-back refuses a page that
    // another has taken the place of since (memory only).
    std::string page_file;
    friend bool operator==(const EditorDocumentRef&, const EditorDocumentRef&) = default;
};

struct LoadedEditorImage {
    std::vector<std::uint8_t> bytes;  // the encoded file
    std::string mime;
    std::vector<json::Value> annotations;
    // No file or history entry holds the image (a capture handed straight
    // to the editor): closing it unsaved loses it, so the page asks first.
    bool unsaved = false;
};

using SharedFlag = std::shared_ptr<std::atomic<bool>>;

// The opener's end of a one-shot answer.
class OutcomeChannel {
  public:
    // False when the opener has stopped waiting.
    bool send(EditorOutcome outcome);
    // The request went away unanswered.
    void drop();
    // Nothing on time-out or when dropped.
    std::optional<EditorOutcome> wait_for(std::chrono::milliseconds timeout);
    void close();

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<EditorOutcome> outcome_;
    bool dropped_ = false;
    bool closed_ = false;
};

struct PendingEditorRequest {
    std::string id;
    std::optional<std::vector<json::Value>> annotations;   // absent once fetched
    std::optional<std::vector<std::uint8_t>> image_bytes;  // absent once served
    std::string mime_type;
    std::optional<EditorDocumentRef> document;
    SharedFlag shared_flag;
    std::shared_ptr<OutcomeChannel> outcome;
    bool unsaved = false;

    PendingEditorRequest() = default;
    PendingEditorRequest(PendingEditorRequest&&) = default;
    PendingEditorRequest& operator=(PendingEditorRequest&&) = default;
    ~PendingEditorRequest();  // an unanswered request tells its opener
};

// What the editor page reads of the request it was opened for, keys in the
// order the page reads them.
struct PendingEditorImage {
    std::string id;
    std::vector<json::Value> annotations;
    bool document = false;
    bool allow_text = true;
    // The editor holds the only copy of the image.
    bool unsaved = false;
};
const json::Record<PendingEditorImage>& json_record(json::For<PendingEditorImage>);

class EditorState {
  public:
    bool try_take_gate();
    void release_gate();
    std::string next_request_id();
    // Replaces (and drops) any older request.
    void register_request(PendingEditorRequest request);
    // Drops the request `id` if it still waits, so a page opened later
    // never takes up a request its opener gave up on.
    void withdraw_request(std::string_view id);

    // `pending_editor_image`: nothing, or the request's description, once.
    std::optional<PendingEditorImage> take_pending_editor_image();
    // The same as JSON text ("null" for nothing).
    std::string pending_editor_image();
    // `finish_editor_request`: whether the opener got the outcome.
    bool finish_editor_request(std::string_view id, EditorOutcome outcome);
    // The `quillex-editor` answer: the image once, after the fetch, to the
    // editor window's GET of "/" + id; 404 otherwise.
    platform::SchemeResponse serve_image(std::string_view window_label, std::string_view method,
                                         std::string_view path);

    SharedFlag current_flag() const;
    std::optional<EditorDocumentRef> current_document() const;

  private:
    mutable std::mutex pending_mutex_;
    std::optional<PendingEditorRequest> pending_;
    mutable std::mutex flag_mutex_;
    SharedFlag current_flag_;
    mutable std::mutex document_mutex_;
    std::optional<EditorDocumentRef> current_document_;
    std::atomic<bool> gate_taken_{false};
    std::atomic<std::uint64_t> next_id_{0};
};

// What opening the editor needs of the app.
class EditorWindowHost {
  public:
    virtual ~EditorWindowHost() = default;
    virtual std::string native_text(i18n::TextId id) = 0;
    // Builds the editor window when it does not exist; whether it shows now.
    virtual std::expected<bool, std::string> prepare_window() = 0;
    // Restores, shows and focuses it.
    virtual std::expected<void, std::string> show_window() = 0;
    virtual std::expected<void, std::string> emit_request() = 0;
    virtual void hide_window() = 0;
};

using EditorLoader = std::function<std::expected<LoadedEditorImage, EditorImageError>()>;

// True when the page opened the image, false when it was cancelled, or the
// user's message. Runs the loader on the calling thread (a blocking one).
std::expected<bool, std::string> open_image_editor(EditorState& state, EditorWindowHost& host,
                                                   const EditorLoader& loader,
                                                   std::optional<EditorDocumentRef> document,
                                                   SharedFlag flag,
                                                   std::chrono::milliseconds wait = kEditorWait);

// A regular file (no folder, no link) of at most 280,000,000 bytes whose
// content is a PNG, JPEG or WebP image (BMP becomes PNG) within the limits.
std::expected<LoadedEditorImage, EditorImageError> read_dropped_image_file(
    const std::filesystem::path& path);

// A history item or a file for the editor, first match wins: the item's
// editable capture (its picture must be an image, else it is passed over),
// the file, then the item's saved image file. Nothing found is "unreadable".
struct GalleryEditorSource {
    struct Editable {
        std::vector<std::uint8_t> png;
        std::vector<json::Value> annotations;
    };
    // The item's editable capture, already checked against the page's tools.
    std::function<std::optional<Editable>()> editable;
    std::optional<std::filesystem::path> file;
    // The saved image file of the item; nothing for an unknown item, one
    // that was not saved, a missing file or one that is not an image.
    std::function<std::optional<std::filesystem::path>()> saved_image;
};
std::expected<LoadedEditorImage, EditorImageError> load_gallery_editor_image(
    const GalleryEditorSource& source);

// What the clipboard read gave instead of image bytes.
enum class ClipboardReadFailure { no_image, unreadable };
// The clipboard's image bytes for the editor: passed on as they are when
// they are a PNG, JPEG or WebP within the limits.
std::expected<LoadedEditorImage, EditorImageError> editor_image_from_clipboard(
    std::expected<std::string, ClipboardReadFailure> read);

}  // namespace quillex::image_editor
