// The request decoder. It reads the document through shared/json's text
// reader, which keeps members in document order with repeated keys, so that
// the first fault in the text is the one reported.
#include <fmt/format.h>

#include <array>
#include <limits>
#include <type_traits>

#include "shared/cli_ipc/request.hpp"
#include "shared/json/record.hpp"

namespace quillex::cli_ipc {

namespace {

using json::Input;
using json::Kind;
// Payload faults are bare messages; only the document level adds a place.
using Status = std::expected<void, std::string>;

constexpr std::array<std::string_view, command_count> names{
    "screenshot",
    "windows",
    "monitors",
    "list_annotations",
    "get_latest_annotation",
    "select",
    "copy_image",
    "annotate",
    "pin_image",
    "recording_sources",
    "recording_start",
    "recording_status",
    "recording_pause",
    "recording_resume",
    "recording_mark",
    "recording_stop",
    "document_job",
    "scroll_start",
    "scroll_status",
    "scroll_auto",
    "scroll_stop",
    "scroll_cancel",
    "step_start",
    "step_status",
    "step_pause",
    "step_resume",
    "step_stop",
    "step_list",
    "step_get",
    "step_update",
    "step_delete",
    "step_export",
    "color_pick",
    "color_history",
    "media_clip",
    "media_frame",
    "media_gif",
    "media_guide",
    "media_share_page",
    "studio_capabilities",
    "studio_load",
    "studio_auto_zoom",
    "studio_save",
    "studio_export",
    "gallery_list",
    "gallery_get",
    "gallery_search",
    "gallery_tag",
    "gallery_rename",
    "gallery_delete",
    "gallery_export",
    "gallery_open",
    "upload_destinations",
    "upload_file",
    "upload_test",
    "upload_import",
    "upload_export",
    "ai_status",
    "ai_ask",
    "ai_set_key",
    "ai_inbox_clear",
    "settings_get",
    "settings_set",
    "settings_open",
    "settings_presets",
    "settings_status",
    "document_open",
    "document_capture",
    "record_save",
    "record_discard",
    "pin_list",
    "pin_close",
    "pin_clipboard",
    "get_annotation",
    "media_timeline",
};

std::unexpected<std::string> fail(std::string message) {
    return std::unexpected(std::move(message));
}

// What a message says was found; null is the "unit value".
std::string found(const Input& in) { return in.is_null() ? "unit value" : in.describe(); }
std::string invalid_type(const Input& in, std::string_view expected) {
    return json::invalid_type(found(in), expected);
}
std::string invalid_value(const Input& in, std::string_view expected) {
    return json::invalid_value(found(in), expected);
}

std::string elements(std::size_t n) { return n == 1 ? "1 element" : fmt::format("{} elements", n); }

// Scalars ----------------------------------------------------------------------

Status read_unsigned(const Input& in, std::uint64_t max, std::string_view width,
                     std::uint64_t& out) {
    switch (in.kind()) {
        case Kind::unsigned_integer:
            if (*in.as_u64() > max) return fail(invalid_value(in, width));
            out = *in.as_u64();
            return {};
        case Kind::negative_integer:
            return fail(invalid_value(in, width));
        default:
            return fail(invalid_type(in, width));
    }
}

template <class T>
Status read_unsigned_as(const Input& in, std::string_view width, T& out) {
    std::uint64_t v = 0;
    if (Status s = read_unsigned(in, std::numeric_limits<T>::max(), width, v); !s) return s;
    out = static_cast<T>(v);
    return {};
}

Status read_i64(const Input& in, std::int64_t& out) {
    if (in.kind() != Kind::unsigned_integer && in.kind() != Kind::negative_integer)
        return fail(invalid_type(in, "i64"));
    const std::optional<std::int64_t> v = in.as_i64();
    if (!v) return fail(invalid_value(in, "i64"));
    out = *v;
    return {};
}

Status read_text(const Input& in, std::string_view expected, std::string& out) {
    if (in.kind() != Kind::string) return fail(invalid_type(in, expected));
    out = std::string(in.as_string());
    return {};
}

std::vector<Input::Member> members_of(const Input& in) {
    std::vector<Input::Member> members;
    (void)in.for_each_member([&](const Input::Member& m) -> json::Status {
        members.push_back(m);
        return {};
    });
    return members;
}

// One name of a fixed list, given as a string or as a single-key object
// (whose value the caller reads).
struct VariantName {
    std::size_t index = 0;
    std::optional<Input> value;
};

std::expected<VariantName, std::string> read_variant_name(
    const Input& in, std::span<const std::string_view> variants) {
    std::string name;
    std::optional<Input> value;
    if (in.kind() == Kind::string) {
        name = std::string(in.as_string());
    } else if (in.kind() == Kind::object) {
        if (in.size() != 1) return fail(json::invalid_value("map", "map with a single key"));
        const std::vector<Input::Member> members = members_of(in);
        name = std::string(members.front().key);
        value = members.front().value;
    } else {
        return fail(invalid_type(in, "string or map"));
    }
    for (std::size_t i = 0; i < variants.size(); ++i) {
        if (variants[i] == name) return VariantName{i, value};
    }
    return fail(json::unknown_variant(name, variants));
}

Status read_format(const Input& in, ImageFormat& out) {
    static constexpr std::array<std::string_view, 3> formats{"png", "jpeg", "webp"};
    auto variant = read_variant_name(in, formats);
    if (!variant) return fail(variant.error());
    if (variant->value && !variant->value->is_null())
        return fail(invalid_type(*variant->value, "unit variant"));
    out = static_cast<ImageFormat>(variant->index);
    return {};
}

Status read_window_target(const Input& in, WindowTarget& out) {
    static constexpr std::array<std::string_view, 2> forms{"active", "id"};
    auto variant = read_variant_name(in, forms);
    if (!variant) return fail(variant.error());
    const std::optional<Input>& value = variant->value;
    if (variant->index == 0) {
        const bool unit =
            !value || value->is_null() || (value->kind() == Kind::object && value->size() == 0);
        if (!unit) return fail(invalid_type(*value, "unit variant"));
        out = WindowTarget{};
        return {};
    }
    if (!value) return fail(json::invalid_type("unit variant", "newtype variant"));
    std::uint32_t id = 0;
    if (Status s = read_unsigned_as(*value, "u32", id); !s) return s;
    out = WindowTarget{id};
    return {};
}

Status read_point(const Input& in, Point& out) {
    if (in.kind() != Kind::array) return fail(invalid_type(in, "a tuple of size 2"));
    if (in.size() < 2) return fail(json::invalid_length(in.size(), "a tuple of size 2"));
    if (in.size() > 2) return fail(json::invalid_length(in.size(), "2 elements in sequence"));
    if (Status s = read_unsigned_as(in.element(0), "u32", out.x); !s) return s;
    return read_unsigned_as(in.element(1), "u32", out.y);
}

// Records ----------------------------------------------------------------------

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <class R>
struct FieldEntry {
    std::string_view key;
    Status (*read)(const Input&, R&);
    bool required;
    bool has_default;
};

template <class R>
struct RecordSpec {
    std::string_view name;
    bool closed = true;  // refuse unknown keys
    std::vector<FieldEntry<R>> fields;
    std::vector<std::string_view> keys;
};

template <class M>
struct member_traits;
template <class R, class T>
struct member_traits<T R::*> {
    using record = R;
    using type = T;
};

template <class T>
Status read_into(const Input& in, T& out);

template <auto M>
Status read_member(const Input& in, typename member_traits<decltype(M)>::record& record) {
    return read_into(in, record.*M);
}

template <class R>
class Builder {
  public:
    Builder(std::string_view name, bool closed = true) { spec_.name = name, spec_.closed = closed; }
    // Required, unless the member is optional (null and absence then mean "not given").
    template <auto M>
    Builder& field(std::string_view key) {
        using T = typename member_traits<decltype(M)>::type;
        return add(key, &read_member<M>, !is_optional<T>, false);
    }
    // Takes the record's default when absent; null is a type error.
    template <auto M>
    Builder& defaulted(std::string_view key) {
        return add(key, &read_member<M>, false, true);
    }
    RecordSpec<R> done() { return std::move(spec_); }

  private:
    Builder& add(std::string_view key, Status (*read)(const Input&, R&), bool required,
                 bool has_default) {
        spec_.fields.push_back({key, read, required, has_default});
        spec_.keys.push_back(key);
        return *this;
    }
    RecordSpec<R> spec_;
};

// Fields given as members, in document order.
template <class R>
Status read_members(const std::vector<Input::Member>& members, const RecordSpec<R>& spec, R& out) {
    std::vector<bool> seen(spec.fields.size(), false);
    for (const Input::Member& m : members) {
        std::size_t i = 0;
        while (i < spec.keys.size() && spec.keys[i] != m.key) ++i;
        if (i == spec.keys.size()) {
            if (spec.closed) return fail(json::unknown_field(m.key, spec.keys));
            continue;
        }
        if (seen[i]) return fail(json::duplicate_field(spec.keys[i]));
        seen[i] = true;
        if (Status s = spec.fields[i].read(m.value, out); !s) return s;
    }
    for (std::size_t i = 0; i < spec.fields.size(); ++i) {
        if (!seen[i] && spec.fields[i].required) return fail(json::missing_field(spec.keys[i]));
    }
    return {};
}

// Fields given by position from element `first` of an array. `expecting`
// names the record in the length message.
template <class R>
Status read_elements(const Input& in, std::size_t first, const RecordSpec<R>& spec,
                     std::string_view expecting, R& out) {
    const std::size_t given = in.size() - first;
    const std::size_t count = spec.fields.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (i < given) {
            if (Status s = spec.fields[i].read(in.element(first + i), out); !s) return s;
        } else if (!spec.fields[i].has_default) {
            return fail(
                json::invalid_length(i, fmt::format("{} with {}", expecting, elements(count))));
        }
    }
    if (given > count)
        return fail(json::invalid_length(given, fmt::format("{} in sequence", elements(count))));
    return {};
}

template <class R>
Status read_record(const Input& in, const RecordSpec<R>& spec, R& out) {
    R fresh{};
    Status s;
    if (in.kind() == Kind::object)
        s = read_members(members_of(in), spec, fresh);
    else if (in.kind() == Kind::array)
        s = read_elements(in, 0, spec, fmt::format("struct {}", spec.name), fresh);
    else
        s = fail(invalid_type(in, fmt::format("struct {}", spec.name)));
    if (s) out = std::move(fresh);
    return s;
}

Status read_frame_rate(const Input& in, FrameRate& out) {
    std::uint32_t fps = 0;
    if (Status s = read_unsigned_as(in, "u32", fps); !s) return s;
    if (fps != 15 && fps != 30 && fps != 60) return fail("Expected 15, 30 or 60 fps");
    out.fps = fps;
    return {};
}

// The record tables, fields in their fixed order.
const RecordSpec<Rect>& spec_of(std::type_identity<Rect>) {
    static const auto spec = Builder<Rect>("Rect", false)
                                 .field<&Rect::x>("x")
                                 .field<&Rect::y>("y")
                                 .field<&Rect::width>("width")
                                 .field<&Rect::height>("height")
                                 .done();
    return spec;
}
const RecordSpec<Overrides>& spec_of(std::type_identity<Overrides>) {
    static const auto spec = Builder<Overrides>("Overrides", false)
                                 .field<&Overrides::frame_rate>("frameRate")
                                 .field<&Overrides::resolution>("resolution")
                                 .field<&Overrides::codec>("codec")
                                 .field<&Overrides::quality>("quality")
                                 .done();
    return spec;
}
const RecordSpec<PixelSize>& spec_of(std::type_identity<PixelSize>) {
    static const auto spec = Builder<PixelSize>("PixelSize")
                                 .field<&PixelSize::width>("width")
                                 .field<&PixelSize::height>("height")
                                 .done();
    return spec;
}
const RecordSpec<RecipeCapture>& spec_of(std::type_identity<RecipeCapture>) {
    static const auto spec = Builder<RecipeCapture>("RecipeCapture")
                                 .field<&RecipeCapture::window_size>("window_size")
                                 .done();
    return spec;
}
const RecordSpec<AgentImageOptions>& spec_of(std::type_identity<AgentImageOptions>) {
    static const auto spec = Builder<AgentImageOptions>("AgentImageOptions")
                                 .field<&AgentImageOptions::max_edge>("max_edge")
                                 .defaulted<&AgentImageOptions::ocr>("ocr")
                                 .done();
    return spec;
}
const RecordSpec<ScreenshotOptions>& spec_of(std::type_identity<ScreenshotOptions>) {
    using O = ScreenshotOptions;
    static const auto spec = Builder<O>("ScreenshotOptions")
                                 .field<&O::monitor_id>("monitor_id")
                                 .defaulted<&O::last_region>("last_region")
                                 .defaulted<&O::select>("select")
                                 .field<&O::delay_ms>("delay_ms")
                                 .field<&O::cursor>("cursor")
                                 .defaulted<&O::stream_output>("stream_output")
                                 .field<&O::agent>("agent")
                                 .field<&O::recipe>("recipe")
                                 .defaulted<&O::restore>("restore")
                                 .done();
    return spec;
}

template <class T>
Status read_into(const Input& in, T& out) {
    if constexpr (std::is_same_v<T, bool>) {
        if (in.kind() != Kind::boolean) return fail(invalid_type(in, "a boolean"));
        out = in.as_bool();
        return {};
    } else if constexpr (std::is_same_v<T, std::uint8_t>) {
        return read_unsigned_as(in, "u8", out);
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        return read_unsigned_as(in, "u32", out);
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        return read_unsigned_as(in, "u64", out);
    } else if constexpr (std::is_same_v<T, Usize>) {
        return read_unsigned_as(in, "usize", out.value);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return read_i64(in, out);
    } else if constexpr (std::is_same_v<T, double>) {
        if (!(in.kind() == Kind::unsigned_integer || in.kind() == Kind::negative_integer ||
              in.kind() == Kind::floating))
            return fail(invalid_type(in, "f64"));
        out = in.as_double();
        return {};
    } else if constexpr (std::is_same_v<T, std::string>) {
        return read_text(in, "a string", out);
    } else if constexpr (std::is_same_v<T, Path>) {
        std::string text;
        if (Status s = read_text(in, "path string", text); !s) return s;
        out = Path(std::move(text));
        return {};
    } else if constexpr (std::is_same_v<T, json::Value>) {
        out = in.to_value();
        return {};
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        if (in.kind() != Kind::array) return fail(invalid_type(in, "a sequence"));
        std::vector<std::string> items(in.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (Status s = read_text(in.element(i), "a string", items[i]); !s) return s;
        }
        out = std::move(items);
        return {};
    } else if constexpr (is_optional<T>) {
        if (in.is_null()) {
            out.reset();
            return {};
        }
        typename T::value_type v{};
        if (Status s = read_into(in, v); !s) return s;
        out = std::move(v);
        return {};
    } else if constexpr (std::is_same_v<T, ImageFormat>) {
        return read_format(in, out);
    } else if constexpr (std::is_same_v<T, WindowTarget>) {
        return read_window_target(in, out);
    } else if constexpr (std::is_same_v<T, Point>) {
        return read_point(in, out);
    } else if constexpr (std::is_same_v<T, FrameRate>) {
        return read_frame_rate(in, out);
    } else {
        return read_record(in, spec_of(std::type_identity<T>{}), out);
    }
}

// Payload records -------------------------------------------------------------

template <class R>
const RecordSpec<R>& payload_spec();

#define QUILLEX_PAYLOAD_SPEC(R, ...)                                \
    template <>                                                     \
    const RecordSpec<R>& payload_spec<R>() {                        \
        static const auto spec = Builder<R>(#R) __VA_ARGS__.done(); \
        return spec;                                                \
    }

QUILLEX_PAYLOAD_SPEC(Screenshot, .field<&Screenshot::region>("region")
                                     .field<&Screenshot::window>("window")
                                     .field<&Screenshot::format>("format")
                                     .field<&Screenshot::quality>("quality")
                                     .field<&Screenshot::clipboard>("clipboard")
                                     .field<&Screenshot::save_default>("save_default")
                                     .field<&Screenshot::return_image>("return_image")
                                     .field<&Screenshot::options>("options"))
QUILLEX_PAYLOAD_SPEC(Windows, .defaulted<&Windows::include_minimized>("include_minimized"))
QUILLEX_PAYLOAD_SPEC(GetLatestAnnotation, .field<&GetLatestAnnotation::max_edge>("max_edge"))
QUILLEX_PAYLOAD_SPEC(PinImage, .field<&PinImage::path>("path"))
QUILLEX_PAYLOAD_SPEC(RecordingStart, .field<&RecordingStart::profile>("profile")
                                         .defaulted<&RecordingStart::video>("video")
                                         .field<&RecordingStart::monitor_id>("monitor_id")
                                         .field<&RecordingStart::region>("region")
                                         .field<&RecordingStart::window_id>("window_id")
                                         .field<&RecordingStart::audio>("audio")
                                         .field<&RecordingStart::microphone>("microphone")
                                         .defaulted<&RecordingStart::no_audio>("no_audio")
                                         .defaulted<&RecordingStart::restore>("restore"))
QUILLEX_PAYLOAD_SPEC(RecordingStop, .field<&RecordingStop::timeout_ms>("timeout_ms"))
QUILLEX_PAYLOAD_SPEC(DocumentJob, .field<&DocumentJob::job>("job"))
QUILLEX_PAYLOAD_SPEC(ScrollStart, .field<&ScrollStart::region>("region")
                                      .field<&ScrollStart::window>("window")
                                      .defaulted<&ScrollStart::auto_scroll>("auto")
                                      .defaulted<&ScrollStart::pages>("pages")
                                      .field<&ScrollStart::title>("title"))
QUILLEX_PAYLOAD_SPEC(ScrollStop, .defaulted<&ScrollStop::capture_output>("capture_output")
                                     .field<&ScrollStop::format>("format")
                                     .field<&ScrollStop::quality>("quality")
                                     .field<&ScrollStop::output>("output"))
QUILLEX_PAYLOAD_SPEC(StepStop, .defaulted<&StepStop::open_window>("open_window"))
QUILLEX_PAYLOAD_SPEC(StepGet, .field<&StepGet::id>("id"))
QUILLEX_PAYLOAD_SPEC(StepUpdate, .field<&StepUpdate::id>("id")
                                     .field<&StepUpdate::base_revision>("base_revision")
                                     .field<&StepUpdate::title>("title")
                                     .field<&StepUpdate::caption_step>("caption_step")
                                     .field<&StepUpdate::caption_text>("caption_text")
                                     .field<&StepUpdate::delete_step>("delete_step"))
QUILLEX_PAYLOAD_SPEC(StepDelete, .field<&StepDelete::id>("id"))
QUILLEX_PAYLOAD_SPEC(StepExport, .field<&StepExport::id>("id")
                                     .field<&StepExport::format>("format")
                                     .field<&StepExport::output>("output")
                                     .field<&StepExport::title>("title")
                                     .field<&StepExport::lang>("lang"))
QUILLEX_PAYLOAD_SPEC(ColorPick, .field<&ColorPick::at>("at")
                                    .defaulted<&ColorPick::cursor>("cursor")
                                    .field<&ColorPick::format>("format")
                                    .defaulted<&ColorPick::clipboard>("clipboard"))
QUILLEX_PAYLOAD_SPEC(MediaClip, .field<&MediaClip::source>("source")
                                    .field<&MediaClip::start>("start")
                                    .field<&MediaClip::end>("end")
                                    .field<&MediaClip::crop>("crop")
                                    .field<&MediaClip::rate>("rate")
                                    .field<&MediaClip::volume>("volume")
                                    .defaulted<&MediaClip::audio_only>("audio_only")
                                    .field<&MediaClip::output>("output"))
QUILLEX_PAYLOAD_SPEC(MediaFrame, .field<&MediaFrame::source>("source")
                                     .field<&MediaFrame::at>("at")
                                     .field<&MediaFrame::format>("format")
                                     .field<&MediaFrame::quality>("quality")
                                     .defaulted<&MediaFrame::clipboard>("clipboard")
                                     .defaulted<&MediaFrame::return_image>("return_image"))
QUILLEX_PAYLOAD_SPEC(MediaGif, .field<&MediaGif::source>("source")
                                   .field<&MediaGif::start>("start")
                                   .field<&MediaGif::end>("end")
                                   .field<&MediaGif::crop>("crop")
                                   .field<&MediaGif::width>("width")
                                   .field<&MediaGif::height>("height")
                                   .field<&MediaGif::fps>("fps")
                                   .field<&MediaGif::rate>("rate")
                                   .field<&MediaGif::output>("output")
                                   .defaulted<&MediaGif::clipboard>("clipboard"))
QUILLEX_PAYLOAD_SPEC(MediaGuide,
                     .field<&MediaGuide::id>("id").field<&MediaGuide::output_dir>("output_dir"))
QUILLEX_PAYLOAD_SPEC(MediaSharePage,
                     .field<&MediaSharePage::id>("id")
                         .field<&MediaSharePage::output_dir>("output_dir")
                         .field<&MediaSharePage::upload_destination>("upload_destination")
                         .defaulted<&MediaSharePage::confirm_upload>("confirm_upload"))
QUILLEX_PAYLOAD_SPEC(MediaTimeline, .field<&MediaTimeline::id>("id"))
QUILLEX_PAYLOAD_SPEC(StudioLoad, .field<&StudioLoad::id>("id"))
QUILLEX_PAYLOAD_SPEC(StudioAutoZoom,
                     .field<&StudioAutoZoom::id>("id").field<&StudioAutoZoom::strength>("strength"))
QUILLEX_PAYLOAD_SPEC(StudioSave,
                     .field<&StudioSave::id>("id").field<&StudioSave::project>("project"))
QUILLEX_PAYLOAD_SPEC(StudioExport, .field<&StudioExport::id>("id")
                                       .field<&StudioExport::project>("project")
                                       .field<&StudioExport::auto_zoom>("auto_zoom")
                                       .field<&StudioExport::start>("start")
                                       .field<&StudioExport::end>("end")
                                       .field<&StudioExport::crop>("crop")
                                       .defaulted<&StudioExport::video>("video")
                                       .defaulted<&StudioExport::plain>("plain")
                                       .field<&StudioExport::output>("output"))
QUILLEX_PAYLOAD_SPEC(GalleryList, .field<&GalleryList::kind>("kind")
                                      .field<&GalleryList::tag>("tag")
                                      .field<&GalleryList::app>("app")
                                      .defaulted<&GalleryList::favourite>("favourite")
                                      .field<&GalleryList::search>("search")
                                      .field<&GalleryList::limit>("limit"))
QUILLEX_PAYLOAD_SPEC(GalleryGet, .field<&GalleryGet::id>("id"))
QUILLEX_PAYLOAD_SPEC(GallerySearch, .field<&GallerySearch::query>("query"))
QUILLEX_PAYLOAD_SPEC(GalleryTag, .field<&GalleryTag::ids>("ids")
                                     .defaulted<&GalleryTag::add>("add")
                                     .defaulted<&GalleryTag::remove>("remove")
                                     .field<&GalleryTag::favourite>("favourite"))
QUILLEX_PAYLOAD_SPEC(GalleryRename,
                     .field<&GalleryRename::id>("id").field<&GalleryRename::name>("name"))
QUILLEX_PAYLOAD_SPEC(GalleryDelete,
                     .field<&GalleryDelete::ids>("ids").defaulted<&GalleryDelete::all>("all"))
QUILLEX_PAYLOAD_SPEC(GalleryExport, .field<&GalleryExport::ids>("ids")
                                        .field<&GalleryExport::output_dir>("output_dir"))
QUILLEX_PAYLOAD_SPEC(GalleryOpen,
                     .field<&GalleryOpen::id>("id").defaulted<&GalleryOpen::editor>("editor"))
QUILLEX_PAYLOAD_SPEC(UploadFile, .field<&UploadFile::destination>("destination")
                                     .field<&UploadFile::format>("format")
                                     .field<&UploadFile::quality>("quality")
                                     .defaulted<&UploadFile::clipboard>("clipboard"))
QUILLEX_PAYLOAD_SPEC(UploadTest, .field<&UploadTest::destination>("destination"))
QUILLEX_PAYLOAD_SPEC(UploadImport, .field<&UploadImport::path>("path"))
QUILLEX_PAYLOAD_SPEC(UploadExport, .field<&UploadExport::destination>("destination")
                                       .field<&UploadExport::output>("output"))
QUILLEX_PAYLOAD_SPEC(AiAsk, .field<&AiAsk::prompt>("prompt")
                                .field<&AiAsk::provider>("provider")
                                .field<&AiAsk::model>("model")
                                .field<&AiAsk::mime>("mime"))
QUILLEX_PAYLOAD_SPEC(AiSetKey, .field<&AiSetKey::provider>("provider").field<&AiSetKey::key>("key"))
QUILLEX_PAYLOAD_SPEC(SettingsGet, .field<&SettingsGet::key>("key"))
QUILLEX_PAYLOAD_SPEC(SettingsSet, .field<&SettingsSet::patch>("patch"))
QUILLEX_PAYLOAD_SPEC(SettingsOpen, .field<&SettingsOpen::tab>("tab"))
QUILLEX_PAYLOAD_SPEC(DocumentOpen, .field<&DocumentOpen::path>("path"))
QUILLEX_PAYLOAD_SPEC(RecordSave, .field<&RecordSave::output>("output"))
QUILLEX_PAYLOAD_SPEC(PinClose, .field<&PinClose::id>("id").defaulted<&PinClose::all>("all"))
QUILLEX_PAYLOAD_SPEC(GetAnnotation,
                     .field<&GetAnnotation::id>("id").field<&GetAnnotation::max_edge>("max_edge"))

#undef QUILLEX_PAYLOAD_SPEC

// Where a payload's fields come from: the object's other members, or the
// array's elements after the command.
struct PayloadSource {
    const std::vector<Input::Member>* members = nullptr;
    const Input* array = nullptr;
};

using PayloadDecoder = Status (*)(const PayloadSource&, Payload&);

template <class R>
Status decode_payload(const PayloadSource& source, Payload& out) {
    const RecordSpec<R>& spec = payload_spec<R>();
    R record{};
    Status s = source.members != nullptr
                   ? read_members(*source.members, spec, record)
                   : read_elements(*source.array, 1, spec,
                                   fmt::format("struct variant Request::{}", spec.name), record);
    if (s) out = std::move(record);
    return s;
}

// The payload decoder of each command; nullptr for the commands without one.
constexpr std::array<PayloadDecoder, command_count> decoders{
    &decode_payload<Screenshot>,
    &decode_payload<Windows>,
    nullptr,
    nullptr,
    &decode_payload<GetLatestAnnotation>,
    nullptr,
    nullptr,
    nullptr,
    &decode_payload<PinImage>,
    nullptr,
    &decode_payload<RecordingStart>,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    &decode_payload<RecordingStop>,
    &decode_payload<DocumentJob>,
    &decode_payload<ScrollStart>,
    nullptr,
    nullptr,
    &decode_payload<ScrollStop>,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    &decode_payload<StepStop>,
    nullptr,
    &decode_payload<StepGet>,
    &decode_payload<StepUpdate>,
    &decode_payload<StepDelete>,
    &decode_payload<StepExport>,
    &decode_payload<ColorPick>,
    nullptr,
    &decode_payload<MediaClip>,
    &decode_payload<MediaFrame>,
    &decode_payload<MediaGif>,
    &decode_payload<MediaGuide>,
    &decode_payload<MediaSharePage>,
    nullptr,
    &decode_payload<StudioLoad>,
    &decode_payload<StudioAutoZoom>,
    &decode_payload<StudioSave>,
    &decode_payload<StudioExport>,
    &decode_payload<GalleryList>,
    &decode_payload<GalleryGet>,
    &decode_payload<GallerySearch>,
    &decode_payload<GalleryTag>,
    &decode_payload<GalleryRename>,
    &decode_payload<GalleryDelete>,
    &decode_payload<GalleryExport>,
    &decode_payload<GalleryOpen>,
    nullptr,
    &decode_payload<UploadFile>,
    &decode_payload<UploadTest>,
    &decode_payload<UploadImport>,
    &decode_payload<UploadExport>,
    nullptr,
    &decode_payload<AiAsk>,
    &decode_payload<AiSetKey>,
    nullptr,
    &decode_payload<SettingsGet>,
    &decode_payload<SettingsSet>,
    &decode_payload<SettingsOpen>,
    nullptr,
    nullptr,
    &decode_payload<DocumentOpen>,
    nullptr,
    &decode_payload<RecordSave>,
    nullptr,
    nullptr,
    &decode_payload<PinClose>,
    nullptr,
    &decode_payload<GetAnnotation>,
    &decode_payload<MediaTimeline>,
};

// The document level ----------------------------------------------------------

// Errors placed in the text: "... at line L column C".
json::Status placed_fail(json::Error e) { return std::unexpected(std::move(e)); }

json::Status read_command(const Input& tag, Command& out) {
    if (tag.kind() != Kind::string)
        return placed_fail(tag.error(invalid_type(tag, "variant identifier")));
    std::optional<Command> command = command_from_name(tag.as_string());
    if (!command) return placed_fail(tag.error(json::unknown_variant(tag.as_string(), names)));
    out = *command;
    return {};
}

// The result of reading the document: the request, or a payload fault
// (whose message has no place). Document faults travel as json errors.
struct Envelope {
    CliRequest request;
    std::optional<std::string> payload_error;
};

struct EnvelopeReader {
    json::Status read(const Input& in, Envelope& out) const {
        PayloadSource source;
        std::vector<Input::Member> held;
        if (in.kind() == Kind::object) {
            std::optional<Input> tag;
            json::Status s = in.for_each_member([&](const Input::Member& m) -> json::Status {
                if (m.key != "command") {
                    held.push_back(m);
                    return {};
                }
                if (tag) return placed_fail(m.key_error(json::duplicate_field("command")));
                tag = m.value;
                return read_command(m.value, out.request.command);
            });
            if (!s) return s;
            if (!tag) return placed_fail(in.error_after(json::missing_field("command")));
            source.members = &held;
        } else if (in.kind() == Kind::array) {
            if (in.size() == 0) return placed_fail(in.error_after(json::missing_field("command")));
            if (json::Status s = read_command(in.element(0), out.request.command); !s) return s;
            source.array = &in;
        } else {
            return placed_fail(in.error(invalid_type(in, "internally tagged enum Request")));
        }
        const PayloadDecoder decode = decoders[static_cast<std::size_t>(out.request.command)];
        if (decode == nullptr) return {};
        if (Status s = decode(source, out.request.payload); !s)
            out.payload_error = std::move(s.error());
        return {};
    }
};

// Found by the typed reader through argument-dependent lookup.
const EnvelopeReader& json_record(json::For<Envelope>) {
    static const EnvelopeReader reader;
    return reader;
}

}  // namespace

std::string_view command_name(Command command) { return names[static_cast<std::size_t>(command)]; }

std::span<const std::string_view> command_names() { return names; }

std::optional<Command> command_from_name(std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return static_cast<Command>(i);
    }
    return std::nullopt;
}

std::expected<CliRequest, std::string> decode_cli_request(std::string_view bytes) {
    auto envelope = json::from_text<Envelope>(bytes);
    if (!envelope) return std::unexpected(envelope.error().to_string());
    if (envelope->payload_error) return std::unexpected(std::move(*envelope->payload_error));
    return std::move(envelope->request);
}

std::optional<std::string> raw_command_name(std::string_view bytes) {
    auto value = json::parse(bytes);
    if (!value) return std::nullopt;
    const json::Value* tag = nullptr;
    if (value->is_object())
        tag = value->find("command");
    else if (value->is_array() && !value->as_array().empty())
        tag = &value->as_array().front();
    if (tag == nullptr || !tag->is_string()) return std::nullopt;
    return tag->as_string();
}

}  // namespace quillex::cli_ipc
