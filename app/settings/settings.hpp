// The settings record: every user preference of the desktop app, as
// settings.json, the front end and the command-line tools carry it.
//
// Reading is mostly forgiving: most keys have a default and several repair or
// drop bad content; eleven keys are required. The built-in defaults of a new
// installation (default_settings) differ from the defaults of absent keys in
// `onboarded` and `imageDestination`.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/encoding/recording_options.hpp"
#include "app/image_editor/background_presets.hpp"
#include "app/settings/history_editable.hpp"
#include "app/upload_profiles/upload_destination.hpp"
#include "shared/json/json.hpp"
#include "shared/json/written_record.hpp"
#include "shared/pdf/pdf_options.hpp"

namespace quillex::settings {

template <class T>
using Result = std::expected<T, std::string>;

struct SavedSize {
    std::string name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const SavedSize&, const SavedSize&) = default;
};

enum class Appearance { dark, light, system };
enum class ColourFormat { rgb, hsl, oklch, hex };
enum class QuickAccessShow { always, never, automatic };
enum class QuickAccessCorner { top_left, top_right, bottom_left, bottom_right };
enum class EditorEscapeAction { copy, save, discard };
enum class EditorDockMode { fixed, follow_selection };
using upload_profiles::ImageDestination;

struct AutoScrollLimits {
    std::uint32_t max_seconds = 120;
    std::uint32_t max_height = 100000;
    friend bool operator==(const AutoScrollLimits&, const AutoScrollLimits&) = default;
};

struct PageWatchLimits {
    std::uint32_t max_pages = 500;
    friend bool operator==(const PageWatchLimits&, const PageWatchLimits&) = default;
};

// Keep a count of entries (100, 500, 1000, 5000), keep days (30, 90, 365),
// or keep all. Written "count:N", "days:N" or "all".
struct HistoryRetention {
    enum class Kind { count, days, all };
    Kind kind = Kind::count;
    std::uint64_t value = 1000;
    friend bool operator==(const HistoryRetention&, const HistoryRetention&) = default;
};

// Action id -> its shortcut texts, in the user's order.
using ShortcutMap = std::map<std::string, std::vector<std::string>, std::less<>>;
// Editor command -> its key.
using EditorShortcutMap = std::map<std::string, std::string, std::less<>>;

// Same actions, in any order, each with the same shortcut texts in the same
// order; a change re-registers the global shortcuts.
inline bool shortcut_map_equal(const ShortcutMap& a, const ShortcutMap& b) { return a == b; }

struct Settings {
    bool auto_copy_link = true;
    bool close_after_upload = true;
    bool notifications = true;
    bool onboarded = false;
    bool capture_sound = false;
    bool confirm_background_captures = false;
    bool remember_region = false;
    std::vector<SavedSize> saved_sizes;
    std::uint8_t capture_delay = 0;  // 0, 3, 5 or 10 seconds
    std::uint8_t recording_countdown = 0;
    bool accept_launcher_links = false;
    bool allow_agent_capture = false;
    std::string ai_provider = "mcp";
    std::string ai_model;
    std::string ai_quillex_endpoint;
    std::string ai_custom_endpoint;
    std::string ai_default_prompt;
    bool browser_integration = true;
    pdf::DocumentSettings document;
    AutoScrollLimits auto_scroll;
    PageWatchLimits page_watch;
    bool ocr_join_paragraphs = false;
    bool show_cursor = false;
    bool show_loupe = true;
    bool show_crosshair = false;
    bool snap_selection_edges = true;
    EditorEscapeAction editor_escape_action = EditorEscapeAction::discard;
    bool editor_double_click_copy = false;
    EditorDockMode editor_dock_mode = EditorDockMode::follow_selection;
    EditorShortcutMap editor_shortcuts;
    ColourFormat colour_format = ColourFormat::hex;
    bool include_pins_in_captures = false;
    QuickAccessShow quick_access_show = QuickAccessShow::automatic;
    QuickAccessCorner quick_access_corner = QuickAccessCorner::bottom_right;
    std::uint16_t quick_access_timeout = 15;
    image_editor::BackgroundPresets background_presets;
    std::string language = "system";
    Appearance appearance = Appearance::system;
    std::string format = "png";
    std::uint8_t jpeg_quality = 90;
    std::string image_name_template;
    std::string recording_name_template;
    std::string save_directory;
    std::string save_directory_bookmark;
    ImageDestination image_destination = ImageDestination::folder;
    std::string recording_directory;
    std::string recording_directory_bookmark;
    ImageDestination recording_destination = ImageDestination::folder;
    encoding::Profiles recording_profiles;
    bool record_pointer_data = true;
    HistoryRetention history_retention;
    bool remember_source_app = false;
    bool index_capture_text = false;
    bool launch_at_startup = false;
    EditableCaptureSettings editable;
    upload_profiles::UploadSettings upload;
    ShortcutMap shortcuts;
};

// The 17 shortcut action ids, in the order of the default map.
const std::vector<std::string_view>& shortcut_action_ids();

// The built-in settings of a new installation.
Settings default_settings();
// 1280 × 800, 1920 × 1080 and 1080 × 1080.
std::vector<SavedSize> default_saved_sizes();
// The lenient readers of `autoScroll` and `pageWatch` (nullptr: key absent).
AutoScrollLimits auto_scroll_limits(const json::Value* value);
PageWatchLimits page_watch_max_pages(const json::Value* value);
// "all", "count:N" (100, 500, 1000, 5000) or "days:N" (30, 90, 365); a
// leading "+" and leading zeros are accepted.
std::optional<HistoryRetention> parse_history_retention(std::string_view text);
std::string history_retention_text(const HistoryRetention& retention);

// Reads a JSON object; any other value fails expecting "struct Settings".
Result<Settings> settings_from_value(const json::Value& value);

// The written forms, keys in file order. The editable-capture and upload
// keys are merged into the record's own; read through settings_from_value.
const json::Enumeration<Appearance>& json_enum(json::For<Appearance>);
const json::Enumeration<ColourFormat>& json_enum(json::For<ColourFormat>);
const json::Enumeration<QuickAccessShow>& json_enum(json::For<QuickAccessShow>);
const json::Enumeration<QuickAccessCorner>& json_enum(json::For<QuickAccessCorner>);
const json::Enumeration<EditorEscapeAction>& json_enum(json::For<EditorEscapeAction>);
const json::Enumeration<EditorDockMode>& json_enum(json::For<EditorDockMode>);
const json::Record<SavedSize>& json_record(json::For<SavedSize>);
const json::Record<AutoScrollLimits>& json_record(json::For<AutoScrollLimits>);
const json::Record<PageWatchLimits>& json_record(json::For<PageWatchLimits>);
const json::WrittenRecord<Settings>& json_record(json::For<Settings>);

// The front-end form: compact, keys in file order.
std::string serialize_settings(const Settings& settings);
// The settings.json form: indented, keys in file order.
std::string settings_file_text(const Settings& settings);
// The value form, whose objects keep their keys sorted.
Result<json::Value> settings_to_value(const Settings& settings);

// Keys that command-line requests may not change.
bool settings_key_cli_protected(std::string_view key);

// The editable-capture limits as every load and save apply them.
void clamp_editable_capture_limits(Settings& settings);

}  // namespace quillex::settings
