// The request encoder and decoder, both from one field table per record.
// The decoder reads the document through shared/json's text reader, which
// keeps members in document order with repeated keys, so that the first
// fault in the text is the one reported, and the payloads through the record
// tables; the encoder writes the same tables in their order.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <type_traits>

#include "shared/cli_ipc/request.hpp"
#include "shared/json/record.hpp"
#include "shared/text/text.hpp"

namespace quillex::cli_ipc {

namespace {

using json::Input;
using json::Kind;

// The index of a name here is the numeric value of its Command, and the same operation list fills
// `decoders` and `encoders`, so one index serves all three tables. The text is the list entry
// itself, stringified: renaming an operation changes what is sent and accepted.
constexpr std::array<std::string_view, command_count> names{
#define QUILLEX_CLI_NAME(name, record) #name,
    QUILLEX_CLI_OPERATIONS(QUILLEX_CLI_NAME)
#undef QUILLEX_CLI_NAME
};

// Payloads are read with shared/json's record tables, as the buffered part of
// a tagged document: a long array is counted "in sequence", and the messages
// call null the "unit value".
// Their faults are reported without a place; only the document level has one.
json::Status fail(json::Error e) { return std::unexpected(std::move(e)); }

// The value side of a variant written as a map with one key. Only null passes, so an image format
// may be {"png": null} but not {"png": {}}; WindowTargetReader does its own check for "active"
// because it takes the empty object too.
json::Status read_unit_variant(const Input& value) {
    if (value.is_null()) return {};
    return fail(value.invalid_type("unit variant"));
}

}  // namespace

// Readers of the request's own value forms, found by the record tables
// through argument-dependent lookup.

namespace {

// The image formats by name only: a position or a payload is refused.
struct ImageFormatReader {
    // The position in this list is cast straight to ImageFormat on reading, so the order must
    // match the enumerators. The list is also what an unknown name is answered with.
    static constexpr std::array<std::string_view, 3> names{"png", "jpeg", "webp"};
    json::Status read(const Input& in, ImageFormat& out) const {
        // Stays empty until a name matches. Both accepted forms go through `by_name`, which fails
        // when nothing matched, so a successful status implies that the index is set.
        std::optional<std::size_t> index;
        // `place` turns a message into an error at the right spot: the value itself for the string
        // form, the key for the map form.
        auto by_name = [&](std::string_view name, auto place) -> json::Status {
            for (std::size_t i = 0; i < names.size(); ++i)
                if (names[i] == name) index = i;
            if (!index) return fail(place(json::unknown_variant(name, names)));
            return {};
        };
        json::Status s;
        if (in.kind() == Kind::string) {
            s = by_name(in.as_string(), [&](std::string m) { return in.error(std::move(m)); });
        } else if (in.kind() == Kind::object) {
            // With exactly one member the walk below runs once, so an empty map cannot come
            // through as a success with no index.
            if (in.size() != 1)
                return fail(in.error(json::invalid_value("map", "map with a single key")));
            // The key is judged before its value, so {"gif": 5} is reported as an unknown variant
            // and not as a wrong payload.
            s = in.for_each_member([&](const Input::Member& m) -> json::Status {
                if (json::Status named = by_name(
                        m.key,
                        [&](std::string message) { return m.key_error(std::move(message)); });
                    !named)
                    return named;
                return read_unit_variant(m.value);
            });
        } else {
            return fail(in.invalid_type("string or map"));
        }
        // The output is written only on success. A known name with a bad payload, such as {"png":
        // 1}, has set the index by now but still fails here and leaves `out` as it was.
        if (s) out = static_cast<ImageFormat>(*index);
        return s;
    }
    // Used for writing, with the names taken from shared/image. They have to agree with `names`
    // above, or a format that was written could not be read back.
    std::string_view name_of(ImageFormat f) const { return image::image_format_name(f); }
};

// "active" (also {"active": null} or {"active": {}}), or {"id": n}.
struct WindowTargetReader {
    // Accepts the string, position and map forms in turn and assigns `out` only where a form has
    // been fully accepted, so a failed read leaves the caller's target unchanged.
    json::Status read(const Input& in, WindowTarget& out) const {
        static constexpr std::array<std::string_view, 2> forms{"active", "id"};
        if (in.kind() == Kind::string) {
            if (in.as_string() == "active") {
                out = WindowTarget{};
                return {};
            }
            // "id" is a known variant but needs a number with it, so the bare string gets a type
            // fault instead of the unknown-variant one.
            if (in.as_string() == "id")
                return fail(in.error(json::invalid_type("unit variant", "newtype variant")));
            return fail(in.error(json::unknown_variant(in.as_string(), forms)));
        }
        // Buffered, a target may be given by its position: 0 `active`, 1 `id`
        // (which then lacks its window id).
        if (in.kind() == Kind::unsigned_integer && in.path() == json::Path::buffered) {
            // The kind has just been checked to be an unsigned integer, which is what allows the
            // dereference without a test.
            const std::uint64_t position = *in.as_u64();
            if (position == 0) {
                out = WindowTarget{};
                return {};
            }
            if (position == 1)
                return fail(in.error(json::invalid_type("unit variant", "newtype variant")));
            // Position 2 and above end here; with two forms the text reads "variant index 0 <= i <
            // 2".
            return fail(in.invalid_value(fmt::format("variant index 0 <= i < {}", forms.size())));
        }
        if (in.kind() != Kind::object) return fail(in.invalid_type("string or map"));
        if (in.size() != 1)
            return fail(in.error(json::invalid_value("map", "map with a single key")));
        // The size check above leaves exactly one member, so the lambda runs once and its status
        // is the result of the whole read.
        return in.for_each_member([&](const Input::Member& m) -> json::Status {
            if (m.key == "active") {
                // The unit form takes null or an object without members. {"active": {"id": 3}} is
                // refused as a wrong type.
                const bool unit =
                    m.value.is_null() || (m.value.kind() == Kind::object && m.value.size() == 0);
                if (!unit) return fail(m.value.invalid_type("unit variant"));
                out = WindowTarget{};
                return {};
            }
            // Placed at the key, not at the value, since the key is what names the variant.
            if (m.key != "id") return fail(m.key_error(json::unknown_variant(m.key, forms)));
            // Read into a local first, so that a value which is negative, too large for 32 bits or
            // of another type leaves `out` alone.
            std::uint32_t id = 0;
            if (json::Status s = json::read_value(m.value, id); !s) return s;
            out = WindowTarget{id};
            return {};
        });
    }
    void write(json::Writer& w, const WindowTarget& t) const { w.value(make_value(t)); }
    // Writes the shortest form that `read` takes back: "active" for the active window, or for
    // window 7 the object {"id": 7}. The dereference of the id relies on is_active() being false
    // exactly when an id is set.
    json::Value make_value(const WindowTarget& t) const {
        if (t.is_active()) return json::Value("active");
        json::Object o;
        o["id"] = json::Value(*t.id);
        return json::Value(std::move(o));
    }
};

// [x, y], two unsigned 32-bit integers.
struct PointReader {
    // The two length checks differ in wording on purpose of the message text: one element is
    // measured against "a tuple of size 2", three against "2 elements in sequence". Both come
    // before any element is read, so a wrong length is reported ahead of a wrong element type.
    json::Status read(const Input& in, Point& out) const {
        if (in.kind() != Kind::array) return fail(in.invalid_type("a tuple of size 2"));
        if (in.size() < 2)
            return fail(in.error(json::invalid_length(in.size(), "a tuple of size 2")));
        if (in.size() > 2)
            return fail(in.error(json::invalid_length(in.size(), "2 elements in sequence")));
        // Both coordinates go through a local, so a bad y does not leave a point with only its x
        // replaced.
        Point p;
        if (json::Status s = json::read_value(in.element(0), p.x); !s) return s;
        if (json::Status s = json::read_value(in.element(1), p.y); !s) return s;
        out = p;
        return {};
    }
    void write(json::Writer& w, const Point& p) const { w.value(make_value(p)); }
    json::Value make_value(const Point& p) const { return json::Array{p.x, p.y}; }
};

// A frame rate is a bare number in the document, limited to three values. The limit is applied on
// reading; writing puts out whatever number is held.
struct FrameRateReader {
    json::Status read(const Input& in, FrameRate& out) const {
        std::uint32_t fps = 0;
        if (json::Status s = json::read_value(in, fps); !s) return s;
        // Type and 32-bit range faults have been returned by now, so this message is met only by a
        // proper number outside the set, such as 24.
        if (fps != 15 && fps != 30 && fps != 60) return fail(in.error("Expected 15, 30 or 60 fps"));
        out.fps = fps;
        return {};
    }
    void write(json::Writer& w, const FrameRate& f) const { w.value(f.fps); }
    json::Value make_value(const FrameRate& f) const { return json::Value(f.fps); }
};

// An unsigned machine word, named "usize" in messages.
struct UsizeReader {
    // The upper limit is the 64-bit maximum, whatever the word size of the machine, so the
    // accepted range is the same on each platform. The name "usize" goes into the fault text.
    json::Status read(const Input& in, Usize& out) const {
        return json::detail::read_unsigned(in, std::numeric_limits<std::uint64_t>::max(), "usize",
                                           out.value);
    }
    void write(json::Writer& w, const Usize& n) const { w.value(n.value); }
    json::Value make_value(const Usize& n) const { return json::Value(n.value); }
};

}  // namespace

}  // namespace quillex::cli_ipc

// The image format type is shared/image's, so its reader must stand in that
// namespace for argument-dependent lookup to find it.
namespace quillex::image {
// The hook for this type is called json_enum, while the types below use json_record; the argument
// type For<ImageFormat> is what brings namespace quillex::image into the lookup.
[[maybe_unused]] static const cli_ipc::ImageFormatReader& json_enum(json::For<ImageFormat>) {
    static const cli_ipc::ImageFormatReader reader;
    return reader;
}
}  // namespace quillex::image

namespace quillex::cli_ipc {

// This hook and the ones after it must stay in the namespace of the type they serve. The readers
// hold no state, so one function-local object, built on first use, is handed out by reference for
// the life of the program.
[[maybe_unused]] static const WindowTargetReader& json_record(json::For<WindowTarget>) {
    static const WindowTargetReader reader;
    return reader;
}
// PointReader serves a value that is an array, not an object; json_record is simply the name under
// which the lookup finds a reader with `read`, `write` and `make_value`.
[[maybe_unused]] static const PointReader& json_record(json::For<Point>) {
    static const PointReader reader;
    return reader;
}
// Because the reader is tied to the type, a FrameRate field gets the 15, 30 or 60 check without
// its table saying so.
[[maybe_unused]] static const FrameRateReader& json_record(json::For<FrameRate>) {
    static const FrameRateReader reader;
    return reader;
}
// Wrapping the number in its own type is what selects this reader; a plain std::uint64_t field
// would not pass through it and would not be named "usize" in faults.
[[maybe_unused]] static const UsizeReader& json_record(json::For<Usize>) {
    static const UsizeReader reader;
    return reader;
}

// Records. Every table refuses keys it does not hold, except Rect (its
// table is image::ImageRect's) and Overrides, whose readers skip them. A field is required unless
// it is optional (null and absence then mean "not given") or has a default, which an absent key
// takes; null in a defaulted field is a type error.
namespace {

// An absent key leaves the default, but there is no skip rule, so the encoder writes the flag even
// when it is false. `true_only` below reads the same way and differs only in leaving false out.
constexpr json::FieldOptions<bool> defaulted{.has_default = true};
// The same rule for other types, such as the tag lists of GalleryTag, which are therefore written
// even when empty.
template <class T>
constexpr json::FieldOptions<T> defaulted_as{.has_default = true};

// Write rules. A field is written always, an unset optional as null, unless
// its options say otherwise; the encoder and the decoder read the same table.
// A defaulted flag written only when true.
constexpr json::FieldOptions<bool> true_only{.has_default = true, .skip = json::skip_false};
// An optional field left out when unset.
template <class T>
constexpr json::FieldOptions<std::optional<T>> when_set{.skip = json::skip_absent<T>};

// Must name each field of the Overrides table. A field added to the table but not here would be
// lost on encoding whenever it is the only one set, because RecordingStart then leaves out the
// whole "video" member.
bool no_override(const Overrides& o) {
    return !o.frame_rate && !o.resolution && !o.codec && !o.quality;
}
// Overrides that are left out when none is given.
constexpr json::FieldOptions<Overrides> overrides_when_given{.has_default = true,
                                                             .skip = no_override};

}  // namespace

// Defines the lookup hook of one record, with its table built on first use. #R makes the struct's
// own name the record name, which decode_payload puts into its fault text, so renaming a struct
// changes messages. The field chain comes through __VA_ARGS__ because the commas in template
// arguments and field lists would otherwise split it.
#define QUILLEX_RECORD_TABLE(R, ...)                                           \
    [[maybe_unused]] static const json::Record<R>& json_record(json::For<R>) { \
        static const json::Record<R> record = json::Record<R>(#R) __VA_ARGS__; \
        return record;                                                         \
    }

// In all these tables the order of the fields matters beyond layout: it is the order of the
// written members, and in an array document the elements after the command are matched by
// position. The options shape the output too. An unset region in Screenshot is written as null,
// while an unset window is left out. The cursor of ScreenshotOptions has three states, unset,
// false and true, and an explicit false is written; `select` beside it is written only when true.
QUILLEX_RECORD_TABLE(Overrides, .field("frameRate", &Overrides::frame_rate)
                                    .field("resolution", &Overrides::resolution)
                                    .field("codec", &Overrides::codec)
                                    .field("quality", &Overrides::quality))
QUILLEX_RECORD_TABLE(
    PixelSize, .field("width", &PixelSize::width).field("height", &PixelSize::height).closed())
QUILLEX_RECORD_TABLE(RecipeCapture, .field("window_size", &RecipeCapture::window_size).closed())
QUILLEX_RECORD_TABLE(AgentImageOptions, .field("max_edge", &AgentImageOptions::max_edge)
                                            .field("ocr", &AgentImageOptions::ocr, defaulted)
                                            .closed())
QUILLEX_RECORD_TABLE(ScreenshotOptions,
                     .field("monitor_id", &ScreenshotOptions::monitor_id, when_set<std::uint32_t>)
                         .field("last_region", &ScreenshotOptions::last_region, true_only)
                         .field("select", &ScreenshotOptions::select, true_only)
                         .field("delay_ms", &ScreenshotOptions::delay_ms, when_set<std::uint32_t>)
                         .field("cursor", &ScreenshotOptions::cursor, when_set<bool>)
                         .field("stream_output", &ScreenshotOptions::stream_output, true_only)
                         .field("agent", &ScreenshotOptions::agent, when_set<AgentImageOptions>)
                         .field("recipe", &ScreenshotOptions::recipe, when_set<RecipeCapture>)
                         .field("restore", &ScreenshotOptions::restore, true_only)
                         .closed())

// Payload records ---------------------------------------------------------------

QUILLEX_RECORD_TABLE(Screenshot,
                     .field("region", &Screenshot::region)
                         .field("window", &Screenshot::window, when_set<WindowTarget>)
                         .field("format", &Screenshot::format)
                         .field("quality", &Screenshot::quality)
                         .field("clipboard", &Screenshot::clipboard)
                         .field("save_default", &Screenshot::save_default)
                         .field("return_image", &Screenshot::return_image)
                         .field("options", &Screenshot::options, when_set<ScreenshotOptions>)
                         .closed())
QUILLEX_RECORD_TABLE(Windows,
                     .field("include_minimized", &Windows::include_minimized, true_only).closed())
QUILLEX_RECORD_TABLE(GetLatestAnnotation,
                     .field("max_edge", &GetLatestAnnotation::max_edge).closed())
QUILLEX_RECORD_TABLE(PinImage, .field("path", &PinImage::path).closed())
QUILLEX_RECORD_TABLE(RecordingStart,
                     .field("profile", &RecordingStart::profile, when_set<std::string>)
                         .field("video", &RecordingStart::video, overrides_when_given)
                         .field("monitor_id", &RecordingStart::monitor_id)
                         .field("region", &RecordingStart::region)
                         .field("window_id", &RecordingStart::window_id, when_set<std::uint32_t>)
                         .field("audio", &RecordingStart::audio)
                         .field("microphone", &RecordingStart::microphone, when_set<std::string>)
                         .field("no_audio", &RecordingStart::no_audio, true_only)
                         .field("restore", &RecordingStart::restore, true_only)
                         .closed())
QUILLEX_RECORD_TABLE(
    RecordingStop,
    .field("timeout_ms", &RecordingStop::timeout_ms, when_set<std::uint64_t>).closed())
QUILLEX_RECORD_TABLE(DocumentJob, .field("job", &DocumentJob::job).closed())
QUILLEX_RECORD_TABLE(ScrollStart, .field("region", &ScrollStart::region)
                                      .field("window", &ScrollStart::window)
                                      .field("auto", &ScrollStart::auto_scroll, defaulted)
                                      .field("pages", &ScrollStart::pages, defaulted)
                                      .field("title", &ScrollStart::title)
                                      .closed())
QUILLEX_RECORD_TABLE(ScrollStop, .field("capture_output", &ScrollStop::capture_output, defaulted)
                                     .field("format", &ScrollStop::format)
                                     .field("quality", &ScrollStop::quality)
                                     .field("output", &ScrollStop::output)
                                     .closed())
QUILLEX_RECORD_TABLE(StepStop, .field("open_window", &StepStop::open_window, defaulted).closed())
QUILLEX_RECORD_TABLE(StepGet, .field("id", &StepGet::id).closed())
QUILLEX_RECORD_TABLE(StepUpdate, .field("id", &StepUpdate::id)
                                     .field("base_revision", &StepUpdate::base_revision)
                                     .field("title", &StepUpdate::title)
                                     .field("caption_step", &StepUpdate::caption_step)
                                     .field("caption_text", &StepUpdate::caption_text)
                                     .field("delete_step", &StepUpdate::delete_step)
                                     .closed())
QUILLEX_RECORD_TABLE(StepDelete, .field("id", &StepDelete::id).closed())
QUILLEX_RECORD_TABLE(StepExport, .field("id", &StepExport::id)
                                     .field("format", &StepExport::format)
                                     .field("output", &StepExport::output)
                                     .field("title", &StepExport::title)
                                     .field("lang", &StepExport::lang)
                                     .closed())
QUILLEX_RECORD_TABLE(ColorPick, .field("at", &ColorPick::at)
                                    .field("cursor", &ColorPick::cursor, defaulted)
                                    .field("format", &ColorPick::format)
                                    .field("clipboard", &ColorPick::clipboard, defaulted)
                                    .closed())
QUILLEX_RECORD_TABLE(MediaClip, .field("source", &MediaClip::source)
                                    .field("start", &MediaClip::start)
                                    .field("end", &MediaClip::end)
                                    .field("crop", &MediaClip::crop)
                                    .field("rate", &MediaClip::rate)
                                    .field("volume", &MediaClip::volume)
                                    .field("audio_only", &MediaClip::audio_only, defaulted)
                                    .field("output", &MediaClip::output)
                                    .closed())
QUILLEX_RECORD_TABLE(MediaFrame, .field("source", &MediaFrame::source)
                                     .field("at", &MediaFrame::at)
                                     .field("format", &MediaFrame::format)
                                     .field("quality", &MediaFrame::quality)
                                     .field("clipboard", &MediaFrame::clipboard, defaulted)
                                     .field("return_image", &MediaFrame::return_image, defaulted)
                                     .closed())
QUILLEX_RECORD_TABLE(MediaGif, .field("source", &MediaGif::source)
                                   .field("start", &MediaGif::start)
                                   .field("end", &MediaGif::end)
                                   .field("crop", &MediaGif::crop)
                                   .field("width", &MediaGif::width)
                                   .field("height", &MediaGif::height)
                                   .field("fps", &MediaGif::fps)
                                   .field("rate", &MediaGif::rate)
                                   .field("output", &MediaGif::output)
                                   .field("clipboard", &MediaGif::clipboard, defaulted)
                                   .closed())
QUILLEX_RECORD_TABLE(
    MediaGuide, .field("id", &MediaGuide::id).field("output_dir", &MediaGuide::output_dir).closed())
QUILLEX_RECORD_TABLE(MediaSharePage,
                     .field("id", &MediaSharePage::id)
                         .field("output_dir", &MediaSharePage::output_dir)
                         .field("upload_destination", &MediaSharePage::upload_destination)
                         .field("confirm_upload", &MediaSharePage::confirm_upload, defaulted)
                         .closed())
QUILLEX_RECORD_TABLE(MediaTimeline, .field("id", &MediaTimeline::id).closed())
QUILLEX_RECORD_TABLE(StudioLoad, .field("id", &StudioLoad::id).closed())
QUILLEX_RECORD_TABLE(
    StudioAutoZoom,
    .field("id", &StudioAutoZoom::id).field("strength", &StudioAutoZoom::strength).closed())
QUILLEX_RECORD_TABLE(StudioSave,
                     .field("id", &StudioSave::id).field("project", &StudioSave::project).closed())
QUILLEX_RECORD_TABLE(StudioExport,
                     .field("id", &StudioExport::id)
                         .field("project", &StudioExport::project)
                         .field("auto_zoom", &StudioExport::auto_zoom)
                         .field("start", &StudioExport::start)
                         .field("end", &StudioExport::end)
                         .field("crop", &StudioExport::crop)
                         .field("video", &StudioExport::video, defaulted_as<Overrides>)
                         .field("plain", &StudioExport::plain, defaulted)
                         .field("output", &StudioExport::output)
                         .closed())
QUILLEX_RECORD_TABLE(GalleryList, .field("kind", &GalleryList::kind)
                                      .field("tag", &GalleryList::tag)
                                      .field("app", &GalleryList::app)
                                      .field("favourite", &GalleryList::favourite, defaulted)
                                      .field("search", &GalleryList::search)
                                      .field("limit", &GalleryList::limit)
                                      .closed())
QUILLEX_RECORD_TABLE(GalleryGet, .field("id", &GalleryGet::id).closed())
QUILLEX_RECORD_TABLE(GallerySearch, .field("query", &GallerySearch::query).closed())
QUILLEX_RECORD_TABLE(GalleryTag,
                     .field("ids", &GalleryTag::ids)
                         .field("add", &GalleryTag::add, defaulted_as<std::vector<std::string>>)
                         .field("remove", &GalleryTag::remove,
                                defaulted_as<std::vector<std::string>>)
                         .field("favourite", &GalleryTag::favourite)
                         .closed())
QUILLEX_RECORD_TABLE(GalleryRename,
                     .field("id", &GalleryRename::id).field("name", &GalleryRename::name).closed())
QUILLEX_RECORD_TABLE(
    GalleryDelete,
    .field("ids", &GalleryDelete::ids).field("all", &GalleryDelete::all, defaulted).closed())
QUILLEX_RECORD_TABLE(
    GalleryExport,
    .field("ids", &GalleryExport::ids).field("output_dir", &GalleryExport::output_dir).closed())
QUILLEX_RECORD_TABLE(
    GalleryOpen,
    .field("id", &GalleryOpen::id).field("editor", &GalleryOpen::editor, defaulted).closed())
QUILLEX_RECORD_TABLE(UploadFile, .field("destination", &UploadFile::destination)
                                     .field("format", &UploadFile::format)
                                     .field("quality", &UploadFile::quality)
                                     .field("clipboard", &UploadFile::clipboard, defaulted)
                                     .closed())
QUILLEX_RECORD_TABLE(UploadTest, .field("destination", &UploadTest::destination).closed())
QUILLEX_RECORD_TABLE(UploadImport, .field("path", &UploadImport::path).closed())
QUILLEX_RECORD_TABLE(UploadExport, .field("destination", &UploadExport::destination)
                                       .field("output", &UploadExport::output)
                                       .closed())
QUILLEX_RECORD_TABLE(AiAsk, .field("prompt", &AiAsk::prompt)
                                .field("provider", &AiAsk::provider)
                                .field("model", &AiAsk::model)
                                .field("mime", &AiAsk::mime)
                                .closed())
QUILLEX_RECORD_TABLE(AiSetKey,
                     .field("provider", &AiSetKey::provider).field("key", &AiSetKey::key).closed())
QUILLEX_RECORD_TABLE(SettingsGet, .field("key", &SettingsGet::key).closed())
QUILLEX_RECORD_TABLE(SettingsSet, .field("patch", &SettingsSet::patch).closed())
QUILLEX_RECORD_TABLE(SettingsOpen, .field("tab", &SettingsOpen::tab).closed())
QUILLEX_RECORD_TABLE(DocumentOpen, .field("path", &DocumentOpen::path).closed())
QUILLEX_RECORD_TABLE(RecordSave, .field("output", &RecordSave::output, when_set<Path>).closed())
QUILLEX_RECORD_TABLE(PinClose, .field("id", &PinClose::id, when_set<std::uint64_t>)
                                   .field("all", &PinClose::all, defaulted)
                                   .closed())
QUILLEX_RECORD_TABLE(GetAnnotation,
                     .field("id", &GetAnnotation::id)
                         .field("max_edge", &GetAnnotation::max_edge, when_set<std::int64_t>)
                         .closed())

#undef QUILLEX_RECORD_TABLE

namespace {

using PayloadDecoder = json::Status (*)(const Input&, Payload&);

// The payload's fields: the document object's members other than "command",
// or the array's elements after it.
template <class R>
json::Status decode_payload(const Input& document, Payload& out) {
    // An unqualified call, so argument-dependent lookup picks the table that belongs to R.
    const json::Record<R>& record = json_record(json::For<R>{});
    // Held in a named local so that the text outlives the read, whether Embedding copies it or
    // refers to it. The name is the record's, not the command's: two commands that share a record
    // get the same words.
    const std::string expecting = fmt::format("struct variant Request::{}", record.name());
    // Starts from the record's member defaults, which is what absent defaulted keys end up with.
    // It is moved into `out` only on success, so a failed read does not leave a half-filled
    // payload in the request.
    R payload{};
    // The whole document is passed again, tag included. The embedding names "command" as the key
    // that is not a field, without which a closed table would refuse it, and 1 as the array index
    // where the fields start: in ["X", a, b] the first field is a.
    json::Status s = record.read_embedded(
        document.with_path(json::Path::buffered).with_null_name(json::NullName::unit_value),
        json::Embedding{"command", 1, expecting}, payload);
    if (s) out = std::move(payload);
    return s;
}

// Picks the table entry at compile time, so decode_payload is not instantiated for NoFields. A
// null entry also means that no record looks at the document's other members: for such a command
// they are ignored, not refused.
template <class R>
constexpr PayloadDecoder decoder_for() {
    if constexpr (std::is_same_v<R, NoFields>)
        return nullptr;
    else
        return &decode_payload<R>;
}

// The payload decoder of each command; nullptr for the commands without one.
constexpr std::array<PayloadDecoder, command_count> decoders{
#define QUILLEX_CLI_DECODER(name, record) decoder_for<record>(),
    QUILLEX_CLI_OPERATIONS(QUILLEX_CLI_DECODER)
#undef QUILLEX_CLI_DECODER
};

// The document level ----------------------------------------------------------

// Errors placed in the text: "... at line L column C". The document is a
// tagged enum, so its reader too names a null the "unit value".
std::string invalid_type(const Input& in, std::string_view expected) {
    // Replaces the description a plain in.invalid_type() would give, so that a null at document
    // level is worded as it is in the payloads.
    return json::invalid_type(in.with_null_name(json::NullName::unit_value).describe(), expected);
}

// Separates a tag of the wrong type from a string that is no command; both faults are placed at
// the tag. `out` keeps its value on failure. The unknown-variant message is given the full list of
// command names.
json::Status read_command(const Input& tag, Command& out) {
    if (tag.kind() != Kind::string) return fail(tag.error(invalid_type(tag, "variant identifier")));
    std::optional<Command> command = command_from_name(tag.as_string());
    if (!command) return fail(tag.error(json::unknown_variant(tag.as_string(), names)));
    out = *command;
    return {};
}

// The result of reading the document: the request, or a payload fault
// (whose message has no place). Document faults travel as json errors.
struct Envelope {
    // Filled in two steps, the command first and then the payload that the command selects.
    CliRequest request;
    // Set only when the command was read but its payload was refused; the request then still
    // carries the command, with its payload untouched by the failed read.
    std::optional<std::string> payload_error;
};

// Reads the tag, then lets the command choose the payload decoder. In an object the tag may stand
// anywhere, so all members are walked before the payload is decoded. This also puts document
// faults first: a repeated "command" is reported even if the payload is wrong as well.
struct EnvelopeReader {
    json::Status read(const Input& in, Envelope& out) const {
        if (in.kind() == Kind::object) {
            bool tagged = false;
            // The walk stops at the first fault in document order. An unknown command is therefore
            // reported before a second "command" key further on, and the second key is refused
            // even when it repeats the same value.
            json::Status s = in.for_each_member([&](const Input::Member& m) -> json::Status {
                if (m.key != "command") return {};
                if (tagged) return fail(m.key_error(json::duplicate_field("command")));
                tagged = true;
                return read_command(m.value, out.request.command);
            });
            if (!s) return s;
            // Reached when no member had the key; an empty object ends here too.
            if (!tagged) return fail(in.error_after(json::missing_field("command")));
        } else if (in.kind() == Kind::array) {
            if (in.size() == 0) return fail(in.error_after(json::missing_field("command")));
            // In the array form the command is always element 0, and the elements after it are
            // left to the payload decoder.
            if (json::Status s = read_command(in.element(0), out.request.command); !s) return s;
        } else {
            return fail(in.error(invalid_type(in, "internally tagged enum Request")));
        }
        // The index is in range because read_command accepts only values that command_from_name
        // made from an index of `names`, and this table has the same length.
        const PayloadDecoder decode = decoders[static_cast<std::size_t>(out.request.command)];
        if (decode == nullptr) return {};
        // Only the message is kept, and the read still reports success. Returned as a json error,
        // the fault would reach the caller through to_string() in decode_cli_request, as the
        // document faults do.
        if (json::Status s = decode(in, out.request.payload); !s)
            out.payload_error = std::move(s.error().message);
        return {};
    }
};

// Found by the typed reader through argument-dependent lookup.
const EnvelopeReader& json_record(json::For<Envelope>) {
    // Envelope is local to this translation unit, and so is its hook; from_text<Envelope> in
    // decode_cli_request is what calls for it.
    static const EnvelopeReader reader;
    return reader;
}

}  // namespace

// The inverse of command_from_name. The index is not checked, so the argument must be one of the
// listed commands. The view points into static storage and stays valid.
std::string_view command_name(Command command) { return names[static_cast<std::size_t>(command)]; }

// In the order of the Command values, so element i is the name of command i. The span refers to a
// constant array and may be kept.
std::span<const std::string_view> command_names() { return names; }

// An exact, case-sensitive match over the whole list; the index found is the command. An empty or
// unknown name gives nullopt, which read_command turns into the unknown-variant fault.
std::optional<Command> command_from_name(std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return static_cast<Command>(i);
    }
    return std::nullopt;
}

namespace {

// The encoder of each command: its record's fields through the same table.
using PayloadEncoder = void (*)(json::Writer&, const Payload&);

// Writes the payload's members into the object that the caller has already opened with "command",
// which keeps tag and fields on one level, as the decoder expects them. For NoFields the body is
// empty and nothing follows the tag.
template <class R>
void encode_payload(json::Writer& w, const Payload& payload) {
    if constexpr (!std::is_same_v<R, NoFields>) {
        // A request whose payload is not the command's writes its defaults.
        static const R unset{};
        // get_if gives null when the variant holds another record, so a mismatch falls back to
        // `unset` instead of throwing.
        const R* record = std::get_if<R>(&payload);
        json_record(json::For<R>{}).write_members(w, record != nullptr ? *record : unset);
    }
}

// Unlike `decoders`, this table has no null entries: commands without a payload get the empty
// instantiation, so encode_cli_request can call through it without a test.
constexpr std::array<PayloadEncoder, command_count> encoders{
#define QUILLEX_CLI_ENCODER(name, record) &encode_payload<record>,
    QUILLEX_CLI_OPERATIONS(QUILLEX_CLI_ENCODER)
#undef QUILLEX_CLI_ENCODER
};

// The deepest nesting of arrays and objects in JSON text.
std::size_t text_depth(std::string_view text) {
    // Worked through for {"a":[1,"]"]}: the brace gives depth 1, the bracket 2, the "]" inside the
    // string is passed over, and the two closers return to 0, so the result is 2. A text without
    // arrays or objects gives 0.
    std::size_t depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (const char c : text) {
        // Brackets inside strings are not structure. A backslash shields exactly the next
        // character: \" does not end the string, while in \\" the second backslash is the shielded
        // one and the quote does end it.
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            // Incremented before the comparison, so the outermost object counts as depth 1.
            deepest = std::max(deepest, ++depth);
        } else if (c == '}' || c == ']') {
            // The counter is unsigned and relies on balanced brackets; it is used here on text the
            // json writer has just produced.
            --depth;
        }
    }
    return deepest;
}

}  // namespace

// Builds one object, the command first and then its fields, and returns either the finished text
// or a message. Both checks come after the writing, since neither the replaced bytes nor the depth
// of the text is known before.
std::expected<std::string, std::string> encode_cli_request(const CliRequest& request) {
    json::Writer w;
    w.begin_object();
    w.field("command", command_name(request.command));
    // Chosen by the command, not by what the payload variant holds; encode_payload deals with the
    // case where the two disagree.
    encoders[static_cast<std::size_t>(request.command)](w, request.payload);
    w.end_object();
    // Only a path taken from the file system can hold bytes that are not
    // UTF-8; the app must get the path itself, never its readable form.
    if (w.replaced_ill_formed_text()) return std::unexpected(std::string(invalid_path_message));
    std::string bytes = w.take();
    // Measured against the parser's default limit, so over-deep text is refused here and not first
    // at the receiving end. A depth equal to the limit passes.
    if (text_depth(bytes) > json::ParseOptions{}.max_depth)
        return std::unexpected(std::string(too_deep_message));
    return bytes;
}

// Checks the rules that span several fields, which a field table cannot express. Neither
// decode_cli_request nor encode_cli_request calls it, so a request that decodes may still break
// these rules. The first broken rule is returned, and nullopt means that none is.
std::optional<std::string_view> screenshot_rule_error(const Screenshot& request) {
    // Absent options count as default ones, so the checks below need no separate case for them.
    const ScreenshotOptions options = request.options.value_or(ScreenshotOptions{});
    // Counts the ways of naming a target. No target at all is allowed; a region together with
    // last_region makes 2 and is refused. A flag that is false counts the same as one not given.
    const int targets = int(request.region.has_value()) + int(request.window.has_value()) +
                        int(options.monitor_id.has_value()) + int(options.last_region) +
                        int(options.select);
    if (targets > 1) return "Choose one screenshot target.";
    // The maximum itself is accepted, and an unset delay is not checked.
    if (options.delay_ms && *options.delay_ms > max_screenshot_delay_ms)
        return screenshot_delay_message;
    // The active window also satisfies this rule, as only the presence of a window target is
    // tested, not its kind.
    if (options.restore && !request.window) return "--restore requires --window.";
    return std::nullopt;
}

// Turns both kinds of failure into one message. The order matters: the envelope must be known to
// exist before its payload error is looked at, and that error must be ruled out before the request
// is handed over, since a refused payload still comes in a successfully read envelope.
std::expected<CliRequest, std::string> decode_cli_request(std::string_view bytes) {
    auto envelope = json::from_text<Envelope>(bytes);
    // Document faults use to_string(), which brings in their place in the text; payload faults on
    // the next line are the bare message.
    if (!envelope) return std::unexpected(envelope.error().to_string());
    if (envelope->payload_error) return std::unexpected(std::move(*envelope->payload_error));
    // The request is a member of the envelope, so without the explicit move it would be copied.
    return std::move(envelope->request);
}

// A lenient look at the tag alone: the name need not be a known command, and the payload is not
// checked. It can therefore still give a name for a request that decode_cli_request refuses. Text
// that does not parse gives nullopt.
std::optional<std::string> raw_command_name(std::string_view bytes) {
    auto value = json::parse(bytes);
    if (!value) return std::nullopt;
    // Points into `value`, so the string must be copied into the result before the function
    // returns, which the owning return type brings about.
    const json::Value* tag = nullptr;
    if (value->is_object())
        tag = value->find("command");
    else if (value->is_array() && !value->as_array().empty())
        tag = &value->as_array().front();
    // Covers a missing key, an empty array, a document that is neither object nor array, and a tag
    // that is not a string.
    if (tag == nullptr || !tag->is_string()) return std::nullopt;
    return tag->as_string();
}

}  // namespace quillex::cli_ipc
