/*
 * Converts history text to entries and back. Reading parses strictly, lets interpret choose
 * between the versioned and the bare array form, and passes the result to accept for the version
 * check. Most of the remaining reading code decides which error to report when the text is broken,
 * has repeated keys or continues after the value. Writing has two outputs: serialize_history
 * produces the versioned text with every stored field, and history_items_json produces a shorter
 * list through the record description.
 */
#include "app/settings/history_file.hpp"

#include <limits>

namespace quillex::settings {
namespace {

namespace rt = recording_timeline;

// The one message for JSON that is well formed but fits neither form of history.
constexpr std::string_view kNoVariant =
    "data did not match any variant of untagged enum HistoryInput";

// Each reader answers nothing when the value does not have the form; the
// reason is never reported, as for any untagged form.
std::optional<std::string> text_of(const json::Value& value) {
    if (!value.is_string()) return std::nullopt;
    return value.as_string();
}

// Absent or null is none; a string is some; anything else does not fit.
bool optional_text(const json::Value* value, std::optional<std::string>& out) {
    // `out` keeps its empty state here, so true means "fits", not "has a value".
    if (value == nullptr || value->is_null()) return true;
    if (!value->is_string()) return false;
    out = value->as_string();
    return true;
}

bool optional_timeline(const json::Value* value, std::optional<rt::Timeline>& out) {
    if (value == nullptr || value->is_null()) return true;
    // The timeline's own error is dropped; a bad timeline just makes the entry not fit.
    auto timeline = rt::timeline_from_value(*value);
    if (!timeline) return false;
    out = std::move(*timeline);
    return true;
}

// An entry is either an object or an array with the same fields by position: id, createdAt, kind,
// location, then optionally accessBookmark and recordingTimeline. Keys of an object that are not
// looked up here, "editable" among them, are ignored.
std::optional<HistoryEntry> entry_from_value(const json::Value& value) {
    HistoryEntry entry;
    if (value.is_object()) {
        const json::Value* fields[4] = {value.find("id"), value.find("createdAt"),
                                        value.find("kind"), value.find("location")};
        // Must stay in the same order as `fields`, since the loop pairs them by index.
        std::string* targets[4] = {&entry.id, &entry.created_at, &entry.kind, &entry.location};
        for (int i = 0; i < 4; ++i) {
            if (fields[i] == nullptr || !fields[i]->is_string()) return std::nullopt;
            *targets[i] = fields[i]->as_string();
        }
        if (!optional_text(value.find("accessBookmark"), entry.access_bookmark))
            return std::nullopt;
        if (!optional_timeline(value.find("recordingTimeline"), entry.recording_timeline))
            return std::nullopt;
        return entry;
    }
    if (!value.is_array()) return std::nullopt;
    const json::Array& items = value.as_array();
    // Four items are required and two are optional, so ["a","b","c","d"] fits, and so does the
    // same list with null as fifth item.
    if (items.size() < 4 || items.size() > 6) return std::nullopt;
    std::string* targets[4] = {&entry.id, &entry.created_at, &entry.kind, &entry.location};
    for (int i = 0; i < 4; ++i) {
        auto text = text_of(items[i]);
        if (!text) return std::nullopt;
        *targets[i] = std::move(*text);
    }
    if (items.size() > 4 && !optional_text(&items[4], entry.access_bookmark)) return std::nullopt;
    if (items.size() > 5 && !optional_timeline(&items[5], entry.recording_timeline))
        return std::nullopt;
    return entry;
}

std::optional<std::vector<HistoryEntry>> entries_from_value(const json::Value& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<HistoryEntry> entries;
    entries.reserve(value.as_array().size());
    for (const json::Value& item : value.as_array()) {
        auto entry = entry_from_value(item);
        // One entry that does not fit rejects the whole list; no partial history is returned. An
        // empty array fits and gives no entries.
        if (!entry) return std::nullopt;
        entries.push_back(std::move(*entry));
    }
    return entries;
}

std::optional<std::uint32_t> version_of(const json::Value& value) {
    if (value.kind() != json::Kind::unsigned_integer) return std::nullopt;
    const std::uint64_t v = *value.as_u64();
    // A number past 4,294,967,295 does not fit the form at all, so it ends in the no-variant
    // message, whereas 2 fits and is refused later by accept.
    if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

struct HistoryInput {
    std::optional<std::uint32_t> version;  // none for the bare array form
    std::vector<HistoryEntry> entries;
};

// The versioned form is tried first and a failure falls through to the bare form. That matters for
// an array of two: [1, []] is version 1 without entries, while two entry objects fail as a version
// and are then read as a bare list of two.
std::optional<HistoryInput> interpret(const json::Value& value) {
    // A versioned file: an object, or the two-element array form.
    const json::Value* version = nullptr;
    const json::Value* entries = nullptr;
    if (value.is_object()) {
        version = value.find("version");
        entries = value.find("entries");
    } else if (value.is_array() && value.as_array().size() == 2) {
        version = &value.as_array()[0];
        entries = &value.as_array()[1];
    }
    if (version != nullptr && entries != nullptr) {
        auto v = version_of(*version);
        auto list = v ? entries_from_value(*entries) : std::nullopt;
        if (list) return HistoryInput{v, std::move(*list)};
    }
    if (auto list = entries_from_value(value)) return HistoryInput{std::nullopt, std::move(*list)};
    return std::nullopt;
}

// Kinds of reader error are told apart by the start of their message, so the prefixes used below
// must match the JSON reader's wording.
bool starts_with(const json::Error& error, std::string_view prefix) {
    return error.message.starts_with(prefix);
}

// Byte offset of the character a reader error points at.
std::optional<std::size_t> error_offset(std::string_view text, const json::Error& error) {
    // Line and column count from 1; a missing or zero position cannot be turned into an offset.
    if (!error.line || !error.column || *error.line == 0 || *error.column == 0) return std::nullopt;
    std::size_t line_start = 0;
    for (std::size_t line = 1; line < *error.line; ++line) {
        const std::size_t eol = text.find('\n', line_start);
        if (eol == std::string_view::npos) return std::nullopt;
        line_start = eol + 1;
    }
    const std::size_t offset = line_start + *error.column - 1;
    if (offset >= text.size()) return std::nullopt;
    return offset;
}

json::ParseOptions strict() {
    json::ParseOptions options;
    options.reject_duplicate_keys = true;
    return options;
}

// The keys every written form of an entry starts with.
void write_entry_head(json::Writer& writer, const HistoryEntry& entry) {
    writer.field("id", entry.id);
    writer.field("createdAt", entry.created_at);
    writer.field("kind", entry.kind);
    writer.field("location", entry.location);
}

std::expected<std::vector<HistoryEntry>, std::string> accept(const HistoryInput& input) {
    // The bare array form has no version and is accepted as it is.
    if (input.version && *input.version != 1)
        return std::unexpected(std::string("Unsupported history version"));
    return input.entries;
}

}  // namespace

// Failures come back as text. The version is checked only after the whole text has parsed and
// fitted a form, so trailing characters after a version 2 file are reported instead of its
// version.
std::expected<std::vector<HistoryEntry>, std::string> parse_history_text(std::string_view text) {
    auto value = json::parse(text, strict());
    if (value) {
        auto input = interpret(*value);
        if (!input) return std::unexpected(std::string(kNoVariant));
        return accept(*input);
    }
    const json::Error& error = value.error();
    if (starts_with(error, "duplicate field")) {
        // A key given twice makes no form fit, unless the text is broken
        // further on: that is reported first.
        auto lenient = json::parse(text);
        if (!lenient && !starts_with(lenient.error(), "trailing characters"))
            return std::unexpected(lenient.error().to_string());
        return std::unexpected(std::string(kNoVariant));
    }
    if (starts_with(error, "trailing characters")) {
        // The value is interpreted before the rest of the text is looked at.
        if (auto offset = error_offset(text, error)) {
            // Only the text before the stray character is parsed. "5 x" gives the no-variant
            // message because 5 is no history, while "[] x" gives the trailing characters error
            // because [] is one.
            auto head = json::parse(text.substr(0, *offset), strict());
            if (!head || !interpret(*head)) return std::unexpected(std::string(kNoVariant));
        }
    }
    // Also reached by plain syntax errors, and by trailing characters whose position could not be
    // resolved.
    return std::unexpected(error.to_string());
}

std::expected<std::string, std::string> serialize_history(
    const std::vector<HistoryEntry>& entries) {
    json::Writer writer;
    writer.begin_object();
    // The same version number accept requires; changing one without the other makes written files
    // unreadable here.
    writer.field("version", 1);
    writer.key("entries").begin_array();
    for (const HistoryEntry& entry : entries) {
        writer.begin_object();
        write_entry_head(writer, entry);
        // Optional fields are left out when unset, which optional_text and optional_timeline read
        // back as none.
        if (entry.access_bookmark) writer.field("accessBookmark", *entry.access_bookmark);
        if (entry.editable) writer.field("editable", true);
        if (entry.recording_timeline) {
            writer.key("recordingTimeline");
            // One timeline that cannot be written fails the whole call, and the text built so far
            // is discarded.
            if (auto written = rt::write_timeline(writer, *entry.recording_timeline); !written)
                return std::unexpected(written.error());
        }
        writer.end_object();
    }
    writer.end_array();
    writer.end_object();
    return writer.take();
}

// Describes the entry for history_items_json. The access bookmark and the timeline are not listed,
// so they do not appear in that output, and "editable" is skipped when false.
const json::Record<HistoryEntry>& json_record(json::For<HistoryEntry>) {
    using E = HistoryEntry;
    // Built once, on the first call, and shared afterwards, so the returned reference stays valid.
    static const auto record =
        json::Record<E>("HistoryEntry")
            .field("id", &E::id)
            .field("createdAt", &E::created_at)
            .field("kind", &E::kind)
            .field("location", &E::location)
            .field("editable", &E::editable, {.has_default = true, .skip = json::skip_false});
    return record;
}

std::string history_items_json(const std::vector<HistoryEntry>& items) {
    return json::to_text(items);
}

}  // namespace quillex::settings
