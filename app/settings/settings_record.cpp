// The settings record's defaults and its reader.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <charconv>
#include <cmath>
#include <functional>
#include <span>

#include "app/settings/settings.hpp"
#include "app/settings/settings_detail.hpp"
#include "shared/json/value_readers.hpp"
#include "shared/text/text.hpp"

namespace quillex::settings {
namespace values = json::values;
namespace {

using namespace detail;

using json::Value;

// One of the record's own keys: how its value is read, and whether the read
// fails without it.
struct KeyRule {
    // This is a view, so the text must outlive the table; the rules here pass string literals.
    std::string_view key;
    bool required;
    // Stores the value in the record on success and returns the error otherwise. It runs only when
    // the key is present, so an absent key keeps whatever the record held beforehand.
    std::function<Result<void>(Settings&, const Value&)> read;
};

// Builds a rule from a reader and the member it fills. The other rule builders go through here, so
// their storing and error handling are the same.
template <class T, class Read>
KeyRule rule(std::string_view key, T Settings::*member, Read read, bool required = false) {
    // The member is assigned only after the read succeeds, so a failed read leaves it untouched.
    // Both captures are copies, because the closure lives on in the static table long after this
    // call returns.
    return {key, required, [member, read](Settings& s, const Value& v) -> Result<void> {
                auto r = read(v);
                if (!r) return std::unexpected(r.error());
                s.*member = std::move(*r);
                return {};
            }};
}

KeyRule flag(std::string_view key, bool Settings::*member, bool required = false) {
    return rule(key, member, values::read_flag, required);
}

KeyRule text(std::string_view key, std::string Settings::*member, bool required = false) {
    return rule(key, member, values::read_text, required);
}

// Pairs a text key with an enum member. The fallback is handed to the enum reader along with the
// list of accepted names.
template <class E, std::size_t N>
KeyRule enumeration(std::string_view key, E Settings::*member,
                    const std::array<std::string_view, N>& names, E fallback) {
    // The names array is captured by reference, not copied. It must therefore have static
    // lifetime, since the rule that holds this closure lives until the program ends; a temporary
    // array would leave it dangling.
    return rule(key, member, [&names, fallback](const Value& v) {
        return values::read_enum<E>(v, names, fallback);
    });
}

// Never fails: a value that the rule does not accept gives the default.
template <class T, class Read>
KeyRule lenient(std::string_view key, T Settings::*member, Read read) {
    // Wrapping the plain result in a Result lets these readers fit the same rule shape. The error
    // branch is never taken, so a malformed value under such a key cannot stop the whole record
    // from loading.
    return rule(key, member, [read](const Value& v) -> Result<T> { return read(v); });
}

// Accepts 3, 5 or 10 only when the JSON value has the unsigned integer kind. Anything else gives
// 0: 4, a negative number, or the string "5".
std::uint8_t countdown_seconds(const Value& v) {
    const auto n = v.kind() == json::Kind::unsigned_integer ? v.as_u64() : std::nullopt;
    return n && (*n == 3 || *n == 5 || *n == 10) ? static_cast<std::uint8_t>(*n) : 0;
}

// Reads one size from either of two shapes: an object with name, width and height, or a
// three-element array in that order. A fault in any part gives nullopt instead of an error, so the
// caller can drop just this entry.
std::optional<SavedSize> saved_size(const Value& v) {
    const Value* name = nullptr;
    const Value* width = nullptr;
    const Value* height = nullptr;
    if (v.is_object()) {
        name = v.find("name");
        width = v.find("width");
        height = v.find("height");
    } else if (v.is_array() && v.as_array().size() == 3) {
        name = &v.as_array()[0];
        width = &v.as_array()[1];
        height = &v.as_array()[2];
    }
    // One check covers both shapes: the pointers stay null for a missing object key, for an array
    // of another length and for other kinds of value.
    if (!name || !width || !height || !name->is_string()) return std::nullopt;
    const auto w = values::read_u32(*width);
    const auto h = values::read_u32(*height);
    // Both sides must lie in 1 to 32768 inclusive. Out-of-range sizes are refused, not clamped, so
    // a width of 0 or 32769 drops the entry.
    if (!w || !h || *w < 1 || *w > 32768 || *h < 1 || *h > 32768) return std::nullopt;
    const std::string_view trimmed = quillex::text::trim_white_space(name->as_string());
    // The length is counted in Unicode scalars after trimming, not in bytes. A name of 40 accented
    // letters passes although it takes more than 40 bytes in UTF-8, and a name of white space
    // alone is refused.
    if (trimmed.empty() || quillex::text::scalar_count(trimmed) > 40) return std::nullopt;
    return SavedSize{std::string(trimmed), *w, *h};
}

// A value that is not an array gives the default sizes, while an empty array, or one whose entries
// are all refused, gives an empty list. A user who removed every size therefore does not get the
// defaults back.
std::vector<SavedSize> saved_sizes(const Value& v) {
    if (!v.is_array()) return default_saved_sizes();
    std::vector<SavedSize> sizes;
    for (const Value& element : v.as_array()) {
        // The cap counts accepted sizes, not elements visited. With two bad entries followed by
        // nine good ones, the first eight good ones are kept.
        if (sizes.size() == 8) break;
        if (auto size = saved_size(element)) sizes.push_back(std::move(*size));
    }
    return sizes;
}

// A finite number under `key`, rounded half away from zero and clamped.
std::uint32_t limit(const Value& object, std::string_view key, double lo, double hi,
                    std::uint32_t fallback) {
    const Value* v = object.find(key);
    // NaN and infinity must be turned away here, because converting NaN to an integer below would
    // be undefined.
    if (!v || !v->is_number() || !std::isfinite(v->as_double())) return fallback;
    // Clamping comes before the cast so that the double fits the target type. With bounds 10 and
    // 600, 120.5 gives 121, -3 gives 10 and 1e12 gives 600.
    return static_cast<std::uint32_t>(std::clamp(std::round(v->as_double()), lo, hi));
}

// Keeps the string bindings and skips the others one by one, so a single bad entry does not cost
// the rest of the map. Keys are not checked against a list of known actions.
EditorShortcutMap editor_shortcuts(const Value& v) {
    EditorShortcutMap map;
    if (!v.is_object()) return map;
    for (const auto& [key, binding] : v.as_object())
        if (binding.is_string()) map.emplace(key, binding.as_string());
    return map;
}

// Text that the parser refuses and values that are not strings both end in a default-constructed
// retention, so this key cannot fail the read.
HistoryRetention history_retention(const Value& v) {
    if (v.is_string())
        if (auto rule = parse_history_retention(v.as_string())) return *rule;
    return HistoryRetention{};
}

// Unlike the editor's map, this one is strict: one list that is not an array, or one binding that
// is not text, fails the whole settings read. Action names are taken as they come, without a
// lookup in shortcut_action_ids, and actions absent from the object are not added.
Result<ShortcutMap> shortcuts(const Value& v) {
    if (!v.is_object()) return std::unexpected(json::invalid_type(v, "a map"));
    ShortcutMap map;
    for (const auto& [action, list] : v.as_object()) {
        if (!list.is_array()) return std::unexpected(json::invalid_type(list, "a sequence"));
        std::vector<std::string> bindings;
        for (const Value& binding : list.as_array()) {
            auto t = values::read_text(binding);
            if (!t) return std::unexpected(t.error());
            bindings.push_back(std::move(*t));
        }
        map.emplace(action, std::move(bindings));
    }
    return map;
}

// The 55 own keys in declaration order.
const std::vector<KeyRule>& key_rules() {
    // Built once on first use and never changed afterwards. find_rule hands out pointers into this
    // vector and settings_from_value turns them into indexes, so the elements must not move.
    static const std::vector<KeyRule> rules = [] {
        const auto u8 = [](const Value& v) { return values::read_unsigned<std::uint8_t>(v, "u8"); };
        const auto u16 = [](const Value& v) {
            return values::read_unsigned<std::uint16_t>(v, "u16");
        };
        return std::vector<KeyRule>{
            flag("autoCopyLink", &Settings::auto_copy_link, true),
            flag("closeAfterUpload", &Settings::close_after_upload, true),
            flag("notifications", &Settings::notifications, true),
            flag("onboarded", &Settings::onboarded),
            flag("captureSound", &Settings::capture_sound),
            flag("confirmBackgroundCaptures", &Settings::confirm_background_captures),
            flag("rememberRegion", &Settings::remember_region, true),
            lenient("savedSizes", &Settings::saved_sizes, saved_sizes),
            lenient("captureDelay", &Settings::capture_delay, countdown_seconds),
            lenient("recordingCountdown", &Settings::recording_countdown, countdown_seconds),
            flag("acceptLauncherLinks", &Settings::accept_launcher_links),
            flag("allowAgentCapture", &Settings::allow_agent_capture),
            text("aiProvider", &Settings::ai_provider),
            text("aiModel", &Settings::ai_model),
            text("aiQuillexEndpoint", &Settings::ai_quillex_endpoint),
            text("aiCustomEndpoint", &Settings::ai_custom_endpoint),
            text("aiDefaultPrompt", &Settings::ai_default_prompt),
            flag("browserIntegration", &Settings::browser_integration),
            lenient("document", &Settings::document,
                    [](const Value& v) { return pdf::document_settings_from_value(&v); }),
            lenient("autoScroll", &Settings::auto_scroll,
                    [](const Value& v) { return auto_scroll_limits(&v); }),
            lenient("pageWatch", &Settings::page_watch,
                    [](const Value& v) { return page_watch_max_pages(&v); }),
            flag("ocrJoinParagraphs", &Settings::ocr_join_paragraphs),
            flag("showCursor", &Settings::show_cursor, true),
            flag("showLoupe", &Settings::show_loupe),
            flag("showCrosshair", &Settings::show_crosshair),
            flag("snapSelectionEdges", &Settings::snap_selection_edges),
            enumeration("editorEscapeAction", &Settings::editor_escape_action, kEscapeActions,
                        EditorEscapeAction::discard),
            flag("editorDoubleClickCopy", &Settings::editor_double_click_copy),
            enumeration("editorDockMode", &Settings::editor_dock_mode, kDockModes,
                        EditorDockMode::follow_selection),
            lenient("editorShortcuts", &Settings::editor_shortcuts, editor_shortcuts),
            enumeration("colourFormat", &Settings::colour_format, kColourFormats,
                        ColourFormat::hex),
            flag("includePinsInCaptures", &Settings::include_pins_in_captures),
            enumeration("quickAccessShow", &Settings::quick_access_show, kQuickAccessShows,
                        QuickAccessShow::automatic),
            enumeration("quickAccessCorner", &Settings::quick_access_corner, kCorners,
                        QuickAccessCorner::bottom_right),
            rule("quickAccessTimeout", &Settings::quick_access_timeout, u16),
            lenient("backgroundPresets", &Settings::background_presets,
                    [](const Value& v) {
                        return image_editor::background_presets_from_settings_value(&v);
                    }),
            text("language", &Settings::language, true),
            enumeration("appearance", &Settings::appearance, kAppearances, Appearance::system),
            text("format", &Settings::format, true),
            rule("jpegQuality", &Settings::jpeg_quality, u8, true),
            text("imageNameTemplate", &Settings::image_name_template),
            text("recordingNameTemplate", &Settings::recording_name_template),
            text("saveDirectory", &Settings::save_directory, true),
            text("saveDirectoryBookmark", &Settings::save_directory_bookmark),
            rule("imageDestination", &Settings::image_destination,
                 upload_profiles::image_destination_from_value),
            text("recordingDirectory", &Settings::recording_directory),
            text("recordingDirectoryBookmark", &Settings::recording_directory_bookmark),
            rule("recordingDestination", &Settings::recording_destination,
                 upload_profiles::image_destination_from_value),
            rule("recordingProfiles", &Settings::recording_profiles, encoding::profiles_from_value),
            flag("recordPointerData", &Settings::record_pointer_data),
            lenient("historyRetention", &Settings::history_retention, history_retention),
            flag("rememberSourceApp", &Settings::remember_source_app),
            flag("indexCaptureText", &Settings::index_capture_text),
            flag("launchAtStartup", &Settings::launch_at_startup, true),
            rule("shortcuts", &Settings::shortcuts, shortcuts, true),
        };
    }();
    return rules;
}

// A linear search that returns a pointer into the static table, or null for a key without a rule.
// Null also covers keys that are read separately, such as "uploadDestinations" and
// "keepEditableCaptures".
const KeyRule* find_rule(std::string_view key) {
    for (const KeyRule& r : key_rules())
        if (r.key == key) return &r;
    return nullptr;
}

// These four keys sit at the top level of the same object as the others but fill a nested struct,
// which a rule's member pointer into Settings cannot reach.
Result<void> read_editable(const Value& object, EditableCaptureSettings& editable) {
    std::string error;
    values::read_present(object, "keepEditableCaptures", editable.keep_editable_captures,
                         values::read_flag, error);
    values::read_present(object, "keepEditableClipboard", editable.keep_editable_clipboard,
                         values::read_flag, error);
    values::read_present(object, "editableCaptureDays", editable.editable_capture_days,
                         values::read_u32, error);
    values::read_present(object, "editableCaptureMib", editable.editable_capture_mib,
                         values::read_u32, error);
    // The four reads share one error string, so a single test at the end decides the result; an
    // empty string means success.
    if (!error.empty()) return std::unexpected(error);
    return {};
}

}  // namespace

// The list gives default_settings its set of actions. An id added here gains an empty binding list
// there without further changes.
const std::vector<std::string_view>& shortcut_action_ids() {
    static const std::vector<std::string_view> ids = {"region",
                                                      "repeatArea",
                                                      "delayedAreaCapture",
                                                      "captureText",
                                                      "captureScrolling",
                                                      "captureDocument",
                                                      "capturePin",
                                                      "pickColour",
                                                      "fullscreenSave",
                                                      "fullscreenUpload",
                                                      "activeWindow",
                                                      "recordingToggle",
                                                      "recordingStop",
                                                      "recordingPause",
                                                      "recordingMark",
                                                      "annotateClipboard",
                                                      "restoreLastCapture"};
    return ids;
}

// The name is made from the dimensions, so 1280 and 800 give "1280 × 800". Both new records and
// records without a usable "savedSizes" value start from this list.
std::vector<SavedSize> default_saved_sizes() {
    std::vector<SavedSize> sizes;
    for (auto [w, h] : {std::pair{1280u, 800u}, {1920u, 1080u}, {1080u, 1080u}})
        sizes.push_back({fmt::format("{} \u00d7 {}", w, h), w, h});
    return sizes;
}

Settings default_settings() {
    Settings s;
    s.saved_sizes = default_saved_sizes();
    // Gives each action an entry, even those without a key. It must run before the two assignments
    // below, since it would otherwise empty their lists again.
    for (std::string_view action : shortcut_action_ids()) s.shortcuts[std::string(action)] = {};
    s.shortcuts["region"] = {"PrintScreen", "CommandOrControl+Shift+S"};
    s.shortcuts["fullscreenSave"] = {"Shift+PrintScreen"};
    return s;
}

// A null pointer or a value that is not an object gives the struct's own defaults. Within an
// object each limit falls back separately: {"maxSeconds": 5} gives 10 seconds, raised to the lower
// bound, and a height of 100000.
AutoScrollLimits auto_scroll_limits(const Value* value) {
    if (!value || !value->is_object()) return {};
    return {limit(*value, "maxSeconds", 10, 600, 120),
            limit(*value, "maxHeight", 2000, 1000000, 100000)};
}

// Follows the same pattern with one number: "maxPages" is held to 1 to 2000, and 500 stands in
// when it is missing or not a finite number.
PageWatchLimits page_watch_max_pages(const Value* value) {
    if (!value || !value->is_object()) return {};
    return {limit(*value, "maxPages", 1, 2000, 500)};
}

// Accepts "all", "count:N" or "days:N", where N must be one of the listed values for that prefix.
// For example, "count:500" loses its six-character prefix, parses to 500 and is found in kCounts,
// while "count:30" is refused because 30 is listed only for days.
std::optional<HistoryRetention> parse_history_retention(std::string_view text) {
    if (text == "all") return HistoryRetention{HistoryRetention::Kind::all, 0};
    static constexpr std::array<std::uint64_t, 4> kCounts = {100, 500, 1000, 5000};
    static constexpr std::array<std::uint64_t, 3> kDays = {30, 90, 365};
    HistoryRetention rule;
    std::span<const std::uint64_t> allowed;
    if (text.starts_with("count:")) {
        rule.kind = HistoryRetention::Kind::count;
        allowed = kCounts;
        text.remove_prefix(6);
    } else if (text.starts_with("days:")) {
        rule.kind = HistoryRetention::Kind::days;
        allowed = kDays;
        text.remove_prefix(5);
    } else {
        return std::nullopt;
    }
    // std::from_chars does not accept a plus sign, so one is removed by hand: "days:+30" reads as
    // 30. With a second plus, the digit check below refuses the text.
    if (text.starts_with('+')) text.remove_prefix(1);
    // The emptiness test must come first, because front() on an empty view is undefined. It
    // catches "count:" and "days:+".
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), rule.value);
    // Rejects numbers too large for the type, and trailing characters: "30x" stops at the x,
    // before the end of the text.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (std::find(allowed.begin(), allowed.end(), rule.value) == allowed.end()) return std::nullopt;
    return rule;
}

// Writes the form that parse_history_retention reads, without a plus sign or leading zeros, so
// "count:+500" comes back as "count:500". The number is written unchecked, and is ignored for the
// "all" kind.
std::string history_retention_text(const HistoryRetention& retention) {
    switch (retention.kind) {
        case HistoryRetention::Kind::count:
            return fmt::format("count:{}", retention.value);
        case HistoryRetention::Kind::days:
            return fmt::format("days:{}", retention.value);
        case HistoryRetention::Kind::all:
            break;
    }
    return "all";
}

// Reads in stages and stops at the first error: present keys, then missing required keys, then the
// editable group, then the upload settings. The result is built in a local record, so a failure
// never hands the caller a half-filled one.
Result<Settings> settings_from_value(const Value& value) {
    if (!value.is_object()) return std::unexpected(json::invalid_type(value, "struct Settings"));
    const std::vector<KeyRule>& rules = key_rules();
    // The values set next must be in place before the loop, which overwrites them when their keys
    // are present. Set afterwards, they would replace what was read.
    Settings s;
    // Absent keys read differently from a new installation's built-in values.
    s.onboarded = true;
    s.image_destination = ImageDestination::ask;
    s.saved_sizes = default_saved_sizes();
    // One bit per rule, at the rule's index in the table. The table must stay within 64 rules, as
    // set() throws std::out_of_range beyond that.
    std::bitset<64> seen;
    // Parsed objects iterate in ascending byte order of their keys.
    for (const auto& [key, v] : value.as_object()) {
        const KeyRule* r = find_rule(key);
        // Keys without a rule are ignored, not treated as errors.
        if (!r) continue;
        // Subtracting the start of the table turns the rule pointer into its index, the same index
        // the required check uses below.
        seen.set(static_cast<std::size_t>(r - rules.data()));
        if (auto ok = r->read(s, v); !ok) return std::unexpected(ok.error());
    }
    // Runs only after the present values have been read, so a malformed value is reported ahead of
    // a missing key. If several required keys are missing, the one declared first in the table is
    // named.
    for (std::size_t i = 0; i < rules.size(); ++i)
        if (rules[i].required && !seen.test(i))
            return std::unexpected(json::missing_field(rules[i].key));
    if (auto ok = read_editable(value, s.editable); !ok) return std::unexpected(ok.error());
    // The two upload keys are read together by one call, so neither has a rule in the table.
    auto upload = upload_profiles::upload_settings_deserialize(
        value.find("uploadDestinations"), value.find("defaultUploadDestination"));
    if (!upload) return std::unexpected(upload.error());
    s.upload = std::move(*upload);
    return s;
}

// Forces days into 1 to 365 and the MiB limit into 1 to 4096, so 0 becomes 1 and 5000 MiB becomes
// 4096. settings_from_value does not call this, so code that relies on these ranges must call it
// after reading.
void clamp_editable_capture_limits(Settings& settings) {
    settings.editable.editable_capture_days =
        std::clamp<std::uint32_t>(settings.editable.editable_capture_days, 1, 365);
    settings.editable.editable_capture_mib =
        std::clamp<std::uint32_t>(settings.editable.editable_capture_mib, 1, 4096);
}

}  // namespace quillex::settings
