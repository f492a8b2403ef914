/*
 * Turns a step guide into JSON text and back, and reads or writes it as guide.json in the guide's
 * folder. Reading opens the file, limits its size, checks the format version, parses the whole
 * record and then validates it; writing validates, serializes and checks the size before replacing
 * the file. Keys the records do not know are kept in the extra members and written out again. No
 * lock is taken here, so callers that share a folder must do their own locking, as
 * GuideExports::begin does with guide_lock.
 */
#include "app/steps/guide_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "quillex/platform/files.hpp"
#include "shared/json/record.hpp"

namespace quillex::steps {

const json::Enumeration<GuideState>& json_enum(json::For<GuideState>) {
    static const json::Enumeration<GuideState> e(
        "GuideState", {{"capturing", GuideState::capturing}, {"ready", GuideState::ready}});
    return e;
}

namespace {

namespace fs = std::filesystem;
// Shared by the reader and the writer, which apply the same limit.
constexpr std::string_view too_large = "The guide index is too large.";

}  // namespace

// The names here must agree with those serialize_step_guide writes by hand; a key changed in one
// place only would no longer survive a round trip. Title and steps may be absent.
const json::Record<StepGuide>& json_record(json::For<StepGuide>) {
    static const auto r = json::Record<StepGuide>("StepGuide")
                              .field("version", &StepGuide::version)
                              .field("id", &StepGuide::id)
                              .field("title", &StepGuide::title, {.has_default = true})
                              .field("createdAt", &StepGuide::created_at)
                              .field("updatedAt", &StepGuide::updated_at)
                              .field("state", &StepGuide::state)
                              .field("revision", &StepGuide::revision)
                              .field("strokeFormat", &StepGuide::stroke_format)
                              .field("steps", &StepGuide::steps, {.has_default = true})
                              .keep_unknown(&StepGuide::extra);
    return r;
}

namespace {

// Only the version, read before anything else so a newer format is named
// as such rather than by its first unknown key.
struct VersionProbe {
    std::uint32_t version = 0;
};

const json::Record<VersionProbe>& json_record(json::For<VersionProbe>) {
    static const auto r =
        json::Record<VersionProbe>("StepGuide").field("version", &VersionProbe::version);
    return r;
}

// Extra keys come after the known ones of the same object, in the order in which the object yields
// them.
void write_extra(json::Writer& w, const json::Object& extra) {
    for (const auto& [key, value] : extra) w.field(key, value);
}

// Annotations, click and marker are written as null when unset, so their keys are present in every
// step.
void write_step(json::Writer& w, const GuideStep& s) {
    w.begin_object();
    w.field("id", s.id).field("image", s.image);
    w.key("annotations");
    if (s.annotations)
        w.value(*s.annotations);
    else
        w.value(nullptr);
    w.field("width", s.width).field("height", s.height);
    // A whole scale keeps its ".0" so the file says it is a factor.
    w.field("scale", json::Value::float_literal(s.scale.value));
    w.field("capturedAt", s.captured_at).field("delayMs", std::uint64_t{s.delay_ms});
    w.field("button", settings::json_enum(json::For<ClickButton>{}).name_of(s.button));
    w.key("click");
    if (s.click) {
        w.begin_object().field("x", s.click->x).field("y", s.click->y).end_object();
    } else {
        w.value(nullptr);
    }
    w.key("marker");
    if (s.marker)
        w.value(*s.marker);
    else
        w.value(nullptr);
    w.field("caption", s.caption);
    write_extra(w, s.extra);
    w.end_object();
}

}  // namespace

// Does no validation of its own; write_step_guide validates before calling it. The order of the
// calls below is the order of the keys in the file.
std::string serialize_step_guide(const StepGuide& g) {
    json::Writer w(json::Style::indented);
    w.begin_object();
    w.field("version", g.version).field("id", g.id).field("title", g.title);
    w.field("createdAt", g.created_at).field("updatedAt", g.updated_at);
    w.field("state", json_enum(json::For<GuideState>{}).name_of(g.state));
    w.field("revision", std::uint64_t{g.revision}).field("strokeFormat", g.stroke_format);
    w.key("steps").begin_array();
    for (const GuideStep& step : g.steps) write_step(w, step);
    w.end_array();
    write_extra(w, g.extra);
    w.end_object();
    return w.take();
}

// The text is parsed twice: first for the version alone, then in full. A file with version 2 and
// otherwise unfamiliar content yields "Unsupported guide version 2." instead of an error about
// that content. Parsing checks the shape of the data, and validate_step_guide then checks the
// guide as a whole.
std::expected<StepGuide, std::string> parse_step_guide(std::string_view text) {
    auto probe = json::from_text<VersionProbe>(text);
    if (!probe) return std::unexpected(probe.error().to_string());
    if (probe->version != 1)
        return std::unexpected(fmt::format("Unsupported guide version {}.", probe->version));
    auto guide = json::from_text<StepGuide>(text);
    if (!guide) return std::unexpected(guide.error().to_string());
    if (auto valid = validate_step_guide(*guide); !valid) return std::unexpected(valid.error());
    return std::move(*guide);
}

std::expected<StepGuide, std::string> read_step_guide(const fs::path& folder) {
    // A guide.json that is a link could point anywhere; only the folder's
    // own regular file is the index.
    auto opened = platform::open_regular_file(folder / "guide.json", O_NOFOLLOW);
    if (!opened) return std::unexpected(opened.error().text());
    // Owns the descriptor from here on, so every later return closes it.
    platform::UniqueFd file = std::move(opened->fd);
    if (opened->size > max_guide_file_bytes) return std::unexpected(std::string(too_large));
    // The size was taken at opening and the file can grow since then, so the read has its own cap.
    // EFBIG is mapped to the same text as the check above.
    auto text = platform::read_all(file.get(), max_guide_file_bytes);
    if (!text) {
        if (text.error().code == EFBIG) return std::unexpected(std::string(too_large));
        return std::unexpected(text.error().text());
    }
    return parse_step_guide(*text);
}

std::expected<void, std::string> write_step_guide(const fs::path& folder, const StepGuide& guide) {
    // Validation and the size check both come before any file work, so a refused guide leaves the
    // existing guide.json untouched.
    if (auto valid = validate_step_guide(guide); !valid) return std::unexpected(valid.error());
    const std::string text = serialize_step_guide(guide);
    if (text.size() > max_guide_file_bytes) return std::unexpected(std::string(too_large));
    const std::array<std::string_view, 1> parts{text};
    // The text goes to a temporary file with the "pending-" prefix, which then replaces guide.json
    // in one step; a reader sees the old index or the new one, not a partly written one.
    auto written = platform::write_file_atomic(folder / "guide.json", parts,
                                               {.temp_prefix = "pending-", .replace = true});
    if (!written) return std::unexpected(written.error().error.text());
    return {};
}

}  // namespace quillex::steps
