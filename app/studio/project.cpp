/*
 * Converts studio projects between JSON and StudioProject and keeps them in a file of the data
 * folder. Reading is strict: a member of the wrong type or out of range refuses the whole project,
 * while a missing one keeps its default; only the look is read leniently. Loading runs from the
 * file through the parser and sanitize_project to read_members, which hands each section to its
 * own reader. Members that are not known are carried along and written back. Saving first reads
 * the existing file, so that a project of a newer version is not overwritten and its unknown
 * members survive.
 */
#include "app/studio/project.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <span>

#include "app/image_editor/background_presets.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::studio {
namespace {

using Refusal = std::unexpected<std::string>;
// Every malformed member yields this one message, so the caller learns that a project is invalid
// but not which member caused it.
Refusal invalid() { return Refusal(std::string(kInvalidProject)); }

// Indexed by the numeric value of LookKind when a look is written, so the order has to match the
// enumerators. The ratio names below depend on Ratio in the same way.
constexpr std::array<std::string_view, 5> kKindNames = {"none", "gradient", "solid", "auto",
                                                        "image"};
constexpr std::array<std::string_view, 6> kRatioNames = {"free", "1:1",  "16:9",
                                                         "4:5",  "9:16", "og"};
constexpr std::size_t kMaxListLength = 2048;
// Upper bound in seconds for the end of a zoom segment or a redaction; the start is bounded
// through it, since it has to lie before the end.
constexpr double kTimeLimit = 1'000'000;

// Treats a missing member and an explicit null alike. It also tests for the null pointer, so
// callers may dereference the value once this returns false.
bool absent(const json::Value* v) { return v == nullptr || v->is_null(); }

// version, longEdge, fps and hideIdleAfter: only a non-negative integer as
// written (1.0 does not qualify).
std::optional<std::uint64_t> written_unsigned(const json::Value& v) {
    if (v.kind() != json::Kind::unsigned_integer) return std::nullopt;
    return v.as_u64();
}

// A non-negative integer literal too large for 64 bits is still a version
// number (a newer one), not a malformed document.
bool unsigned_beyond_64_bits(const json::Value& v) {
    // When the parser kept the digits as text, they decide: a sign, a point or an exponent
    // disqualifies the number. The test for empty text is needed because all_of accepts an empty
    // range.
    if (const std::string* text = v.number_text())
        return !text->empty() &&
               std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; });
    // Otherwise the number is held as a double. It counts when it was not written as a float and
    // reaches 2^64 = 18446744073709551616, the first value that does not fit in 64 bits.
    return v.is_float() && !v.has_float_form() && !std::signbit(v.as_double()) &&
           v.as_double() >= 18446744073709551616.0;
}

// Accepts a null pointer, so the result of a lookup can be passed straight in; a missing,
// non-numeric or infinite value gives nullopt.
std::optional<double> finite_number(const json::Value* v) {
    if (!v || !v->is_number()) return std::nullopt;
    const double x = v->as_double();
    if (!std::isfinite(x)) return std::nullopt;
    return x;
}

// `cursor`, `keys`, `audio` and redactions may come as an array of their
// members' values in table order; this gives each member by its name.
class Members {
  public:
    // An array may be shorter than the table, and its absent tail then counts as missing members.
    // A longer one is refused, because the surplus values would have no name.
    static std::optional<Members> of(const json::Value& v,
                                     std::span<const std::string_view> names) {
        if (v.is_object()) return Members(&v, nullptr, names);
        if (v.is_array() && v.as_array().size() <= names.size()) return Members(nullptr, &v, names);
        return std::nullopt;
    }
    const json::Value* get(std::string_view name) const {
        if (object_) return object_->find(name);
        // The position of the name in the table is the index into the array. For the cursor, [1.5,
        // "low"] gives size 1.5 and smoothing "low", and a null pointer for hideIdleAfter.
        for (std::size_t i = 0; i < names_.size(); ++i)
            if (names_[i] == name)
                return i < array_->as_array().size() ? &array_->as_array()[i] : nullptr;
        return nullptr;
    }

  private:
    Members(const json::Value* o, const json::Value* a, std::span<const std::string_view> n)
        : object_(o), array_(a), names_(n) {}
    // Exactly one of the two pointers is set. Neither is owned, so the JSON value has to outlive
    // this object, and so do the names behind the span.
    const json::Value* object_;
    const json::Value* array_;
    std::span<const std::string_view> names_;
};

// Start, end and scale are required here; focus and auto may be missing or null.
std::expected<ZoomSegment, std::string> read_zoom_segment(const json::Value& v) {
    if (!v.is_object()) return invalid();
    ZoomSegment s;
    auto start = finite_number(v.find("start"));
    auto end = finite_number(v.find("end"));
    auto scale = finite_number(v.find("scale"));
    if (!start || !end || !scale) return invalid();
    s.start = *start;
    s.end = *end;
    s.scale = *scale;
    if (const json::Value* focus = v.find("focus"); !absent(focus)) {
        if (!focus->is_array() || focus->as_array().size() != 2) return invalid();
        auto fx = finite_number(&focus->as_array()[0]);
        auto fy = finite_number(&focus->as_array()[1]);
        // The focus is a pair of fractions from 0 to 1, both ends included.
        if (!fx || !fy || *fx < 0 || *fx > 1 || *fy < 0 || *fy > 1) return invalid();
        s.focus = std::pair{*fx, *fy};
    }
    if (const json::Value* a = v.find("auto"); !absent(a)) {
        if (!a->is_bool()) return invalid();
        s.auto_made = a->as_bool();
    }
    // The minimum length is half a second, less a margin for binary rounding: 2.3 - 1.8 gives
    // 0.4999999999999998 in doubles and must still pass. The same test refuses segments that end
    // before they start.
    if (s.start < 0 || s.end > kTimeLimit || s.end - s.start < 0.499999999 || s.scale < 1.25 ||
        s.scale > 4)
        return invalid();
    return s;
}

bool is_hex_text(const json::Value& v) {
    return v.is_string() && image_editor::is_hex_color(v.as_string());
}

// Like the other section readers, this writes into the defaults already in `out` and may leave it
// half filled on a refusal. That does no harm, because read_members then drops the whole project.
std::expected<void, std::string> read_clicks(const json::Value* v, ClickSettings& out) {
    if (absent(v)) return {};
    if (!v->is_object()) return invalid();
    if (const json::Value* show = v->find("show"); !absent(show)) {
        if (!show->is_bool()) return invalid();
        out.show = show->as_bool();
    }
    if (const json::Value* color = v->find("color"); !absent(color)) {
        if (!is_hex_text(*color)) return invalid();
        out.color = color->as_string();
        // Stores one spelling of a colour, so "#FFAA00" is kept as "#ffaa00". The cast to unsigned
        // char is needed because tolower is undefined for negative char values.
        for (char& c : out.color)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (const json::Value* size = v->find("size"); !absent(size)) {
        auto s = finite_number(size);
        if (!s || *s < 0.5 || *s > 3) return invalid();
        out.size = *s;
    }
    return {};
}

std::expected<void, std::string> read_output(const json::Value* v, OutputSettings& out) {
    if (absent(v)) return {};
    if (!v->is_object()) return invalid();
    if (const json::Value* edge = v->find("longEdge"); !absent(edge)) {
        auto n = written_unsigned(*edge);
        // Only these four sizes are accepted, not a range, and the value has to be written as an
        // integer: 1920.0 is refused.
        if (!n || (*n != 1280 && *n != 1920 && *n != 2560 && *n != 3840)) return invalid();
        out.long_edge = static_cast<std::uint32_t>(*n);
    }
    if (const json::Value* fps = v->find("fps"); !absent(fps)) {
        auto n = written_unsigned(*fps);
        // 0 is a valid setting next to 30 and 60, so it must not be taken for a missing value.
        if (!n || (*n != 0 && *n != 30 && *n != 60)) return invalid();
        out.fps = static_cast<std::uint32_t>(*n);
    }
    return {};
}

// The order is part of the file format, because the array form has no names: [1, 2, [0, 0, 0.5,
// 0.5], "pixelate"] is read by position. The same holds for the cursor, key and audio tables
// below.
constexpr std::array<std::string_view, 4> kRedactionMembers = {"start", "end", "rect", "mode"};

std::expected<Redaction, std::string> read_redaction(const json::Value& v) {
    auto m = Members::of(v, kRedactionMembers);
    if (!m) return invalid();
    Redaction r;
    auto start = finite_number(m->get("start"));
    auto end = finite_number(m->get("end"));
    const json::Value* rect = m->get("rect");
    if (!start || !end || !rect || !rect->is_array() || rect->as_array().size() != 4)
        return invalid();
    std::array<double, 4> xywh{};
    for (std::size_t i = 0; i < 4; ++i) {
        auto n = finite_number(&rect->as_array()[i]);
        if (!n) return invalid();
        xywh[i] = *n;
    }
    // A missing mode keeps the default of Redaction, and "blackout" is accepted without an
    // assignment. An explicit null is refused, since it is not a string.
    if (const json::Value* mode = m->get("mode")) {
        if (!mode->is_string()) return invalid();
        if (mode->as_string() == "pixelate")
            r.mode = RedactionMode::pixelate;
        else if (mode->as_string() != "blackout")
            return invalid();
    }
    r.start = *start;
    r.end = *end;
    r.x = xywh[0];
    r.y = xywh[1];
    r.width = xywh[2];
    r.height = xywh[3];
    // The rectangle is given in fractions of the frame and has to lie inside it with a positive
    // size: x 0.7 with width 0.4 ends at 1.1 and is refused. Redactions may overlap in time; no
    // order among them is checked.
    if (r.start < 0 || r.start >= r.end || r.end > kTimeLimit || r.x < 0 || r.y < 0 ||
        r.width <= 0 || r.height <= 0 || r.x + r.width > 1 || r.y + r.height > 1)
        return invalid();
    return r;
}

constexpr std::array<std::string_view, 3> kCursorMembers = {"size", "smoothing", "hideIdleAfter"};
constexpr std::array<std::string_view, 2> kKeyMembers = {"show", "position"};
constexpr std::array<std::string_view, 3> kAudioMembers = {"micGain", "systemGain", "denoise"};

std::expected<void, std::string> read_cursor(const json::Value* v, CursorSettings& out) {
    if (absent(v)) return {};
    auto m = Members::of(*v, kCursorMembers);
    if (!m) return invalid();
    // A member that is present but null is refused here, unlike in clicks and output, because get
    // returns the null value and finite_number rejects it. The keys and audio readers behave the
    // same way.
    if (const json::Value* size = m->get("size")) {
        auto s = finite_number(size);
        if (!s || *s < 0.5 || *s > 3) return invalid();
        out.size = *s;
    }
    if (const json::Value* smoothing = m->get("smoothing")) {
        if (!smoothing->is_string()) return invalid();
        const std::string& s = smoothing->as_string();
        if (s == "off")
            out.smoothing = Smoothing::off;
        else if (s == "low")
            out.smoothing = Smoothing::low;
        else if (s == "high")
            out.smoothing = Smoothing::high;
        else
            return invalid();
    }
    if (const json::Value* idle = m->get("hideIdleAfter")) {
        auto n = written_unsigned(*idle);
        // Only 0, 2 and 5 pass, so the narrowing to eight bits below loses nothing.
        if (!n || (*n != 0 && *n != 2 && *n != 5)) return invalid();
        out.hide_idle_after = static_cast<std::uint8_t>(*n);
    }
    return {};
}

std::expected<void, std::string> read_keys(const json::Value* v, KeySettings& out) {
    if (absent(v)) return {};
    auto m = Members::of(*v, kKeyMembers);
    if (!m) return invalid();
    if (const json::Value* show = m->get("show")) {
        if (!show->is_bool()) return invalid();
        out.show = show->as_bool();
    }
    if (const json::Value* position = m->get("position")) {
        if (!position->is_string()) return invalid();
        if (position->as_string() == "top")
            out.position = KeyPosition::top;
        else if (position->as_string() == "bottom")
            out.position = KeyPosition::bottom;
        else
            return invalid();
    }
    return {};
}

std::expected<void, std::string> read_audio(const json::Value* v, AudioSettings& out) {
    if (absent(v)) return {};
    auto m = Members::of(*v, kAudioMembers);
    if (!m) return invalid();
    // Pairs each name with a pointer to its target, so both gains share one range check, -30 to 12
    // inclusive.
    for (auto [name, target] :
         {std::pair{"micGain", &out.mic_gain}, std::pair{"systemGain", &out.system_gain}}) {
        if (const json::Value* gain = m->get(name)) {
            auto g = finite_number(gain);
            if (!g || *g < -30 || *g > 12) return invalid();
            *target = *g;
        }
    }
    if (const json::Value* denoise = m->get("denoise")) {
        if (!denoise->is_bool()) return invalid();
        out.denoise = denoise->as_bool();
    }
    return {};
}

// Used for members held as doubles. The version, longEdge and fps are stored as integers instead,
// because reading them back accepts nothing but integer literals.
json::Value real(double v) { return json::Value::float_literal(v); }

}  // namespace

bool is_preset_asset_reference(std::string_view text) {
    return image_editor::is_asset_reference(text);
}

bool is_valid_image_reference(std::string_view text) {
    // 13 is the length of "preset-asset:", so anything shorter cannot carry that prefix. Longer
    // text is either an asset reference or has to be a PNG data URL.
    if (text.size() < 13) return false;
    if (text.starts_with("preset-asset:")) return image_editor::is_asset_reference(text);
    return image_editor::is_png_data_url(text);
}

// Does not refuse anything: a missing or non-object look becomes the default one, and an image
// reference that does not qualify is dropped while the remaining members are still used.
Look read_look(const json::Value* value) {
    if (!value || !value->is_object()) return Look{};
    std::optional<std::string> image;
    if (const json::Value* text = value->find("image");
        text && text->is_string() && is_valid_image_reference(text->as_string()))
        image = text->as_string();
    return image_edit::background_spec_from_look(*value, std::move(image));
}

json::Value look_to_json(const Look& look) {
    json::Object o;
    o["kind"] = std::string(kKindNames[static_cast<std::size_t>(look.kind)]);
    o["gradient"] = look.gradient;
    o["color"] = look.color;
    // An absent image is written as an explicit null, so the member is present in every written
    // look.
    o["image"] = look.image ? json::Value(*look.image) : json::Value(nullptr);
    o["padding"] = look.padding;
    o["inset"] = look.inset;
    o["radius"] = look.radius;
    o["shadow"] = look.shadow;
    o["ratio"] = std::string(kRatioNames[static_cast<std::size_t>(look.ratio)]);
    o["balance"] = look.balance;
    o["border"] = look.border;
    return o;
}

namespace {

// Why a project was not read: a file of a newer version is the one kind
// that is kept from being written over.
enum class ProjectFailure : std::uint8_t { unreadable, invalid, newer_version };

// Carries the kind next to the message because saving has to tell a newer version from other
// failures; the public functions pass on the message alone.
struct ProjectError {
    ProjectFailure kind = ProjectFailure::invalid;
    std::string message;
};

std::unexpected<ProjectError> project_error(ProjectFailure kind, std::string message) {
    return std::unexpected(ProjectError{kind, std::move(message)});
}

// The members of an object whose version reads.
std::expected<StudioProject, std::string> read_members(const json::Value& value) {
    StudioProject p;
    p.look = read_look(value.find("look"));

    if (const json::Value* zoom = value.find("zoom"); !absent(zoom)) {
        if (!zoom->is_array()) return invalid();
        // The first pass checks and converts every element. Only afterwards are the length and the
        // order tested and the unknown members collected.
        for (const json::Value& element : zoom->as_array()) {
            auto segment = read_zoom_segment(element);
            if (!segment) return Refusal(segment.error());
            p.zoom.push_back(*segment);
        }
        if (p.zoom.size() > kMaxListLength) return invalid();
        // Segments have to be sorted and must not overlap, though they may touch: 1 to 4 followed
        // by 4 to 6 passes, while a second start of 3.9 is refused.
        for (std::size_t i = 1; i < p.zoom.size(); ++i)
            if (p.zoom[i].start < p.zoom[i - 1].end) return invalid();
        // Keeps the unknown members of each segment at the same index as the segment itself, so
        // code that inserts, removes or reorders segments has to do the same to zoom_extra.
        // as_object is valid here because read_zoom_segment refused everything but objects.
        for (const json::Value& element : zoom->as_array()) {
            json::Object extra;
            for (const auto& [key, member] : element.as_object())
                if (key != "start" && key != "end" && key != "scale" && key != "focus" &&
                    key != "auto")
                    extra.emplace(key, member);
            p.zoom_extra.push_back(std::move(extra));
        }
    }

    if (const json::Value* strength = value.find("zoomStrength"); !absent(strength)) {
        auto s = finite_number(strength);
        // Exact comparison of doubles works because 1.5, 2.0 and 2.5 have exact binary
        // representations.
        if (!s || (*s != 1.5 && *s != 2.0 && *s != 2.5)) return invalid();
        p.zoom_strength = *s;
    }
    if (const json::Value* motion = value.find("zoomMotion"); !absent(motion)) {
        if (!motion->is_string()) return invalid();
        if (motion->as_string() == "light")
            p.zoom_motion = ZoomMotion::light;
        else if (motion->as_string() != "normal")
            return invalid();
    }
    if (auto r = read_clicks(value.find("clicks"), p.clicks); !r) return Refusal(r.error());
    if (auto r = read_output(value.find("output"), p.output); !r) return Refusal(r.error());

    if (const json::Value* redactions = value.find("redactions"); !absent(redactions)) {
        if (!redactions->is_array() || redactions->as_array().size() > kMaxListLength)
            return invalid();
        for (const json::Value& element : redactions->as_array()) {
            auto r = read_redaction(element);
            if (!r) return Refusal(r.error());
            p.redactions.push_back(*r);
        }
    }
    if (auto r = read_cursor(value.find("cursor"), p.cursor); !r) return Refusal(r.error());
    if (auto r = read_keys(value.find("keys"), p.keys); !r) return Refusal(r.error());
    if (auto r = read_audio(value.find("audio"), p.audio); !r) return Refusal(r.error());

    // Has to name every member read above. One left out would also land in `extra` and be carried
    // along as unknown.
    static constexpr std::array<std::string_view, 11> kKnown = {
        "version", "look",       "zoom",   "zoomStrength", "zoomMotion", "clicks",
        "output",  "redactions", "cursor", "keys",         "audio"};
    for (const auto& [key, member] : value.as_object())
        if (std::find(kKnown.begin(), kKnown.end(), key) == kKnown.end())
            p.extra.emplace(key, member);
    return p;
}

// Looks at the version before anything else, so a newer project is reported as such even if its
// members would not read under the rules here. A missing or null version is accepted.
std::expected<StudioProject, ProjectError> sanitize_project(const json::Value& value) {
    if (!value.is_object())
        return project_error(ProjectFailure::invalid, std::string(kInvalidProject));
    if (const json::Value* version = value.find("version"); !absent(version)) {
        auto n = written_unsigned(*version);
        if (!n && !unsigned_beyond_64_bits(*version))
            return project_error(ProjectFailure::invalid, std::string(kInvalidProject));
        // For a number beyond 64 bits `n` is empty, and an empty optional compares unequal to 1,
        // so such a version also ends up here.
        if (n != 1)
            return project_error(ProjectFailure::newer_version, std::string(kUnsupportedVersion));
    }
    auto project = read_members(value);
    if (!project) return project_error(ProjectFailure::invalid, std::move(project.error()));
    return std::move(*project);
}

}  // namespace

std::expected<StudioProject, std::string> studio_sanitize_project(const json::Value& value) {
    auto project = sanitize_project(value);
    if (!project) return Refusal(std::move(project.error().message));
    return std::move(*project);
}

const json::Record<ZoomSegmentForm>& json_record(json::For<ZoomSegmentForm>) {
    using F = ZoomSegmentForm;
    // Built once, on the first call, and shared by later ones.
    static const auto record = json::Record<F>("ZoomSegmentForm")
                                   .field("auto", &F::auto_made)
                                   .field("end", &F::end)
                                   .field("focus", &F::focus)
                                   .field("scale", &F::scale)
                                   .field("start", &F::start);
    return record;
}

// Copies a segment into the shape that the record above serialises. The focus stays empty when the
// segment has none.
ZoomSegmentForm zoom_segment_form(const ZoomSegment& s) {
    ZoomSegmentForm form;
    form.auto_made = s.auto_made;
    form.end = {s.end};
    if (s.focus)
        form.focus = std::tuple{json::FloatForm{s.focus->first}, json::FloatForm{s.focus->second}};
    form.scale = {s.scale};
    form.start = {s.start};
    return form;
}

json::Value studio_project_to_json(const StudioProject& p) {
    // Starts from the unknown members and assigns the known ones over them, so a known name wins
    // if both are present.
    json::Object o = p.extra;
    o["version"] = 1;
    o["look"] = look_to_json(p.look);
    json::Array zoom;
    for (std::size_t i = 0; i < p.zoom.size(); ++i) {
        const ZoomSegment& s = p.zoom[i];
        // Segments added since loading may have no entry in zoom_extra and start from an empty
        // object. The known members are then assigned over the extras for the same reason as at
        // the top level.
        json::Object element = i < p.zoom_extra.size() ? p.zoom_extra[i] : json::Object{};
        const json::Value form = json::to_value(zoom_segment_form(s));
        for (const auto& [key, value] : form.as_object()) element.insert_or_assign(key, value);
        zoom.emplace_back(std::move(element));
    }
    o["zoom"] = std::move(zoom);
    o["zoomStrength"] = real(p.zoom_strength);
    o["zoomMotion"] = p.zoom_motion == ZoomMotion::light ? "light" : "normal";
    o["clicks"] = json::Object{
        {"show", p.clicks.show}, {"color", p.clicks.color}, {"size", real(p.clicks.size)}};
    o["output"] = json::Object{{"longEdge", p.output.long_edge}, {"fps", p.output.fps}};
    // Left out when empty, which reads back as an empty list.
    if (!p.redactions.empty()) {
        json::Array list;
        for (const Redaction& r : p.redactions)
            list.emplace_back(json::Object{
                {"start", real(r.start)},
                {"end", real(r.end)},
                {"rect", json::Array{real(r.x), real(r.y), real(r.width), real(r.height)}},
                {"mode", r.mode == RedactionMode::pixelate ? "pixelate" : "blackout"}});
        o["redactions"] = std::move(list);
    }
    const CursorSettings& c = p.cursor;
    // The cursor section is written only when something differs from the defaults, and keys and
    // audio follow the same rule. The literals have to agree with the defaults of the structs, or
    // an omitted section would read back with other values.
    if (c.size != 1.0 || c.smoothing != Smoothing::off || c.hide_idle_after != 0) {
        // Indexed by the numeric value of Smoothing, so the order has to match its enumerators.
        static constexpr std::array<std::string_view, 3> kSmoothing = {"off", "low", "high"};
        o["cursor"] = json::Object{
            {"size", real(c.size)},
            {"smoothing", std::string(kSmoothing[static_cast<std::size_t>(c.smoothing)])},
            {"hideIdleAfter", static_cast<unsigned>(c.hide_idle_after)}};
    }
    if (!p.keys.show || p.keys.position != KeyPosition::bottom)
        o["keys"] =
            json::Object{{"show", p.keys.show},
                         {"position", p.keys.position == KeyPosition::top ? "top" : "bottom"}};
    const AudioSettings& a = p.audio;
    if (a.mic_gain != 0 || a.system_gain != 0 || a.denoise)
        o["audio"] = json::Object{{"micGain", real(a.mic_gain)},
                                  {"systemGain", real(a.system_gain)},
                                  {"denoise", a.denoise}};
    return o;
}

std::string studio_project_text(const StudioProject& project) {
    return json::write_indented(studio_project_to_json(project));
}

namespace {

std::expected<std::optional<StudioProject>, ProjectError> read_project_file(
    const std::filesystem::path& data_folder) {
    auto bytes = platform::read_file_no_follow(data_folder / kProjectFileName, 64ULL << 20);
    if (!bytes) {
        // No file yet is a success with an empty optional, which callers can tell from a failure.
        // Other read errors keep the platform's own text.
        if (bytes.error().code == ENOENT) return std::optional<StudioProject>{};
        return project_error(ProjectFailure::unreadable, bytes.error().text());
    }
    auto value = json::parse(*bytes);
    if (!value) return project_error(ProjectFailure::invalid, std::string(kInvalidProject));
    auto project = sanitize_project(*value);
    if (!project) return std::unexpected(std::move(project.error()));
    return std::optional<StudioProject>(std::move(*project));
}

}  // namespace

std::expected<std::optional<StudioProject>, std::string> studio_read_project(
    const std::filesystem::path& data_folder) {
    auto project = read_project_file(data_folder);
    if (!project) return Refusal(std::move(project.error().message));
    return std::move(*project);
}

std::expected<void, std::string> studio_write_project(const std::filesystem::path& data_folder,
                                                      StudioProject project) {
    // The existing file is read for two reasons: to see whether a newer version wrote it, and to
    // recover its unknown members. Only the newer version stops the save; a missing, unreadable or
    // invalid file does not.
    auto old = read_project_file(data_folder);
    if (!old && old.error().kind == ProjectFailure::newer_version)
        return Refusal(std::move(old.error().message));
    if (old && *old)
        for (const auto& [key, member] : (*old)->extra) project.extra.emplace(key, member);
    const std::string text = studio_project_text(project);
    if (auto written = platform::write_file_atomic(data_folder / kProjectFileName, text); !written)
        return Refusal(written.error().text());
    return {};
}

}  // namespace quillex::studio
