// CliRequest: the 75 operations a client can ask of the desktop app, their
// payload records and the decoder of request.json.
//
// A request is one JSON object tagged by "command"; the other keys are the
// payload's snake_case fields (camelCase inside Overrides). The array form
// ["command", field, field, ...] holds the fields in table order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shared/json/json.hpp"

namespace quillex::cli_ipc {

// In their fixed order: the order of the unknown-variant list.
enum class Command : std::uint8_t {
    screenshot,
    windows,
    monitors,
    list_annotations,
    get_latest_annotation,
    select,
    copy_image,
    annotate,
    pin_image,
    recording_sources,
    recording_start,
    recording_status,
    recording_pause,
    recording_resume,
    recording_mark,
    recording_stop,
    document_job,
    scroll_start,
    scroll_status,
    scroll_auto,
    scroll_stop,
    scroll_cancel,
    step_start,
    step_status,
    step_pause,
    step_resume,
    step_stop,
    step_list,
    step_get,
    step_update,
    step_delete,
    step_export,
    color_pick,
    color_history,
    media_clip,
    media_frame,
    media_gif,
    media_guide,
    media_share_page,
    studio_capabilities,
    studio_load,
    studio_auto_zoom,
    studio_save,
    studio_export,
    gallery_list,
    gallery_get,
    gallery_search,
    gallery_tag,
    gallery_rename,
    gallery_delete,
    gallery_export,
    gallery_open,
    upload_destinations,
    upload_file,
    upload_test,
    upload_import,
    upload_export,
    ai_status,
    ai_ask,
    ai_set_key,
    ai_inbox_clear,
    settings_get,
    settings_set,
    settings_open,
    settings_presets,
    settings_status,
    document_open,
    document_capture,
    record_save,
    record_discard,
    pin_list,
    pin_close,
    pin_clipboard,
    get_annotation,
    media_timeline,
};
inline constexpr std::size_t command_count = 75;

std::string_view command_name(Command command);
std::span<const std::string_view> command_names();
std::optional<Command> command_from_name(std::string_view name);

using Path = std::filesystem::path;

// Shared records ------------------------------------------------------------

struct Rect {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// "active", or {"id": n}.
struct WindowTarget {
    std::optional<std::uint32_t> id;  // absent: the active window
    bool is_active() const { return !id.has_value(); }
    friend bool operator==(const WindowTarget&, const WindowTarget&) = default;
};

enum class ImageFormat : std::uint8_t { png, jpeg, webp };

// A frame rate that decoding already limited to 15, 30 or 60.
struct FrameRate {
    std::uint32_t fps = 30;
    friend bool operator==(const FrameRate&, const FrameRate&) = default;
};

struct Overrides {
    std::optional<FrameRate> frame_rate;
    std::optional<std::string> resolution, codec, quality;
    friend bool operator==(const Overrides&, const Overrides&) = default;
};

struct Point {
    std::uint32_t x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// A machine-word count (its messages name "usize").
struct Usize {
    std::uint64_t value = 0;
    friend bool operator==(const Usize&, const Usize&) = default;
};

struct PixelSize {
    std::uint32_t width = 0, height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};
struct RecipeCapture {
    std::optional<PixelSize> window_size;
    friend bool operator==(const RecipeCapture&, const RecipeCapture&) = default;
};
struct AgentImageOptions {
    std::optional<std::int64_t> max_edge;
    bool ocr = false;
    friend bool operator==(const AgentImageOptions&, const AgentImageOptions&) = default;
};
struct ScreenshotOptions {
    std::optional<std::uint32_t> monitor_id;
    bool last_region = false;
    bool select = false;
    std::optional<std::uint32_t> delay_ms;
    std::optional<bool> cursor;
    bool stream_output = false;
    std::optional<AgentImageOptions> agent;
    std::optional<RecipeCapture> recipe;
    bool restore = false;
    friend bool operator==(const ScreenshotOptions&, const ScreenshotOptions&) = default;
};

// Payload records, one per operation with fields ------------------------------

#define QUILLEX_CLI_RECORD(Name, ...)                               \
    struct Name {                                                   \
        __VA_ARGS__                                                 \
        friend bool operator==(const Name&, const Name&) = default; \
    };

QUILLEX_CLI_RECORD(Screenshot, std::optional<Rect> region; std::optional<WindowTarget> window;
                   std::optional<ImageFormat> format; std::optional<std::uint8_t> quality;
                   bool clipboard = false; bool save_default = false; bool return_image = false;
                   std::optional<ScreenshotOptions> options;)
QUILLEX_CLI_RECORD(Windows, bool include_minimized = false;)
QUILLEX_CLI_RECORD(GetLatestAnnotation, std::optional<std::int64_t> max_edge;)
QUILLEX_CLI_RECORD(PinImage, Path path;)
QUILLEX_CLI_RECORD(RecordingStart, std::optional<std::string> profile; Overrides video;
                   std::optional<std::uint32_t> monitor_id; std::optional<Rect> region;
                   std::optional<std::uint32_t> window_id; std::optional<std::string> audio;
                   std::optional<std::string> microphone; bool no_audio = false;
                   bool restore = false;)
QUILLEX_CLI_RECORD(RecordingStop, std::optional<std::uint64_t> timeout_ms;)
QUILLEX_CLI_RECORD(DocumentJob, std::string job;)
QUILLEX_CLI_RECORD(ScrollStart, std::optional<Rect> region; std::optional<WindowTarget> window;
                   bool auto_scroll = false; bool pages = false; std::optional<std::string> title;)
QUILLEX_CLI_RECORD(ScrollStop, bool capture_output = false; std::optional<ImageFormat> format;
                   std::optional<std::uint8_t> quality; std::optional<Path> output;)
QUILLEX_CLI_RECORD(StepStop, bool open_window = false;)
QUILLEX_CLI_RECORD(StepGet, std::string id;)
QUILLEX_CLI_RECORD(StepUpdate, std::string id; std::optional<std::uint64_t> base_revision;
                   std::optional<std::string> title; std::optional<std::string> caption_step;
                   std::optional<std::string> caption_text; std::optional<std::string> delete_step;)
QUILLEX_CLI_RECORD(StepDelete, std::string id;)
QUILLEX_CLI_RECORD(StepExport, std::string id; std::string format; Path output;
                   std::optional<std::string> title; std::optional<std::string> lang;)
QUILLEX_CLI_RECORD(ColorPick, std::optional<Point> at; bool cursor = false;
                   std::optional<std::string> format; bool clipboard = false;)
QUILLEX_CLI_RECORD(MediaClip, std::string source; std::optional<double> start;
                   std::optional<double> end; std::optional<Rect> crop; std::optional<double> rate;
                   std::optional<double> volume; bool audio_only = false; Path output;)
QUILLEX_CLI_RECORD(MediaFrame, std::string source; double at = 0; std::optional<ImageFormat> format;
                   std::optional<std::uint8_t> quality; bool clipboard = false;
                   bool return_image = false;)
QUILLEX_CLI_RECORD(MediaGif, std::string source; std::optional<double> start;
                   std::optional<double> end; std::optional<Rect> crop;
                   std::optional<std::uint32_t> width; std::optional<std::uint32_t> height;
                   std::uint32_t fps = 0; std::optional<double> rate; Path output;
                   bool clipboard = false;)
QUILLEX_CLI_RECORD(MediaGuide, std::string id; std::optional<Path> output_dir;)
QUILLEX_CLI_RECORD(MediaSharePage, std::string id; std::optional<Path> output_dir;
                   std::optional<std::string> upload_destination; bool confirm_upload = false;)
QUILLEX_CLI_RECORD(MediaTimeline, std::string id;)
QUILLEX_CLI_RECORD(StudioLoad, std::string id;)
QUILLEX_CLI_RECORD(StudioAutoZoom, std::string id; double strength = 0;)
QUILLEX_CLI_RECORD(StudioSave, std::string id; json::Value project;)
QUILLEX_CLI_RECORD(StudioExport, std::string id; std::optional<json::Value> project;
                   std::optional<double> auto_zoom; std::optional<double> start;
                   std::optional<double> end; std::optional<Rect> crop; Overrides video;
                   bool plain = false; Path output;)
QUILLEX_CLI_RECORD(GalleryList, std::optional<std::string> kind; std::optional<std::string> tag;
                   std::optional<std::string> app; bool favourite = false;
                   std::optional<std::string> search; std::optional<Usize> limit;)
QUILLEX_CLI_RECORD(GalleryGet, std::string id;)
QUILLEX_CLI_RECORD(GallerySearch, std::string query;)
QUILLEX_CLI_RECORD(GalleryTag, std::vector<std::string> ids; std::vector<std::string> add;
                   std::vector<std::string> remove; std::optional<bool> favourite;)
QUILLEX_CLI_RECORD(GalleryRename, std::string id; std::string name;)
QUILLEX_CLI_RECORD(GalleryDelete, std::vector<std::string> ids; bool all = false;)
QUILLEX_CLI_RECORD(GalleryExport, std::vector<std::string> ids; Path output_dir;)
QUILLEX_CLI_RECORD(GalleryOpen, std::string id; bool editor = false;)
QUILLEX_CLI_RECORD(UploadFile, std::optional<std::string> destination;
                   std::optional<ImageFormat> format; std::optional<std::uint8_t> quality;
                   bool clipboard = false;)
QUILLEX_CLI_RECORD(UploadTest, std::string destination;)
QUILLEX_CLI_RECORD(UploadImport, Path path;)
QUILLEX_CLI_RECORD(UploadExport, std::string destination; Path output;)
QUILLEX_CLI_RECORD(AiAsk, std::string prompt; std::optional<std::string> provider;
                   std::optional<std::string> model; std::string mime;)
// Carries an API key: never log it or write it anywhere.
QUILLEX_CLI_RECORD(AiSetKey, std::string provider; std::optional<std::string> key;)
QUILLEX_CLI_RECORD(SettingsGet, std::optional<std::string> key;)
QUILLEX_CLI_RECORD(SettingsSet, json::Value patch;)
QUILLEX_CLI_RECORD(SettingsOpen, std::optional<std::string> tab;)
QUILLEX_CLI_RECORD(DocumentOpen, Path path;)
QUILLEX_CLI_RECORD(RecordSave, std::optional<Path> output;)
QUILLEX_CLI_RECORD(PinClose, std::optional<std::uint64_t> id; bool all = false;)
QUILLEX_CLI_RECORD(GetAnnotation, std::string id; std::optional<std::int64_t> max_edge;)

#undef QUILLEX_CLI_RECORD

using Payload =
    std::variant<std::monostate, Screenshot, Windows, GetLatestAnnotation, PinImage, RecordingStart,
                 RecordingStop, DocumentJob, ScrollStart, ScrollStop, StepStop, StepGet, StepUpdate,
                 StepDelete, StepExport, ColorPick, MediaClip, MediaFrame, MediaGif, MediaGuide,
                 MediaSharePage, MediaTimeline, StudioLoad, StudioAutoZoom, StudioSave,
                 StudioExport, GalleryList, GalleryGet, GallerySearch, GalleryTag, GalleryRename,
                 GalleryDelete, GalleryExport, GalleryOpen, UploadFile, UploadTest, UploadImport,
                 UploadExport, AiAsk, AiSetKey, SettingsGet, SettingsSet, SettingsOpen,
                 DocumentOpen, RecordSave, PinClose, GetAnnotation>;

struct CliRequest {
    Command command = Command::monitors;
    // std::monostate for the operations without payload.
    Payload payload;

    template <class T>
    const T* as() const {
        return std::get_if<T>(&payload);
    }
};

// Decodes request.json. Errors in the document itself (syntax, the kind of
// the top-level value, the command) end with " at line L column C"; errors
// inside a payload carry no position.
std::expected<CliRequest, std::string> decode_cli_request(std::string_view bytes);

// The "command" string of a request document, when the bytes are a JSON
// object or array that names one; nothing otherwise. Looks at nothing else.
std::optional<std::string> raw_command_name(std::string_view bytes);

}  // namespace quillex::cli_ipc
