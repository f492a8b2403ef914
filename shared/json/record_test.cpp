/*
 * Pins down how the quillex::json tables turn C++ values into JSON and back, including the exact
 * wording and position of read errors. The demo namespace holds sample types, which hand over
 * their key, name or form table through an overload of json_record, json_enum or json_union chosen
 * by a json::For tag. The tests then call the library's generic entry points, which reach those
 * tables by type. Reading has two routes, straight from text or from an already parsed Value, and
 * they differ on repeated keys, on which fault is met first and on whether an error carries a line
 * and column. Small helpers run one route or both and turn the outcome into a string or a compared
 * value.
 */
#include "shared/json/record.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <type_traits>
#include <variant>

namespace demo {

namespace json = quillex::json;

// The defaulted comparison is what lets read_both compare its two results and EXPECT_EQ compare
// whole rectangles.
struct Rect {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

// The key table that rectangles of any number type share.
template <class T>
json::Record<T> rectangle_record(std::string_view name) {
    // The order of the field calls matters twice: text is written in this order, and the array
    // form is read by position, so [1,2,3,4] puts 3 in width. Moving a line changes both. T has to
    // have members with these four names, but their type may differ, which is how an integer and a
    // floating point rectangle share one table.
    return json::Record<T>(name)
        .field("x", &T::x)
        .field("y", &T::y)
        .field("width", &T::width)
        .field("height", &T::height);
}

// The tag argument carries nothing that is used; it picks the overload. Because its template
// argument is a demo type, argument-dependent lookup also searches demo, so the overload belongs
// in the namespace of the type it describes.
const json::Record<Rect>& json_record(json::For<Rect>) {
    // A local static is built on the first call and its initialization is thread-safe, so the
    // reference returned below refers to the same table on later calls.
    static const auto record = rectangle_record<Rect>("Rect");
    return record;
}

enum class AreaKind { display, window };
enum class Destination { folder, ask, clipboard };
enum class Appearance { system, light, dark };

// Names match with their exact case, so "Window" is refused. The order of the list also counts: on
// the buffered path an integer picks an entry by position from zero, so 1 reads as window.
const json::Enumeration<AreaKind>& json_enum(json::For<AreaKind>) {
    static const json::Enumeration<AreaKind> e(
        "AreaKind", {{"display", AreaKind::display}, {"window", AreaKind::window}});
    return e;
}

// Three names rather than two, which changes the wording of an unknown name error: two are joined
// as "`a` or `b`", three are listed after "one of". Positions 0 to 2 are valid on the buffered
// path.
const json::Enumeration<Destination>& json_enum(json::For<Destination>) {
    static const json::Enumeration<Destination> e("Destination",
                                                  {{"folder", Destination::folder},
                                                   {"ask", Destination::ask},
                                                   {"clipboard", Destination::clipboard}});
    return e;
}

// Unknown names read as `system`.
const json::Enumeration<Appearance>& json_enum(json::For<Appearance>) {
    // The fallback covers names that match nothing, as a string or as the key of a one-key map:
    // "Light" and {"neon": null} both give system. It does not cover a value of the wrong type, so
    // 3 is still an error.
    static const auto e =
        json::Enumeration<Appearance>("Appearance", {{"system", Appearance::system},
                                                     {"light", Appearance::light},
                                                     {"dark", Appearance::dark}})
            .fallback(Appearance::system);
    return e;
}

// A saved file's place, written with its folder left out.
struct Saved {
    std::filesystem::path file;
    std::vector<std::string> tags;
};
// Has the shape that written_as takes below: the member goes in and the value to write comes out.
// "/home/a/shot.png" gives "shot.png", and the member itself is left unchanged.
std::filesystem::path file_name_only(const std::filesystem::path& file) { return file.filename(); }
const json::Record<Saved>& json_record(json::For<Saved>) {
    // The written form applies in one direction, so a Saved with a folder does not survive a round
    // trip: it is written as "shot.png" and reads back as that bare name.
    static const auto record = json::Record<Saved>("Saved")
                                   .field("file", &Saved::file, {.written_as = file_name_only})
                                   .field("tags", &Saved::tags);
    return record;
}

// Doubles let a region hold fractions, and also NaN, which is written as null. NaN is not equal to
// itself, so two regions that hold one compare unequal even when copied from each other.
struct Region {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Region&) const = default;
};

const json::Record<Region>& json_record(json::For<Region>) {
    static const auto record = rectangle_record<Region>("Region");
    return record;
}

// These initializers are the defaults the table refers to with has_default: a key that is missing
// leaves the member as constructed. Reading {"frameRate": 60} therefore gives 60 with quality
// still "balanced".
struct VideoSettings {
    std::uint32_t frame_rate = 30;
    std::string quality = "balanced";
    bool operator==(const VideoSettings&) const = default;
};

const json::Record<VideoSettings>& json_record(json::For<VideoSettings>) {
    static const auto record =
        json::Record<VideoSettings>("VideoSettings")
            .field("frameRate", &VideoSettings::frame_rate, {.has_default = true})
            .field("quality", &VideoSettings::quality, {.has_default = true});
    return record;
}

struct Camera {
    bool enabled = false;
    std::optional<std::string> device_id;
    // Starts out true, so a reader that cleared missing booleans to false would be caught by the
    // check on mirror in the defaults test.
    bool mirror = true;
    bool operator==(const Camera&) const = default;
};

// Used as a skip rule, where true leaves the key out. It compares against a freshly built Camera,
// so changing an initializer above also changes which cameras are written. One differing member is
// enough to write the whole object, with its unchanged members included.
bool camera_is_default(const Camera& c) { return c == Camera{}; }

const json::Record<Camera>& json_record(json::For<Camera>) {
    // The name passed here is plain text and need not match the C++ type, as it does not in this
    // table.
    static const auto record = json::Record<Camera>("CameraBubbleSettings")
                                   .field("enabled", &Camera::enabled, {.has_default = true})
                                   .field("deviceId", &Camera::device_id, {.has_default = true})
                                   .field("mirror", &Camera::mirror, {.has_default = true});
    return record;
}

struct AutoUpload {
    std::string target;
    bool operator==(const AutoUpload&) const = default;
};

// The target has no default, so an autoUpload object has to carry it, although the autoUpload key
// itself may be missing from the options.
const json::Record<AutoUpload>& json_record(json::For<AutoUpload>) {
    static const auto record =
        json::Record<AutoUpload>("AutoUpload").field("target", &AutoUpload::target);
    return record;
}

// Members stand in the same order as the table's keys. The comparison takes in window_id, which is
// read but not written, so a written and reread value equals the first one only once that member
// has been cleared.
struct RecordingOptions {
    std::string mode;
    std::optional<std::uint32_t> monitor_id;
    std::optional<std::string> audio_device;
    std::optional<std::vector<std::string>> audio_sources;
    std::optional<Region> region;
    AreaKind area_kind = AreaKind::display;
    std::optional<std::uint32_t> window_id;
    VideoSettings video_settings;
    Camera camera;
    bool editable_cursor = false;
    bool record_shortcuts = false;
    bool separate_audio = false;
    std::optional<Destination> destination;
    std::optional<std::uint32_t> stop_after_minutes;
    std::optional<AutoUpload> auto_upload;
    bool operator==(const RecordingOptions&) const = default;
};

const json::Record<RecordingOptions>& json_record(json::For<RecordingOptions>) {
    using R = RecordingOptions;
    // The flags act separately. has_default lets a key be missing; skip decides whether a value is
    // written; read_only reads a key but leaves it out when writing. An optional member without
    // has_default may still be missing from an object, but its place has to be present in the
    // array form. Without a skip rule an empty optional is written as null, as monitorId is,
    // whereas audioDevice disappears.
    static const auto record =
        json::Record<R>("RecordingOptions")
            .field("mode", &R::mode)
            .field("monitorId", &R::monitor_id)
            .field("audioDevice", &R::audio_device, {.skip = json::skip_absent})
            .field("audioSources", &R::audio_sources)
            .field("region", &R::region)
            .field("areaKind", &R::area_kind, {.has_default = true})
            .field("windowId", &R::window_id, {.has_default = true, .read_only = true})
            .field("videoSettings", &R::video_settings, {.has_default = true})
            .field("camera", &R::camera, {.has_default = true, .skip = camera_is_default})
            .field("editableCursor", &R::editable_cursor,
                   {.has_default = true, .skip = json::skip_false})
            .field("recordShortcuts", &R::record_shortcuts,
                   {.has_default = true, .skip = json::skip_false})
            .field("separateAudio", &R::separate_audio,
                   {.has_default = true, .skip = json::skip_false})
            .field("destination", &R::destination)
            .field("stopAfterMinutes", &R::stop_after_minutes,
                   {.has_default = true, .skip = json::skip_absent})
            .field("autoUpload", &R::auto_upload, {.has_default = true, .skip = json::skip_absent});
    return record;
}

// Refuses keys it does not know.
struct PixelSize {
    std::uint32_t width = 0, height = 0;
    bool operator==(const PixelSize&) const = default;
};

const json::Record<PixelSize>& json_record(json::For<PixelSize>) {
    // Calling closed turns an unlisted key into an error that names the listed ones. Keys match by
    // case, so "Width" counts as unlisted.
    static const auto record = json::Record<PixelSize>("PixelSize")
                                   .field("width", &PixelSize::width)
                                   .field("height", &PixelSize::height)
                                   .closed();
    return record;
}

// Keeps keys it does not know and writes them back.
struct Step {
    std::string id;
    // Holds the unlisted keys in sorted order and not in the order of the text: "zeta" followed by
    // "alpha" comes back with alpha first.
    json::Object other;
};

const json::Record<Step>& json_record(json::For<Step>) {
    static const auto record =
        json::Record<Step>("Step").field("id", &Step::id).keep_unknown(&Step::other);
    return record;
}

// A lenient key: anything but 3, 5 or 10 reads as 0, and it never fails.
struct Delays {
    std::uint32_t capture_delay = 0;
    // An ordered map, so its keys are written sorted whatever order they were read in.
    std::map<std::string, std::uint32_t, std::less<>> named;
};

// Replaces the usual integer reader for the one key that names it.
json::Status read_delay(const json::Input& in, std::uint32_t& out) {
    const auto v = in.as_u64();
    // The && binds tighter than the ?:, so an empty v takes the 0 branch without being
    // dereferenced. Strings, null and numbers written with a fraction give an empty v: 10 reads as
    // 10, while 4, "5" and 5.0 read as 0. The member is assigned on both branches, so no earlier
    // value stays behind.
    out = v && (*v == 3 || *v == 5 || *v == 10) ? static_cast<std::uint32_t>(*v) : 0;
    // An empty status means success, which is why a value of the wrong type does not stop the
    // record around it from being read.
    return {};
}

const json::Record<Delays>& json_record(json::For<Delays>) {
    static const auto record = json::Record<Delays>("Delays")
                                   .field("captureDelay", &Delays::capture_delay,
                                          {.has_default = true, .read = read_delay})
                                   .field("named", &Delays::named, {.has_default = true});
    return record;
}

// A record embedded beside a tag, as a tagged request's payload is.
struct Move {
    std::uint32_t to = 0;
    // Having its default in the middle does not let the array form drop it, because file comes
    // after it and is required.
    bool fast = false;
    std::filesystem::path file;
    bool operator==(const Move&) const = default;
};
const json::Record<Move>& json_record(json::For<Move>) {
    static const auto record = json::Record<Move>("Move")
                                   .field("to", &Move::to)
                                   .field("fast", &Move::fast, {.has_default = true})
                                   .field("file", &Move::file)
                                   .closed();
    return record;
}
struct TaggedMove {
    Move move;
};
// Shows that a json_record overload may return something other than a Record. This type offers a
// read method and no writer, so TaggedMove is used for reading alone.
struct TaggedMoveReader {
    json::Status read(const json::Input& in, TaggedMove& out) const {
        // Move is closed, so the tag key has to be named in the embedding or it would be refused
        // as unknown. In array form the tag takes the first element, and the count in an error
        // starts after it. The changed input makes null appear as "unit value" in messages and
        // opens the forms of the buffered path. The value of the tag is not compared here.
        return json_record(json::For<Move>{})
            .read_embedded(
                in.with_path(json::Path::buffered).with_null_name(json::NullName::unit_value),
                json::Embedding{"op", 1, "struct variant Op::Move"}, out.move);
    }
};
const TaggedMoveReader& json_record(json::For<TaggedMove>) {
    static const TaggedMoveReader reader;
    return reader;
}

// A single field, so that a length error has to say "1 element" in the singular.
struct One {
    std::uint32_t n = 0;
};
const json::Record<One>& json_record(json::For<One>) {
    static const auto record = json::Record<One>("One").field("n", &One::n);
    return record;
}

// A page size as a name, or its own measures under a tag.
enum class NamedSize { a4, letter };
const json::Enumeration<NamedSize>& json_enum(json::For<NamedSize>) {
    static const json::Enumeration<NamedSize> names(
        "NamedSize", {{"a4", NamedSize::a4}, {"letter", NamedSize::letter}});
    return names;
}
struct CustomSize {
    double width_mm = 0;
    double height_mm = 0;
    bool operator==(const CustomSize&) const = default;
};
const json::Record<CustomSize>& json_record(json::For<CustomSize>) {
    static const auto record = json::Record<CustomSize>("CustomSize")
                                   .field("widthMm", &CustomSize::width_mm)
                                   .field("heightMm", &CustomSize::height_mm)
                                   .closed();
    return record;
}
// Plain forms are tried in order: a number, then a whole record.
using PageSize = std::variant<NamedSize, CustomSize, std::uint32_t, Rect>;
const json::Union<PageSize>& json_union(json::For<PageSize>) {
    // Strings, integers and whole rectangles are told apart by what they look like, and CustomSize
    // by its key, as in {"custom": {...}}. NamedSize is the first alternative of the variant, so a
    // default PageSize holds a4; read_both relies on such a default when a read fails.
    static const auto u = json::Union<PageSize>("PageSize")
                              .plain<NamedSize>()
                              .tagged<CustomSize>("custom")
                              .plain<std::uint32_t>()
                              .plain<Rect>();
    return u;
}

// Made and written only by the exit test below, so that their tables are
// made in its child process, after the test's exit handler.
enum class Keeping { kept, dropped };
const json::Enumeration<Keeping>& json_enum(json::For<Keeping>) {
    static const json::Enumeration<Keeping> e(
        "Keeping", {{"kept", Keeping::kept}, {"dropped", Keeping::dropped}});
    return e;
}
using LateTag = std::variant<std::uint32_t, Rect>;
// Two alternatives that are written differently: the integer stands bare, and the rectangle goes
// under its "rect" key.
const json::Union<LateTag>& json_union(json::For<LateTag>) {
    static const auto u =
        json::Union<LateTag>("LateTag").plain<std::uint32_t>().tagged<Rect>("rect");
    return u;
}
// Writing one note with a rectangle in its tag passes through a record, an enumeration and a union
// table, so a single call exercises the three kinds of table during exit.
struct LateNote {
    std::string text;
    Keeping keeping = Keeping::kept;
    LateTag tag;
};
const json::Record<LateNote>& json_record(json::For<LateNote>) {
    static const auto record = json::Record<LateNote>("LateNote")
                                   .field("text", &LateNote::text)
                                   .field("keeping", &LateNote::keeping)
                                   .field("tag", &LateNote::tag);
    return record;
}

}  // namespace demo

namespace quillex::json {
namespace {

using demo::AreaKind;
using demo::Destination;
using demo::RecordingOptions;
using demo::Rect;

// Gives success as the string "(read)", so a table of cases can hold outcomes and error messages
// in one column. Errors from this route end with their line and column.
template <class T>
std::string text_error(std::string_view text) {
    auto r = from_text<T>(text);
    return r ? "(read)" : r.error().to_string();
}

// Parses first and reads the Value afterwards, so repeated keys are already reduced to the last
// one and messages carry no position. A text that is not JSON gets its own prefix, which keeps a
// mistake in a test from looking like the reader's message. Tests choose the path to try the
// buffered forms.
template <class T>
std::string value_error(std::string_view text, Path path = Path::direct) {
    auto v = parse(text);
    if (!v) return "(bad test text) " + v.error().to_string();
    auto r = from_value<T>(*v, path);
    return r ? "(read)" : r.error().to_string();
}

// Reads the text by both routes and requires equal results, so T needs a default constructor and
// an operator==.
template <class T>
T read_both(std::string_view text) {
    auto from_text_result = from_text<T>(text);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function
    // has to return a T.
    EXPECT_TRUE(from_text_result.has_value())
        << text << ": " << (from_text_result ? "" : from_text_result.error().to_string());
    auto v = parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    // A failed parse is replaced by an empty Value so that it is not dereferenced; the failure has
    // already been recorded above.
    auto from_value_result = from_value<T>(v ? *v : Value());
    EXPECT_TRUE(from_value_result.has_value())
        << text << ": " << (from_value_result ? "" : from_value_result.error().to_string());
    // Returns before either result is dereferenced. The caller then compares a default value, so a
    // failed read usually shows up there as a second failure.
    if (!from_text_result || !from_value_result) return T{};
    EXPECT_TRUE(*from_text_result == *from_value_result) << text;
    return *from_text_result;
}

TEST(Record, RectWritesInKeyTableOrderAndValueFormSorts) {
    const Rect r{10, 20, 300, 200};
    EXPECT_EQ(to_text(r), R"({"x":10,"y":20,"width":300,"height":200})");
    EXPECT_EQ(to_text(r, Style::indented),
              "{\n  \"x\": 10,\n  \"y\": 20,\n  \"width\": 300,\n  \"height\": 200\n}");
    // The Value form keeps an object's keys sorted, so height comes first here although the table
    // starts with x. Direct text follows the table instead.
    EXPECT_EQ(write(to_value(r)), R"({"height":200,"width":300,"x":10,"y":20})");
    EXPECT_EQ(read_both<Rect>(to_text(r)), r);
    EXPECT_EQ(*from_value<Rect>(to_value(r)), r);
}

TEST(Record, KeysMatchExactlyAndOthersAreDropped) {
    EXPECT_EQ(read_both<Rect>(R"({"x":1,"y":2,"width":3,"height":4,"z":{"deep":[1,2]}})"),
              (Rect{1, 2, 3, 4}));
    // The closing brace is character 34: a missing key is known only when the object ends, so that
    // is where the error is placed. "X" was dropped as an unknown key before that.
    EXPECT_EQ(text_error<Rect>(R"({"X":1,"y":2,"width":3,"height":4})"),
              "missing field `x` at line 1 column 34");
    EXPECT_EQ(value_error<Rect>(R"({"X":1,"y":2,"width":3,"height":4})"), "missing field `x`");
}

TEST(Record, ArrayFormReadsFieldsByPosition) {
    EXPECT_EQ(read_both<Rect>("[1,2,3,4]"), (Rect{1, 2, 3, 4}));
    // A short array is placed at its closing bracket, character 7, and names the full count. An
    // array that is too long gets the other wording, "fewer elements", as the next check shows.
    EXPECT_EQ(text_error<Rect>("[1,2,3]"),
              "invalid length 3, expected struct Rect with 4 elements at line 1 column 7");
    EXPECT_EQ(value_error<Rect>("[1,2,3,4,5]"),
              "invalid length 5, expected fewer elements in array");
    EXPECT_EQ(value_error<Rect>("\"1,2,3,4\""),
              "invalid type: string \"1,2,3,4\", expected struct Rect");
}

// Strings without escapes are read from the text as views of it: they
// read, describe and keep as the ones that are decoded.
TEST(Record, TextStringsWithAndWithoutEscapesReadTheSame) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {R"("")", ""},
        {R"("plain words")", "plain words"},
        {"\"" + std::string(1000, 'a') + "\"", std::string(1000, 'a')},
        {"\"" + std::string(1000, 'a') + "\\n\"", std::string(1000, 'a') + "\n"},
        {R"("caf\u00e9")", "caf\xC3\xA9"},
        {"\"caf\xC3\xA9\"", "caf\xC3\xA9"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_both<std::string>(c.text), c.expected) << c.text;
    EXPECT_EQ(text_error<double>(R"("x")"),
              "invalid type: string \"x\", expected f64 at line 1 column 3");
    // The message escapes the decoded tab again, so it prints as \t. The position counts
    // characters of the text, where the escape takes two: the closing quote is character 6.
    EXPECT_EQ(text_error<double>(R"("x\ty")"),
              "invalid type: string \"x\\ty\", expected f64 at line 1 column 6");
    using Names = std::map<std::string, std::string, std::less<>>;
    const Names names{{"a", "one"}, {"b", "t\"wo"}};
    EXPECT_EQ(read_both<Names>(R"({"a":"one","b":"t\"wo"})"), names);
}

TEST(Record, ScalarTypesAndRanges) {
    struct Case {
        const char* text;
        // Points at one instantiation of value_error. A default argument is not part of a
        // function's type, so the call below has to pass the path itself.
        std::string (*read)(std::string_view, Path);
        const char* error;
    };
    // An integer outside the range is an "invalid value", and a number with a fraction is an
    // "invalid type", even 5.0 for u8. 18446744073709551616 is one more than a 64-bit unsigned
    // integer can hold, so it parses as floating point and is reported in that form.
    // 9223372036854775808 still fits unsigned and fails for i64 by range. An optional reports its
    // inner type, as 300 shows with u8.
    const Case cases[] = {
        {"70000", value_error<std::uint16_t>, "invalid value: integer `70000`, expected u16"},
        {"65535", value_error<std::uint16_t>, "(read)"},
        {"85.5", value_error<std::uint8_t>, "invalid type: floating point `85.5`, expected u8"},
        {"5.0", value_error<std::uint8_t>, "invalid type: floating point `5.0`, expected u8"},
        {"\"5\"", value_error<std::uint8_t>, "invalid type: string \"5\", expected u8"},
        {"-1", value_error<std::uint32_t>, "invalid value: integer `-1`, expected u32"},
        {"4294967295", value_error<std::uint32_t>, "(read)"},
        {"4294967296", value_error<std::uint32_t>,
         "invalid value: integer `4294967296`, expected u32"},
        {"18446744073709551615", value_error<std::uint64_t>, "(read)"},
        {"18446744073709551616", value_error<std::uint64_t>,
         "invalid type: floating point `18446744073709552000.0`, expected u64"},
        {"-9223372036854775808", value_error<std::int64_t>, "(read)"},
        {"9223372036854775808", value_error<std::int64_t>,
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"-129", value_error<std::int8_t>, "invalid value: integer `-129`, expected i8"},
        {"null", value_error<bool>, "invalid type: null, expected a boolean"},
        {"1", value_error<std::string>, "invalid type: integer `1`, expected a string"},
        {"\"x\"", value_error<double>, "invalid type: string \"x\", expected f64"},
        {"{}", value_error<std::vector<std::uint32_t>>, "invalid type: map, expected a sequence"},
        {"[1,\"2\"]", value_error<std::vector<std::uint32_t>>,
         "invalid type: string \"2\", expected u32"},
        {"[]", value_error<std::map<std::string, std::uint32_t, std::less<>>>,
         "invalid type: sequence, expected a map"},
        {"{\"a\":1.5}", value_error<std::map<std::string, std::uint32_t, std::less<>>>,
         "invalid type: floating point `1.5`, expected u32"},
        {"null", value_error<std::optional<std::uint8_t>>, "(read)"},
        {"300", value_error<std::optional<std::uint8_t>>,
         "invalid value: integer `300`, expected u8"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.read(c.text, Path::direct), c.error) << c.text;

    // An integer converts to a double, while the cases above show that a double does not convert
    // to an integer.
    EXPECT_EQ(*from_value<double>(Value(3)), 3.0);
    EXPECT_EQ(*from_value<std::optional<std::uint8_t>>(Value()), std::nullopt);
    EXPECT_EQ(*from_value<std::vector<std::uint8_t>>(*parse("[1,2]")),
              (std::vector<std::uint8_t>{1, 2}));
}

TEST(Record, OptionsWithOnlyTheRequiredKeyTakeTheirDefaults) {
    const RecordingOptions o = read_both<RecordingOptions>(R"({"mode": "video"})");
    RecordingOptions expected;
    expected.mode = "video";
    EXPECT_EQ(o, expected);
    EXPECT_EQ(o.video_settings.frame_rate, 30u);
    EXPECT_EQ(o.video_settings.quality, "balanced");
    EXPECT_TRUE(o.camera.mirror);

    // For these optional members an explicit null and a missing key give the same value.
    const char* with_nulls =
        R"({"mode": "video", "monitorId": null, "region": null, "destination": null, "stopAfterMinutes": null, "autoUpload": null})";
    EXPECT_EQ(read_both<RecordingOptions>(with_nulls), expected);
    // "Mode" differs by case and is therefore an unknown key. Its value 5 is skipped without a
    // type check, or it would fail as a string.
    EXPECT_EQ(read_both<RecordingOptions>(
                  R"({"mode": "video", "unknownKey": [1, {"x": null}], "Mode": 5})"),
              expected);
}

TEST(Record, OptionsReadErrors) {
    struct Case {
        const char* text;
        const char* from_text;
        const char* from_value;
    };
    // Positions depend on the kind of fault. A wrong scalar is placed at its last character:
    // "Window" ends at 38. An unknown key inside a map form is placed at the end of that key, 39.
    // A map that is itself wrong is placed just before its opening brace: for areaKind the brace
    // is character 31 and the error says 30. In the last case the text route stops at the second
    // "mode", which ends at 24, while the Value route has one key left and reads it.
    const Case cases[] = {
        {"{}", "missing field `mode` at line 1 column 2", "missing field `mode`"},
        {R"({"MODE": "video"})", "missing field `mode` at line 1 column 17",
         "missing field `mode`"},
        {R"({"mode": null})", "invalid type: null, expected a string at line 1 column 13",
         "invalid type: null, expected a string"},
        {"\"video\"",
         "invalid type: string \"video\", expected struct RecordingOptions at line 1 column 7",
         "invalid type: string \"video\", expected struct RecordingOptions"},
        {"5", "invalid type: integer `5`, expected struct RecordingOptions at line 1 column 1",
         "invalid type: integer `5`, expected struct RecordingOptions"},
        {R"({"mode": "video", "areaKind": "Window"})",
         "unknown variant `Window`, expected `display` or `window` at line 1 column 38",
         "unknown variant `Window`, expected `display` or `window`"},
        {R"({"mode": "video", "areaKind": null})",
         "invalid type: null, expected string or map at line 1 column 34",
         "invalid type: null, expected string or map"},
        {R"({"mode": "video", "areaKind": {"window": 1}})",
         "invalid type: integer `1`, expected unit at line 1 column 42",
         "invalid type: integer `1`, expected unit"},
        {R"({"mode": "video", "areaKind": {}})",
         "invalid value: map, expected map with a single key at line 1 column 30",
         "invalid value: map, expected map with a single key"},
        {R"({"mode": "video", "areaKind": {"window": null, "display": null}})",
         "invalid value: map, expected map with a single key at line 1 column 30",
         "invalid value: map, expected map with a single key"},
        {R"({"mode": "video", "areaKind": {"Window": null}})",
         "unknown variant `Window`, expected `display` or `window` at line 1 column 39",
         "unknown variant `Window`, expected `display` or `window`"},
        {R"({"mode": "video", "areaKind": 1})",
         "invalid type: integer `1`, expected string or map at line 1 column 31",
         "invalid type: integer `1`, expected string or map"},
        {R"({"mode": "video", "monitorId": -1})",
         "invalid value: integer `-1`, expected u32 at line 1 column 33",
         "invalid value: integer `-1`, expected u32"},
        {R"({"mode": "video", "monitorId": 4294967296})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 41",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"mode": "video", "monitorId": 1.5})",
         "invalid type: floating point `1.5`, expected u32 at line 1 column 34",
         "invalid type: floating point `1.5`, expected u32"},
        {R"({"mode": "video", "destination": "Folder"})",
         "unknown variant `Folder`, expected one of `folder`, `ask`, `clipboard` at line 1 column "
         "41",
         "unknown variant `Folder`, expected one of `folder`, `ask`, `clipboard`"},
        {R"({"mode": "video", "videoSettings": {"frameRate": 85.5}})",
         "invalid type: floating point `85.5`, expected u32 at line 1 column 53",
         "invalid type: floating point `85.5`, expected u32"},
        {R"({"mode": "video", "region": [1, 2, 3]})",
         "invalid length 3, expected struct Region with 4 elements at line 1 column 37",
         "invalid length 3, expected struct Region with 4 elements"},
        {R"({"mode": "video", "audioSources": "all"})",
         "invalid type: string \"all\", expected a sequence at line 1 column 39",
         "invalid type: string \"all\", expected a sequence"},
        {R"({"mode": "video", "autoUpload": {"target": "a"}, "audioSources": {}})",
         "invalid type: map, expected a sequence at line 1 column 65",
         "invalid type: map, expected a sequence"},
        {R"({"mode": "video", "mode": "audio"})", "duplicate field `mode` at line 1 column 24",
         "(read)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_error<RecordingOptions>(c.text), c.from_text) << c.text;
        EXPECT_EQ(value_error<RecordingOptions>(c.text), c.from_value) << c.text;
    }
    // A parsed Value keeps the last of repeated keys.
    EXPECT_EQ(from_value<RecordingOptions>(*parse(R"({"mode": "video", "mode": "audio"})"))->mode,
              "audio");
}

TEST(Record, FromTextReportsTheFirstFaultInTextOrderAndFromValueInKeyOrder) {
    const char* text = R"({"monitorId": -1, "areaKind": "x", "mode": "video"})";
    // The text route stops at the first bad value it comes to, the -1 that ends at character 16.
    EXPECT_EQ(text_error<RecordingOptions>(text),
              "invalid value: integer `-1`, expected u32 at line 1 column 16");
    // The Value route goes through sorted keys, so areaKind comes before monitorId. Table order
    // would have given the monitorId error, because that field is registered earlier.
    EXPECT_EQ(value_error<RecordingOptions>(text),
              "unknown variant `x`, expected `display` or `window`");
    // A bad value is reported before a missing required key.
    EXPECT_EQ(value_error<RecordingOptions>(R"({"monitorId": -1})"),
              "invalid value: integer `-1`, expected u32");
    EXPECT_EQ(text_error<RecordingOptions>("{\"mode\": \"video\",\n \"monitorId\": }"),
              "expected value at line 2 column 15");
}

TEST(Record, EnumerationForms) {
    // A name may also be the key of a map with one entry whose value is null. The tests below show
    // that another value there, or an array around the name, is refused.
    EXPECT_EQ(
        read_both<RecordingOptions>(R"({"mode": "video", "areaKind": {"window": null}})").area_kind,
        AreaKind::window);
    EXPECT_EQ(read_both<RecordingOptions>(R"({"mode": "video", "areaKind": "window"})").area_kind,
              AreaKind::window);
    EXPECT_EQ(read_both<RecordingOptions>(R"({"mode": "video", "destination": {"ask": null}})")
                  .destination,
              Destination::ask);
    EXPECT_EQ(value_error<Destination>(R"({"ask": 1})"),
              "invalid type: integer `1`, expected unit");
    EXPECT_EQ(value_error<Destination>("[\"ask\"]"),
              "invalid type: sequence, expected string or map");

    EXPECT_EQ(*from_value<demo::Appearance>(Value("light")), demo::Appearance::light);
    EXPECT_EQ(*from_value<demo::Appearance>(Value("Light")), demo::Appearance::system);
    EXPECT_EQ(*from_value<demo::Appearance>(*parse(R"({"neon": null})")), demo::Appearance::system);
    EXPECT_EQ(value_error<demo::Appearance>("3"),
              "invalid type: integer `3`, expected string or map");

    // Writing uses the plain string, whichever of the forms was read.
    EXPECT_EQ(to_text(Destination::clipboard), "\"clipboard\"");
    EXPECT_EQ(to_value(AreaKind::window), Value("window"));
}

TEST(Record, BufferedPathTakesVariantPositionsAndEmptyObjects) {
    struct Case {
        const char* text;
        const char* direct;
        const char* buffered;
    };
    // The buffered path accepts more than the direct one, but still checks it. With three names, 0
    // to 2 are positions and 3 is out of range. -1 is refused by type, as on the direct path, and
    // not by range. An empty object stands for no payload, but one with a key in it does not.
    const Case cases[] = {
        {"1", "invalid type: integer `1`, expected string or map", "(read)"},
        {"2", "invalid type: integer `2`, expected string or map", "(read)"},
        {"3", "invalid type: integer `3`, expected string or map",
         "invalid value: integer `3`, expected variant index 0 <= i < 3"},
        {"-1", "invalid type: integer `-1`, expected string or map",
         "invalid type: integer `-1`, expected string or map"},
        {R"({"ask": {}})", "invalid type: map, expected unit", "(read)"},
        {R"({"ask": {"x": 1}})", "invalid type: map, expected unit",
         "invalid type: map, expected unit"},
        {"\"ask\"", "(read)", "(read)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(value_error<Destination>(c.text, Path::direct), c.direct) << c.text;
        EXPECT_EQ(value_error<Destination>(c.text, Path::buffered), c.buffered) << c.text;
    }
    EXPECT_EQ(*from_value<Destination>(Value(2), Path::buffered), Destination::clipboard);
    // The path reaches nested records.
    auto o = from_value<RecordingOptions>(
        *parse(R"({"mode": "video", "areaKind": 1, "destination": {"folder": {}}})"),
        Path::buffered);
    ASSERT_TRUE(o.has_value()) << o.error().to_string();
    // Position 1 is window and {"folder": {}} is folder, which shows that both forms are accepted
    // inside a record when the path was given at the top.
    EXPECT_EQ(o->area_kind, AreaKind::window);
    EXPECT_EQ(o->destination, Destination::folder);
}

TEST(Record, OptionsArrayForm) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The length in an error is the position, counted from zero, of the first missing element
    // without has_default, not the length of the array. Four elements stop at region, position 4.
    // Five elements pass region, positions 5 to 11 take their defaults, and destination at 12
    // fails, hence "length 12" for an array of five. Thirteen elements are enough, because the
    // last two have defaults. An array that is too long reports its real length, 16.
    const Case cases[] = {
        {R"(["video", null, null, null])",
         "invalid length 4, expected struct RecordingOptions with 15 elements"},
        {R"(["video", null, null, null, null])",
         "invalid length 12, expected struct RecordingOptions with 15 elements"},
        {R"(["video", null, null, null, null, "display", null, {}, {}, false, false, false])",
         "invalid length 12, expected struct RecordingOptions with 15 elements"},
        {R"(["video", null, null, null, null, "display", null, {}, {}, false, false, false, null])",
         "(read)"},
        {R"(["video", 1, "mic", ["system"], [1, 2, 3, 4], "window", 9, {"frameRate": 60}, {"mirror": false},
            true, true, true, "ask", 5, {"target": "t"}])",
         "(read)"},
        {R"(["video", null, null, null, null, "display", null, {}, {}, false, false, false, null, null, null, null])",
         "invalid length 16, expected fewer elements in array"},
        {R"(["video", "1"])", "invalid type: string \"1\", expected u32"},
    };
    for (const Case& c : cases) EXPECT_EQ(value_error<RecordingOptions>(c.text), c.error) << c.text;

    // Picks the row with all fifteen elements by its index, so a row added before it would shift
    // this check to another text.
    const RecordingOptions full = read_both<RecordingOptions>(cases[4].text);
    EXPECT_EQ(full.monitor_id, 1u);
    EXPECT_EQ(full.audio_sources, std::vector<std::string>{"system"});
    EXPECT_EQ(full.region, (demo::Region{1, 2, 3, 4}));
    EXPECT_EQ(full.area_kind, AreaKind::window);
    EXPECT_EQ(full.window_id, 9u);
    EXPECT_EQ(full.video_settings.frame_rate, 60u);
    EXPECT_FALSE(full.camera.mirror);
    EXPECT_TRUE(full.separate_audio);
    EXPECT_EQ(full.destination, Destination::ask);
    EXPECT_EQ(full.stop_after_minutes, 5u);
    EXPECT_EQ(full.auto_upload, demo::AutoUpload{"t"});
}

TEST(Record, OptionsWriteRules) {
    const RecordingOptions audio =
        read_both<RecordingOptions>(R"({"mode": "audio", "windowId": 7})");
    // The window is read from its key, and the texts below have no windowId although the member is
    // set.
    EXPECT_EQ(audio.window_id, 7u);
    // monitorId, audioSources, region and destination have no skip rule and appear as null. The
    // unset audioDevice, the default camera, the false flags and the unset last two keys are left
    // out.
    EXPECT_EQ(
        to_text(audio),
        R"({"mode":"audio","monitorId":null,"audioSources":null,"region":null,"areaKind":"display",)"
        R"("videoSettings":{"frameRate":30,"quality":"balanced"},"destination":null})");
    EXPECT_EQ(to_text(audio, Style::indented),
              "{\n"
              "  \"mode\": \"audio\",\n"
              "  \"monitorId\": null,\n"
              "  \"audioSources\": null,\n"
              "  \"region\": null,\n"
              "  \"areaKind\": \"display\",\n"
              "  \"videoSettings\": {\n"
              "    \"frameRate\": 30,\n"
              "    \"quality\": \"balanced\"\n"
              "  },\n"
              "  \"destination\": null\n"
              "}");
    EXPECT_EQ(
        write(to_value(audio)),
        R"({"areaKind":"display","audioSources":null,"destination":null,"mode":"audio","monitorId":null,)"
        R"("region":null,"videoSettings":{"frameRate":30,"quality":"balanced"}})");

    RecordingOptions full = audio;
    full.audio_device = "mic";
    // The plain double 2 is written without a fraction, and NaN becomes null because JSON has no
    // number for it.
    full.region = demo::Region{1.5, 2, std::numeric_limits<double>::quiet_NaN(), 4};
    full.camera.device_id = "cam0";
    full.record_shortcuts = true;
    full.destination = Destination::clipboard;
    // Zero is a present value, and skip_absent tests for presence, so stopAfterMinutes is written.
    // A skip rule that looked at the value would lose it.
    full.stop_after_minutes = 0;
    full.auto_upload = demo::AutoUpload{"t"};
    EXPECT_EQ(
        to_text(full),
        R"({"mode":"audio","monitorId":null,"audioDevice":"mic","audioSources":null,)"
        R"("region":{"x":1.5,"y":2,"width":null,"height":4},"areaKind":"display",)"
        R"("videoSettings":{"frameRate":30,"quality":"balanced"},)"
        R"("camera":{"enabled":false,"deviceId":"cam0","mirror":true},"recordShortcuts":true,)"
        R"("destination":"clipboard","stopAfterMinutes":0,"autoUpload":{"target":"t"}})");

    // What is written reads back, except the never-written window.
    full.region->width = 3;
    // The NaN width had to be replaced first, since it would make the comparisons below fail even
    // for equal texts.
    RecordingOptions expected = full;
    expected.window_id.reset();
    // Indented text is read here, so whitespace between tokens is covered as well as the compact
    // form used by other tests.
    EXPECT_TRUE(read_both<RecordingOptions>(to_text(full, Style::indented)) == expected);
    EXPECT_TRUE(*from_value<RecordingOptions>(to_value(full)) == expected);
}

TEST(Record, ClosedRecordRefusesUnknownKeys) {
    // Character 33 is the closing quote of "depth", so the key is refused before its value is
    // read.
    EXPECT_EQ(text_error<demo::PixelSize>(R"({"width": 1, "height": 2, "depth": 3})"),
              "unknown field `depth`, expected `width` or `height` at line 1 column 33");
    // The unknown "Width" is reported and not the missing "width" that follows from it.
    EXPECT_EQ(value_error<demo::PixelSize>(R"({"Width": 1, "height": 2})"),
              "unknown field `Width`, expected `width` or `height`");
    EXPECT_EQ(read_both<demo::PixelSize>(R"({"width": 1, "height": 2})").height, 2u);
}

TEST(Record, AWrittenFormChangesTheWrittenValueOnly) {
    const demo::Saved saved{"/home/a/shot.png", {"x"}};
    EXPECT_EQ(to_text(saved), R"({"file":"shot.png","tags":["x"]})");
    EXPECT_EQ(write(to_value(saved)), R"({"file":"shot.png","tags":["x"]})");
    // The reader takes the value as it stands.
    auto read = from_text<demo::Saved>(R"({"file":"/b/c.png","tags":[]})");
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(read->file, std::filesystem::path("/b/c.png"));
}

TEST(Record, KeptUnknownKeysComeBackAfterTheFields) {
    // The lambda lets step be const and still checks the read before dereferencing it. It returns
    // a value, so it uses EXPECT and falls back to an empty Step.
    const demo::Step step = [] {
        auto s = from_text<demo::Step>(R"({"zeta": 1, "id": "a", "alpha": [true], "zeta": 2})");
        EXPECT_TRUE(s.has_value());
        return s ? *s : demo::Step{};
    }();
    EXPECT_EQ(step.id, "a");
    // The repeated unknown key keeps its last value, 2, also when read straight from text, where a
    // repeated field would be an error.
    EXPECT_EQ(Value(step.other), *parse(R"({"alpha": [true], "zeta": 2})"));
    EXPECT_EQ(to_text(step), R"({"id":"a","alpha":[true],"zeta":2})");
    // In the Value form the kept keys and the fields share one sorted object, so id lands between
    // alpha and zeta.
    EXPECT_EQ(write(to_value(step)), R"({"alpha":[true],"id":"a","zeta":2})");
    // A kept key cannot shadow a field when written.
    demo::Step odd{"b", Object{{"id", Value("other")}}};
    // The field's own value "b" is written once and the kept "id" is dropped, so the output has no
    // repeated key.
    EXPECT_EQ(to_text(odd), R"({"id":"b"})");
    EXPECT_EQ(write(to_value(odd)), R"({"id":"b"})");
}

TEST(Record, LenientFieldNeverFails) {
    struct Case {
        const char* text;
        std::uint32_t delay;
    };
    // The quoted 5 and 5.0 show that the number has to be a real integer, not just equal to an
    // accepted value. In the last case the key is missing and the member keeps its initial 0.
    const Case cases[] = {{R"({"captureDelay": 4})", 0},    {R"({"captureDelay": 10})", 10},
                          {R"({"captureDelay": "5"})", 0},  {R"({"captureDelay": 5.0})", 0},
                          {R"({"captureDelay": null})", 0}, {R"({})", 0}};
    for (const Case& c : cases) {
        auto d = from_text<demo::Delays>(c.text);
        ASSERT_TRUE(d.has_value()) << c.text;
        EXPECT_EQ(d->capture_delay, c.delay) << c.text;
    }
    auto d = from_text<demo::Delays>(R"({"named": {"b": 2, "a": 1}})");
    ASSERT_TRUE(d.has_value());
    // A delay of 0 is still written, as that field has no skip rule.
    EXPECT_EQ(to_text(*d), R"({"captureDelay":0,"named":{"a":1,"b":2}})");
}

TEST(Record, ListsPlaceErrorsInTheirElement) {
    // The line and column count from the start of the whole text, not from the element. The bad
    // number, which ends at character 18, is reported before the missing width and height are
    // noticed.
    EXPECT_EQ(
        text_error<std::vector<Rect>>(
            "[\n  {\"x\": 1, \"y\": 2, \"width\": 3, \"height\": 4},\n  {\"x\": 1, \"y\": -2}\n]"),
        "invalid value: integer `-2`, expected u32 at line 3 column 18");
    // Character 30 is the bracket that closes the inner array, which places the fault in the
    // second rectangle and not in the list.
    EXPECT_EQ(text_error<std::vector<Rect>>("[[1, 2, 3, 4], [1, 2, 3, 4, 5]]"),
              "invalid length 5, expected fewer elements in array at line 1 column 30");
    EXPECT_EQ(to_text(std::vector<Rect>{}), "[]");
    // An empty list stays on one line in the indented style too.
    EXPECT_EQ(to_text(std::vector<Rect>{}, Style::indented), "[]");
}

TEST(Record, OptionalValueFromText) {
    // Leading whitespace is accepted before null.
    EXPECT_EQ(*from_text<std::optional<Destination>>(" null"), std::nullopt);
    EXPECT_EQ(*from_text<std::optional<Destination>>("\"ask\""), Destination::ask);
    // The text ends inside the word, so this is an end of input error. "nope" below fails at its
    // second character instead, because after an n the rest of null is expected.
    EXPECT_EQ(text_error<std::optional<Destination>>("nul"),
              "EOF while parsing a value at line 1 column 3");
    EXPECT_EQ(text_error<std::optional<Destination>>("nope"), "expected ident at line 1 column 2");
    // A complete value is not enough: after it, anything but whitespace is an error, here the x at
    // character 7.
    EXPECT_EQ(text_error<std::optional<Destination>>("\"ask\" x"),
              "trailing characters at line 1 column 7");
}

TEST(Record, EmbeddedBesideATagSkipsTheTagAndCountsFromItsElement) {
    struct Case {
        const char* text;
        const char* error;  // "(read)": reads as `move`
        demo::Move move;
    };
    // The tag may stand between the fields of an object, but comes first in an array. ["move",3]
    // fails with length 2 because file, position 2 after the tag, is missing; fast before it takes
    // its default. In the next row four elements follow the tag, one too many. The unknown key x
    // shows that the record stays closed although the tag is let through.
    const Case cases[] = {
        {R"({"to":3,"op":"move","file":"/a b"})", "(read)", {3, false, "/a b"}},
        {R"(["move",3,true,"/a"])", "(read)", {3, true, "/a"}},
        {R"(["move",3])", "invalid length 2, expected struct variant Op::Move with 3 elements"},
        {R"(["move",3,true,"/a",5])", "invalid length 4, expected 3 elements in sequence"},
        {R"({"op":"move","to":null,"file":"/a"})", "invalid type: unit value, expected u32"},
        {R"({"op":"move","to":1,"file":2})", "invalid type: integer `2`, expected path string"},
        {R"({"op":"move","to":1,"file":"/a","x":[null]})",
         "unknown field `x`, expected one of `to`, `fast`, `file`"},
        {R"({"op":"move","to":1,"to":2,"file":"/a"})", "duplicate field `to`"},
        {R"({"op":"move","file":"/a"})", "missing field `to`"},
    };
    for (const Case& c : cases) {
        auto read = from_text<demo::TaggedMove>(c.text);
        // Wrapping the pointer in a string_view compares the characters; comparing two const char*
        // would compare addresses.
        if (std::string_view(c.error) == "(read)") {
            ASSERT_TRUE(read) << c.text << ": " << read.error().to_string();
            EXPECT_EQ(read->move, c.move) << c.text;
        } else {
            ASSERT_FALSE(read) << c.text;
            // Checks the message member alone, so these cases say nothing about the position of
            // the fault.
            EXPECT_EQ(read.error().message, c.error) << c.text;
        }
    }
    // Outside a tagged read, null keeps its own name and one field is "1 element".
    EXPECT_EQ(value_error<demo::One>(R"({"n":null})"), "invalid type: null, expected u32");
    // An empty array fails at position 0, its first missing element.
    EXPECT_EQ(value_error<demo::One>("[]"), "invalid length 0, expected struct One with 1 element");
    // Written on its own, a Move has no tag key: the tag belongs to the reader that embeds it.
    EXPECT_EQ(to_text(demo::Move{1, true, "/x"}), R"({"to":1,"fast":true,"file":"/x"})");
}

TEST(Record, TuplesAreArraysOfExactlyTheirElements) {
    using Sample = std::tuple<double, std::int32_t, std::int32_t, std::optional<std::string>>;
    const Sample sample{0.5, -3, 7, std::string("left")};
    EXPECT_EQ(to_text(sample), R"([0.5,-3,7,"left"])");
    EXPECT_EQ(write(to_value(sample)), R"([0.5,-3,7,"left"])");
    EXPECT_EQ(read_both<Sample>(R"([0.5,-3,7,"left"])"), sample);
    // An empty optional still needs its place in the array, given as null. The integer 1 is also
    // accepted for the double in front.
    EXPECT_EQ(std::get<3>(read_both<Sample>("[1,2,3,null]")), std::nullopt);
    // An array of the wrong length is placed at its closing bracket, 7 and 13 here. A value that
    // is no array at all is placed before its first character, which gives column 0 at the start
    // of the text.
    const std::pair<const char*, const char*> errors[] = {
        {"[1,2,3]", "invalid length 3, expected a tuple of size 4 at line 1 column 7"},
        {R"([1,2,3,"a",5])", "invalid length 5, expected a tuple of size 4 at line 1 column 13"},
        {R"([1,2.5,3,null])",
         "invalid type: floating point `2.5`, expected i32 at line 1 column 6"},
        {R"({"t":1})", "invalid type: map, expected a tuple at line 1 column 0"},
    };
    for (const auto& [text, error] : errors) EXPECT_EQ(text_error<Sample>(text), error) << text;
}

TEST(Record, UnionsWriteEachFormAndReadTagsFirstThenPlainFormsInOrder) {
    using demo::CustomSize;
    using demo::NamedSize;
    using demo::PageSize;
    struct Case {
        PageSize value;
        const char* text;
    };
    // One value for each alternative of the variant. The literal 12 is given its exact type so
    // that it picks the integer alternative.
    const Case cases[] = {
        {NamedSize::letter, R"("letter")"},
        {CustomSize{210.5, 297}, R"({"custom":{"widthMm":210.5,"heightMm":297}})"},
        {std::uint32_t{12}, "12"},
        {Rect{1, 2, 3, 4}, R"({"x":1,"y":2,"width":3,"height":4})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_text(c.value), c.text);
        EXPECT_EQ(read_both<PageSize>(c.text), c.value) << c.text;
    }
    // The value form sorts a record's keys, not the tag away from its form.
    EXPECT_EQ(write(to_value(PageSize{CustomSize{20, 30}})),
              R"({"custom":{"heightMm":30,"widthMm":20}})");
    // A record's array form is a plain form of its own.
    EXPECT_EQ(read_both<PageSize>("[5,6,7,8]"), PageSize(Rect{5, 6, 7, 8}));
    // Once the "custom" key matches, its reader decides: the error for the missing key stands at
    // the inner closing brace, character 23, and the plain forms are not tried. Without a matching
    // tag, the faults of the single forms are replaced by one general message, placed at the end
    // of the value.
    const std::pair<const char*, const char*> errors[] = {
        // A tag's payload keeps its own reader's message.
        {R"({"custom":{"widthMm":1}})", "missing field `heightMm` at line 1 column 23"},
        {R"("a5")", "data did not match any variant of PageSize at line 1 column 4"},
        {R"({"other":{}})", "data did not match any variant of PageSize at line 1 column 12"},
        {"-1", "data did not match any variant of PageSize at line 1 column 2"},
    };
    for (const auto& [text, error] : errors) EXPECT_EQ(text_error<PageSize>(text), error) << text;
}

// Tasks the app leaves running as it exits may still write records while
// the exit takes the program's static objects down, so a table made before
// an exit handler still serves that handler.
static_assert(std::is_trivially_destructible_v<Record<demo::LateNote>>);
// With a trivial destructor nothing runs for a static table at exit, so its storage can still be
// read. A member such as std::string or std::vector would make the destructor non-trivial and stop
// the build here.
static_assert(std::is_trivially_destructible_v<Union<demo::LateTag>>);
static_assert(std::is_trivially_destructible_v<Enumeration<demo::Keeping>>);

// Takes and returns nothing, as std::atexit requires. It writes to stderr because that is the
// stream EXPECT_EXIT matches in the child process.
void write_a_late_note() {
    const demo::LateNote note{"after main", demo::Keeping::dropped, demo::Rect{1, 2, 3, 4}};
    std::fputs(("late:" + to_text(note) + "\n").c_str(), stderr);
}

TEST(Record, TablesOutlastTheExitThatWritesWithThem) {
    // The order inside the block is the point of the test. Exit runs handlers and static
    // destructors in reverse order of registration, so a table made after the atexit call would be
    // destroyed before the handler runs, if it had anything to destroy. The first to_text call
    // builds the tables at just that moment, and std::exit then starts the handler. The braces in
    // the pattern are escaped because they have a meaning in regular expressions.
    EXPECT_EXIT(
        {
            std::atexit(write_a_late_note);
            (void)to_text(demo::LateNote{"first", demo::Keeping::kept, 5u});
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        R"(late:\{"text":"after main","keeping":"dropped","tag":\{"rect":\{"x":1,"y":2,"width":3,"height":4\}\}\})");
}

// A float-form number keeps its fraction in both written forms, is null when
// not finite, and reads any number.
TEST(Record, FloatFormNumbers) {
    struct Case {
        double value;
        const char* text;
    };
    // 2 is written as "2.0", where the plain double in a region is written as "2". Negative zero
    // keeps its sign, and very small or large values use an exponent without a fraction being
    // added.
    const Case cases[] = {{2, "2.0"},     {-0.0, "-0.0"},         {0.25, "0.25"},
                          {1e-7, "1e-7"}, {std::nan(""), "null"}, {1e300, "1e300"}};
    for (const Case& c : cases) {
        EXPECT_EQ(to_text(FloatForm{c.value}), c.text) << c.text;
        EXPECT_EQ(write_compact(to_value(FloatForm{c.value})), c.text) << c.text;
    }
    // An integer in the text is accepted and becomes 3.0, although writing it again would give
    // "3.0" and not "3".
    EXPECT_EQ(from_text<FloatForm>("3")->value, 3.0);
    EXPECT_EQ(from_text<FloatForm>("2.5")->value, 2.5);
    EXPECT_EQ(value_error<FloatForm>("\"x\"", Path::direct),
              "invalid type: string \"x\", expected f64");
    // The wrapper describes itself as a plain number and not as an object with a value key.
    EXPECT_EQ(shape_of<FloatForm>().kind, Shape::Kind::number);
}

}  // namespace
}  // namespace quillex::json
