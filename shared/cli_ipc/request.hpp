// CliRequest: the operations a client can ask of the desktop app, their
// payload records, and the encoder and decoder of request.json.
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
#include <type_traits>
#include <variant>
#include <vector>

#include "shared/image/image_format.hpp"
#include "shared/image/rect.hpp"
#include "shared/json/json.hpp"

namespace quillex::cli_ipc {

using Path = std::filesystem::path;

// Shared records ------------------------------------------------------------

// Regions and crops are in the image's own pixels.
using Rect = image::ImageRect;

// "active", or {"id": n}.
struct WindowTarget {
    std::optional<std::uint32_t> id;  // absent: the active window
    bool is_active() const { return !id.has_value(); }
    friend bool operator==(const WindowTarget&, const WindowTarget&) = default;
};

using ImageFormat = image::ImageFormat;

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

// The rules that belong to a screenshot request, kept by the tool before it
// sends one and by the app when it reads one.
inline constexpr std::uint32_t max_screenshot_delay_ms = 180'000;
inline constexpr std::string_view screenshot_delay_message =
    "Screenshot delay must be between 0 and 180 seconds.";
// A quality given without a format means JPEG.
constexpr std::optional<ImageFormat> implied_format(std::optional<ImageFormat> format,
                                                    bool quality_given) {
    if (format) return format;
    if (quality_given) return ImageFormat::jpeg;
    return std::nullopt;
}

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

// The operations -------------------------------------------------------------
//
// One line per operation: its name on the wire and its payload record
// (NoFields when it carries none). Everything else follows from this list:
// the Command enumeration (in this order, which is also the order of the
// unknown-variant message), the command names, the Payload variant, and the
// decoder and encoder, which both read the record's one field table in
// request_decode.cpp. A new operation is its record above, its line here
// (at the end), its field table, and its executor entry in the app.
struct NoFields {
    friend bool operator==(const NoFields&, const NoFields&) = default;
};

#define QUILLEX_CLI_OPERATIONS(X)                 \
    X(screenshot, Screenshot)                     \
    X(windows, Windows)                           \
    X(monitors, NoFields)                         \
    X(list_annotations, NoFields)                 \
    X(get_latest_annotation, GetLatestAnnotation) \
    X(select, NoFields)                           \
    X(copy_image, NoFields)                       \
    X(annotate, NoFields)                         \
    X(pin_image, PinImage)                        \
    X(recording_sources, NoFields)                \
    X(recording_start, RecordingStart)            \
    X(recording_status, NoFields)                 \
    X(recording_pause, NoFields)                  \
    X(recording_resume, NoFields)                 \
    X(recording_mark, NoFields)                   \
    X(recording_stop, RecordingStop)              \
    X(document_job, DocumentJob)                  \
    X(scroll_start, ScrollStart)                  \
    X(scroll_status, NoFields)                    \
    X(scroll_auto, NoFields)                      \
    X(scroll_stop, ScrollStop)                    \
    X(scroll_cancel, NoFields)                    \
    X(step_start, NoFields)                       \
    X(step_status, NoFields)                      \
    X(step_pause, NoFields)                       \
    X(step_resume, NoFields)                      \
    X(step_stop, StepStop)                        \
    X(step_list, NoFields)                        \
    X(step_get, StepGet)                          \
    X(step_update, StepUpdate)                    \
    X(step_delete, StepDelete)                    \
    X(step_export, StepExport)                    \
    X(color_pick, ColorPick)                      \
    X(color_history, NoFields)                    \
    X(media_clip, MediaClip)                      \
    X(media_frame, MediaFrame)                    \
    X(media_gif, MediaGif)                        \
    X(media_guide, MediaGuide)                    \
    X(media_share_page, MediaSharePage)           \
    X(studio_capabilities, NoFields)              \
    X(studio_load, StudioLoad)                    \
    X(studio_auto_zoom, StudioAutoZoom)           \
    X(studio_save, StudioSave)                    \
    X(studio_export, StudioExport)                \
    X(gallery_list, GalleryList)                  \
    X(gallery_get, GalleryGet)                    \
    X(gallery_search, GallerySearch)              \
    X(gallery_tag, GalleryTag)                    \
    X(gallery_rename, GalleryRename)              \
    X(gallery_delete, GalleryDelete)              \
    X(gallery_export, GalleryExport)              \
    X(gallery_open, GalleryOpen)                  \
    X(upload_destinations, NoFields)              \
    X(upload_file, UploadFile)                    \
    X(upload_test, UploadTest)                    \
    X(upload_import, UploadImport)                \
    X(upload_export, UploadExport)                \
    X(ai_status, NoFields)                        \
    X(ai_ask, AiAsk)                              \
    X(ai_set_key, AiSetKey)                       \
    X(ai_inbox_clear, NoFields)                   \
    X(settings_get, SettingsGet)                  \
    X(settings_set, SettingsSet)                  \
    X(settings_open, SettingsOpen)                \
    X(settings_presets, NoFields)                 \
    X(settings_status, NoFields)                  \
    X(document_open, DocumentOpen)                \
    X(document_capture, NoFields)                 \
    X(record_save, RecordSave)                    \
    X(record_discard, NoFields)                   \
    X(pin_list, NoFields)                         \
    X(pin_close, PinClose)                        \
    X(pin_clipboard, NoFields)                    \
    X(get_annotation, GetAnnotation)              \
    X(media_timeline, MediaTimeline)

enum class Command : std::uint8_t {
#define QUILLEX_CLI_COMMAND(name, record) name,
    QUILLEX_CLI_OPERATIONS(QUILLEX_CLI_COMMAND)
#undef QUILLEX_CLI_COMMAND
};
inline constexpr std::size_t command_count = 0
#define QUILLEX_CLI_COUNT(name, record) +1
    QUILLEX_CLI_OPERATIONS(QUILLEX_CLI_COUNT)
#undef QUILLEX_CLI_COUNT
    ;

std::string_view command_name(Command command);
std::span<const std::string_view> command_names();
std::optional<Command> command_from_name(std::string_view name);

namespace detail {
template <class... Ts>
struct Records {};
// Appends T unless it is NoFields or already listed.
template <class List, class T>
struct Add;
template <class... Ts, class T>
struct Add<Records<Ts...>, T> {
    using type = std::conditional_t<std::is_same_v<T, NoFields> || (std::is_same_v<T, Ts> || ...),
                                    Records<Ts...>, Records<Ts..., T>>;
};
template <class List, class... Ts>
struct Collect {
    using type = List;
};
template <class List, class T, class... Rest>
struct Collect<List, T, Rest...> : Collect<typename Add<List, T>::type, Rest...> {};
template <class List>
struct VariantOf;
template <class... Ts>
struct VariantOf<Records<Ts...>> {
    using type = std::variant<std::monostate, Ts...>;
};
}  // namespace detail

// std::monostate, then each payload record once, in list order.
using Payload = detail::VariantOf<
    typename detail::Collect<detail::Records<>, NoFields
#define QUILLEX_CLI_RECORD_TYPE(name, record) , record
                                                    QUILLEX_CLI_OPERATIONS(QUILLEX_CLI_RECORD_TYPE)
#undef QUILLEX_CLI_RECORD_TYPE
                             >::type>::type;

// The first rule a screenshot request breaks, of those the tool can break:
// one target at most, the delay range, --restore only with a window.
std::optional<std::string_view> screenshot_rule_error(const Screenshot& request);

// The payload record of an operation.
template <Command C>
struct RecordOf;
#define QUILLEX_CLI_RECORD_OF(name, record) \
    template <>                             \
    struct RecordOf<Command::name> {        \
        using type = record;                \
    };
QUILLEX_CLI_OPERATIONS(QUILLEX_CLI_RECORD_OF)
#undef QUILLEX_CLI_RECORD_OF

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

// request.json as the tool writes it: "command" first, then the payload's
// fields in their table's order, each by its table's write rule (null when
// unset, left out when unset, or written only when true), compact and
// without a trailing newline. Fails with invalid_path_message for text that
// is not valid UTF-8 (a path from the file system) and with too_deep_message
// for a carried value nested deeper than the decoder reads.
std::expected<std::string, std::string> encode_cli_request(const CliRequest& request);

inline constexpr std::string_view invalid_path_message = "path contains invalid UTF-8 characters";
inline constexpr std::string_view too_deep_message =
    "The JSON input is nested deeper than Quillex reads (128 levels with the request around it).";

// The "command" string of a request document, when the bytes are a JSON
// object or array that names one; nothing otherwise. Looks at nothing else.
std::optional<std::string> raw_command_name(std::string_view bytes);

}  // namespace quillex::cli_ipc
