/*
 * Turns a CliRequest into the text of one JSON object, or into an error message.
 * serialize_cli_request creates a RequestWriter, which opens the object with the command's name;
 * write_fields then picks the payload for that command and hands its members to the writer, and
 * finish closes the object and gives out the text. A path that is not UTF-8 or a carried JSON
 * value nested too deep just sets a flag on the way, so the field code needs no error handling and
 * finish alone decides. fits_request_depth makes the same depth test available outside a request.
 */
#include "cli/front/wire.hpp"

#include <algorithm>
#include <optional>
#include <type_traits>

#include "shared/json/json.hpp"
#include "shared/text/text.hpp"

namespace quillex::cli_front {

namespace {

using namespace cli_ipc;

// Writes the entries of one request; remembers a path that cannot be written.
class RequestWriter {
  public:
    // Leaves the object open, so the fields written next land beside "command" at the top level
    // until finish closes it.
    explicit RequestWriter(Command command) {
        w_.begin_object();
        w_.field("command", command_name(command));
    }

    // Has to be the last call on a writer, since it closes the object and takes the text out. With
    // a flag set, the unfinished text is given up and a message returned instead; when both are
    // set, the path message wins.
    std::expected<std::string, std::string> finish() {
        if (bad_path_) return std::unexpected(std::string(invalid_path_message));
        if (too_deep_) return std::unexpected(std::string(too_deep_message));
        w_.end_object();
        return w_.take();
    }

    void string(std::string_view key, std::string_view value) { w_.field(key, value); }
    // A text that may hold a path resolved from the file system: it gets the
    // same UTF-8 check as a path.
    void path_text(std::string_view key, std::string_view value) {
        // The value is written even when the check fails. That keeps the key and value paired, and
        // finish drops the whole text anyway.
        if (!text::is_valid_utf8(value)) bad_path_ = true;
        w_.field(key, value);
    }
    void flag(std::string_view key, bool value) { w_.field(key, value); }
    // False leaves the key out, whereas flag writes it as false. Exchanging the two changes the
    // shape of the request.
    void flag_if_true(std::string_view key, bool value) {
        if (value) w_.field(key, true);
    }
    void number(std::string_view key, double value) { w_.field(key, value); }

    // The key is written even when the value is unset, with null in its place: an empty region
    // gives "region":null. Compare if_set, which leaves the key out.
    template <class T>
    void always(std::string_view key, const std::optional<T>& value) {
        w_.key(key);
        if (!value) {
            w_.value(nullptr);
        } else {
            put(*value);
        }
    }
    template <class T>
    void if_set(std::string_view key, const std::optional<T>& value) {
        if (!value) return;
        w_.key(key);
        put(*value);
    }
    // The type of the value selects the put overload at compile time. A member of a new type needs
    // an overload of its own, which must write exactly one JSON value because the key is already
    // out.
    template <class T>
    void field(std::string_view key, const T& value) {
        w_.key(key);
        put(value);
    }

  private:
    void put(const std::string& s) { w_.value(s); }
    void put(const Path& p) {
        // JSON text is UTF-8, while a file name on a POSIX system may hold other bytes, so a path
        // can exist on disk and still have no faithful form in the request.
        if (!text::is_valid_utf8(p.native())) bad_path_ = true;
        w_.value(p.native());
    }
    void put(bool b) { w_.value(b); }
    void put(double d) { w_.value(d); }
    // std::uint8_t is usually an alias of unsigned char; widening it makes sure that 80 goes out
    // as the number 80 and not as a character.
    void put(std::uint8_t n) { w_.value(static_cast<std::uint64_t>(n)); }
    void put(std::uint32_t n) { w_.value(static_cast<std::uint64_t>(n)); }
    void put(std::uint64_t n) { w_.value(n); }
    void put(std::int64_t n) { w_.value(n); }
    void put(const Usize& n) { w_.value(n.value); }
    // Carried values sit in a field of the request object.
    void put(const json::Value& v) {
        // The level count stands for the containers around a top-level field. A carried value
        // written inside a further nested object would need a higher count for the test to hold.
        if (!fits_request_depth(v, request_field_levels)) too_deep_ = true;
        w_.value(v);
    }
    // An empty list goes out as [], not as null.
    void put(const std::vector<std::string>& list) {
        w_.begin_array();
        for (const std::string& s : list) w_.value(s);
        w_.end_array();
    }
    void put(const Rect& r) {
        w_.begin_object();
        w_.field("x", static_cast<std::uint64_t>(r.x));
        w_.field("y", static_cast<std::uint64_t>(r.y));
        w_.field("width", static_cast<std::uint64_t>(r.width));
        w_.field("height", static_cast<std::uint64_t>(r.height));
        w_.end_object();
    }
    // Takes one of two shapes: the string "active", or an object such as {"id":7}. The id is read
    // after is_active() has said no, so a target that is not active must have one.
    void put(const WindowTarget& t) {
        if (t.is_active()) {
            w_.value("active");
            return;
        }
        w_.begin_object();
        w_.field("id", static_cast<std::uint64_t>(*t.id));
        w_.end_object();
    }
    // Each case writes one value, as the key before it requires. There is no default, so a format
    // added to the enum needs its own case here.
    void put(ImageFormat f) {
        switch (f) {
            case ImageFormat::png:
                w_.value("png");
                return;
            case ImageFormat::jpeg:
                w_.value("jpeg");
                return;
            case ImageFormat::webp:
                w_.value("webp");
                return;
        }
    }
    // Position carries the meaning here, x before y: (10, 20) becomes [10,20], unlike the named
    // members of a Rect.
    void put(const Point& p) {
        w_.begin_array();
        w_.value(static_cast<std::uint64_t>(p.x));
        w_.value(static_cast<std::uint64_t>(p.y));
        w_.end_array();
    }
    // The helpers write into whichever object is open, so between begin_object and end_object here
    // they fill the nested one. Options with nothing set come out as {}.
    void put(const ScreenshotOptions& o) {
        w_.begin_object();
        if_set("monitor_id", o.monitor_id);
        flag_if_true("last_region", o.last_region);
        flag_if_true("select", o.select);
        if_set("delay_ms", o.delay_ms);
        if_set("cursor", o.cursor);
        flag_if_true("stream_output", o.stream_output);
        // The presence of the agent object is itself information: it is written whenever agent is
        // set, with "max_edge":null if no edge was given, and left out otherwise.
        if (o.agent) {
            w_.key("agent").begin_object();
            always("max_edge", o.agent->max_edge);
            w_.field("ocr", o.agent->ocr);
            w_.end_object();
        }
        if (o.recipe) {
            w_.key("recipe").begin_object();
            // The key stays in the recipe even without a size: {"window_size":null} against
            // {"window_size":{"width":1280,"height":720}}.
            w_.key("window_size");
            if (o.recipe->window_size) {
                w_.begin_object();
                w_.field("width", static_cast<std::uint64_t>(o.recipe->window_size->width));
                w_.field("height", static_cast<std::uint64_t>(o.recipe->window_size->height));
                w_.end_object();
            } else {
                w_.value(nullptr);
            }
            w_.end_object();
        }
        flag_if_true("restore", o.restore);
        w_.end_object();
    }
    // All four keys are written, with null for those not set. A frame rate of 30 alone gives
    // "frameRate":30 followed by three nulls. Note the camel case of "frameRate", which differs
    // from the snake case of keys such as "monitor_id".
    void put(const Overrides& o) {
        w_.begin_object();
        w_.key("frameRate");
        if (o.frame_rate) {
            w_.value(static_cast<std::uint64_t>(o.frame_rate->fps));
        } else {
            w_.value(nullptr);
        }
        always("resolution", o.resolution);
        always("codec", o.codec);
        always("quality", o.quality);
        w_.end_object();
    }

    json::Writer w_;
    // The flags are set while writing and not cleared again, so a single bad path or value fails
    // the whole request, whatever is written after it.
    bool bad_path_ = false;
    bool too_deep_ = false;
};

// The deepest nesting of containers in `v`, without recursion (the value may
// be as deep as the reader allows).
std::size_t nesting_depth(const json::Value& v) {
    std::size_t deepest = 0;
    // Each entry pairs a value with the number of containers around it. A plain value alone gives
    // 0, [] gives 1 and {"a":[1]} gives 2. The entries point into v, which must stay unchanged
    // during the walk.
    std::vector<std::pair<const json::Value*, std::size_t>> pending{{&v, 0}};
    while (!pending.empty()) {
        // Copies the pair before it is popped; a reference would dangle after pop_back.
        auto [value, depth] = pending.back();
        pending.pop_back();
        if (value->is_array()) {
            deepest = std::max(deepest, depth + 1);
            for (const json::Value& item : value->as_array())
                pending.emplace_back(&item, depth + 1);
        } else if (value->is_object()) {
            deepest = std::max(deepest, depth + 1);
            for (const auto& [key, item] : value->as_object())
                pending.emplace_back(&item, depth + 1);
        }
    }
    return deepest;
}

// Asks whether a value is set, not what it is, so a setting that holds zero still counts as an
// override.
bool any_override(const Overrides& o) {
    return o.frame_rate || o.resolution || o.codec || o.quality;
}

template <class T>
const T& payload(const CliRequest& request) {
    // Stands in when the request does not hold a T: the fields are then written from a
    // default-constructed payload. Being static, it outlives the call, so the returned reference
    // stays valid; there is one per payload type, shared by all calls.
    static const T empty{};
    const T* p = request.as<T>();
    return p != nullptr ? *p : empty;
}

// The command selects the case, and the case names the payload type, so the two must match or the
// defaults from payload are written. The key strings and the choice between always, if_set, flag
// and flag_if_true define the request's format; a C++ member can be renamed freely, a key cannot.
void write_fields(RequestWriter& w, const CliRequest& r) {
    switch (r.command) {
        case Command::screenshot: {
            const auto& p = payload<Screenshot>(r);
            w.always("region", p.region);
            // An unset window is left out, while the unset region above it goes out as null.
            w.if_set("window", p.window);
            w.always("format", p.format);
            w.always("quality", p.quality);
            w.flag("clipboard", p.clipboard);
            w.flag("save_default", p.save_default);
            w.flag("return_image", p.return_image);
            w.if_set("options", p.options);
            return;
        }
        case Command::windows:
            w.flag_if_true("include_minimized", payload<Windows>(r).include_minimized);
            return;
        case Command::get_latest_annotation:
            w.always("max_edge", payload<GetLatestAnnotation>(r).max_edge);
            return;
        case Command::pin_image:
            w.field("path", payload<PinImage>(r).path);
            return;
        case Command::recording_start: {
            const auto& p = payload<RecordingStart>(r);
            w.if_set("profile", p.profile);
            // Without this test, a start with no overrides would still carry a "video" object made
            // of four nulls. studio_export has no such test and does write that object.
            if (any_override(p.video)) w.field("video", p.video);
            w.always("monitor_id", p.monitor_id);
            w.always("region", p.region);
            w.if_set("window_id", p.window_id);
            // Three separate statements: "audio" is there even when null, "microphone" appears if
            // set, and "no_audio" appears if true.
            w.always("audio", p.audio);
            w.if_set("microphone", p.microphone);
            w.flag_if_true("no_audio", p.no_audio);
            w.flag_if_true("restore", p.restore);
            return;
        }
        case Command::recording_stop:
            w.if_set("timeout_ms", payload<RecordingStop>(r).timeout_ms);
            return;
        case Command::document_job:
            w.string("job", payload<DocumentJob>(r).job);
            return;
        case Command::scroll_start: {
            const auto& p = payload<ScrollStart>(r);
            w.always("region", p.region);
            w.always("window", p.window);
            // The key is a reserved word in C++, so the member has another name.
            w.flag("auto", p.auto_scroll);
            w.flag("pages", p.pages);
            w.always("title", p.title);
            return;
        }
        case Command::scroll_stop: {
            const auto& p = payload<ScrollStop>(r);
            w.flag("capture_output", p.capture_output);
            w.always("format", p.format);
            w.always("quality", p.quality);
            w.always("output", p.output);
            return;
        }
        case Command::step_stop:
            w.flag("open_window", payload<StepStop>(r).open_window);
            return;
        case Command::step_get:
            w.string("id", payload<StepGet>(r).id);
            return;
        case Command::step_update: {
            const auto& p = payload<StepUpdate>(r);
            w.string("id", p.id);
            // Unset members go out as null, so an update of the title alone still lists the
            // caption and delete keys.
            w.always("base_revision", p.base_revision);
            w.always("title", p.title);
            w.always("caption_step", p.caption_step);
            w.always("caption_text", p.caption_text);
            w.always("delete_step", p.delete_step);
            return;
        }
        case Command::step_delete:
            w.string("id", payload<StepDelete>(r).id);
            return;
        case Command::step_export: {
            const auto& p = payload<StepExport>(r);
            w.string("id", p.id);
            w.string("format", p.format);
            w.field("output", p.output);
            w.always("title", p.title);
            w.always("lang", p.lang);
            return;
        }
        case Command::color_pick: {
            const auto& p = payload<ColorPick>(r);
            w.always("at", p.at);
            w.flag("cursor", p.cursor);
            w.always("format", p.format);
            w.flag("clipboard", p.clipboard);
            return;
        }
        case Command::media_clip: {
            const auto& p = payload<MediaClip>(r);
            // The source is held as text and not as a Path, so the overload of put for strings
            // would write it without a UTF-8 check. path_text adds that check.
            w.path_text("source", p.source);
            w.always("start", p.start);
            w.always("end", p.end);
            w.always("crop", p.crop);
            w.always("rate", p.rate);
            w.always("volume", p.volume);
            w.flag("audio_only", p.audio_only);
            w.field("output", p.output);
            return;
        }
        case Command::media_frame: {
            const auto& p = payload<MediaFrame>(r);
            w.path_text("source", p.source);
            // A plain number, not an optional one: a frame request states its time, while the
            // start and end of a clip may be null.
            w.number("at", p.at);
            w.always("format", p.format);
            w.always("quality", p.quality);
            w.flag("clipboard", p.clipboard);
            w.flag("return_image", p.return_image);
            return;
        }
        case Command::media_gif: {
            const auto& p = payload<MediaGif>(r);
            w.path_text("source", p.source);
            w.always("start", p.start);
            w.always("end", p.end);
            w.always("crop", p.crop);
            w.always("width", p.width);
            w.always("height", p.height);
            w.field("fps", p.fps);
            w.always("rate", p.rate);
            w.field("output", p.output);
            w.flag("clipboard", p.clipboard);
            return;
        }
        case Command::media_guide: {
            const auto& p = payload<MediaGuide>(r);
            w.string("id", p.id);
            w.always("output_dir", p.output_dir);
            return;
        }
        case Command::media_share_page: {
            const auto& p = payload<MediaSharePage>(r);
            w.string("id", p.id);
            w.always("output_dir", p.output_dir);
            w.always("upload_destination", p.upload_destination);
            w.flag("confirm_upload", p.confirm_upload);
            return;
        }
        case Command::studio_load:
            w.string("id", payload<StudioLoad>(r).id);
            return;
        case Command::studio_auto_zoom: {
            const auto& p = payload<StudioAutoZoom>(r);
            w.string("id", p.id);
            w.number("strength", p.strength);
            return;
        }
        case Command::studio_save: {
            const auto& p = payload<StudioSave>(r);
            w.string("id", p.id);
            // The project is required here; studio_export takes an optional one and writes null
            // when it is unset.
            w.field("project", p.project);
            return;
        }
        case Command::studio_export: {
            const auto& p = payload<StudioExport>(r);
            w.string("id", p.id);
            w.always("project", p.project);
            w.always("auto_zoom", p.auto_zoom);
            w.always("start", p.start);
            w.always("end", p.end);
            w.always("crop", p.crop);
            w.field("video", p.video);
            w.flag("plain", p.plain);
            w.field("output", p.output);
            return;
        }
        case Command::gallery_list: {
            const auto& p = payload<GalleryList>(r);
            w.always("kind", p.kind);
            w.always("tag", p.tag);
            w.always("app", p.app);
            w.flag("favourite", p.favourite);
            w.always("search", p.search);
            w.always("limit", p.limit);
            return;
        }
        case Command::gallery_get:
            w.string("id", payload<GalleryGet>(r).id);
            return;
        case Command::gallery_search:
            w.string("query", payload<GallerySearch>(r).query);
            return;
        case Command::gallery_tag: {
            const auto& p = payload<GalleryTag>(r);
            w.field("ids", p.ids);
            w.field("add", p.add);
            w.field("remove", p.remove);
            w.always("favourite", p.favourite);
            return;
        }
        case Command::gallery_rename: {
            const auto& p = payload<GalleryRename>(r);
            w.string("id", p.id);
            w.string("name", p.name);
            return;
        }
        case Command::gallery_delete: {
            const auto& p = payload<GalleryDelete>(r);
            w.field("ids", p.ids);
            // Written even when false, so a delete request states in either case whether it covers
            // everything.
            w.flag("all", p.all);
            return;
        }
        case Command::gallery_export: {
            const auto& p = payload<GalleryExport>(r);
            w.field("ids", p.ids);
            w.field("output_dir", p.output_dir);
            return;
        }
        case Command::gallery_open: {
            const auto& p = payload<GalleryOpen>(r);
            w.string("id", p.id);
            w.flag("editor", p.editor);
            return;
        }
        case Command::upload_file: {
            const auto& p = payload<UploadFile>(r);
            // These fields hold the settings of the upload; neither a path nor the file's content
            // is written into this JSON.
            w.always("destination", p.destination);
            w.always("format", p.format);
            w.always("quality", p.quality);
            w.flag("clipboard", p.clipboard);
            return;
        }
        case Command::upload_test:
            w.string("destination", payload<UploadTest>(r).destination);
            return;
        case Command::upload_import:
            w.field("path", payload<UploadImport>(r).path);
            return;
        case Command::upload_export: {
            const auto& p = payload<UploadExport>(r);
            w.string("destination", p.destination);
            w.field("output", p.output);
            return;
        }
        case Command::ai_ask: {
            const auto& p = payload<AiAsk>(r);
            w.string("prompt", p.prompt);
            w.always("provider", p.provider);
            w.always("model", p.model);
            w.string("mime", p.mime);
            return;
        }
        case Command::ai_set_key: {
            const auto& p = payload<AiSetKey>(r);
            w.string("provider", p.provider);
            // An unset key is sent as an explicit null, not left out.
            w.always("key", p.key);
            return;
        }
        case Command::settings_get:
            w.always("key", payload<SettingsGet>(r).key);
            return;
        case Command::settings_set:
            w.field("patch", payload<SettingsSet>(r).patch);
            return;
        case Command::settings_open:
            w.always("tab", payload<SettingsOpen>(r).tab);
            return;
        case Command::document_open:
            w.field("path", payload<DocumentOpen>(r).path);
            return;
        case Command::record_save:
            w.if_set("output", payload<RecordSave>(r).output);
            return;
        case Command::pin_close: {
            const auto& p = payload<PinClose>(r);
            // The id is left out when unset, but "all" is there in both states.
            w.if_set("id", p.id);
            w.flag("all", p.all);
            return;
        }
        case Command::get_annotation: {
            const auto& p = payload<GetAnnotation>(r);
            w.string("id", p.id);
            w.if_set("max_edge", p.max_edge);
            return;
        }
        case Command::media_timeline:
            w.string("id", payload<MediaTimeline>(r).id);
            return;
        // Also takes in a newly added command. Until it gets a case above, its request carries the
        // command name and nothing else, with no error to show that fields were dropped.
        default:
            return;  // operations without fields
    }
}

}  // namespace

// Adds the containers around the value to those within it and compares the sum with the parser's
// default limit, which may be reached but not passed. For {"a":[1]} below one level the sum is 1 +
// 2 = 3. Using the parser's own default keeps the two from drifting apart.
bool fits_request_depth(const json::Value& value, std::size_t levels_above) {
    return levels_above + nesting_depth(value) <= json::ParseOptions{}.max_depth;
}

// Uses a new writer for each request, because flags and text belong to one request and finish
// empties the writer. The error side holds a message text, not a code.
std::expected<std::string, std::string> serialize_cli_request(const CliRequest& request) {
    RequestWriter writer(request.command);
    write_fields(writer, request);
    return writer.finish();
}

}  // namespace quillex::cli_front
