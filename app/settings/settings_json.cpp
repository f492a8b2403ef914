// The written forms of the settings record: settings.json (indented), the
// front-end form (compact) and the value form of the command-line tools.
#include <array>
#include <utility>

#include "app/settings/settings.hpp"
#include "app/settings/settings_detail.hpp"

namespace quillex::settings {
namespace {

using namespace detail;

template <class E, std::size_t N, std::size_t... I>
json::Enumeration<E> paired(std::string_view name, const std::array<std::string_view, N>& names,
                            const std::array<E, N>& values, std::index_sequence<I...>) {
    return json::Enumeration<E>(name, {{names[I], values[I]}...});
}

// An enumeration whose names come in the order of its values: the reader's
// name table paired with the values it stands for.
template <class E, std::size_t N>
json::Enumeration<E> named(std::string_view name, const std::array<std::string_view, N>& names,
                           const std::array<E, N>& values) {
    return paired(name, names, values, std::make_index_sequence<N>{});
}

}  // namespace

const json::Enumeration<Appearance>& json_enum(json::For<Appearance>) {
    using A = Appearance;
    static const auto names =
        named("Appearance", kAppearances, std::array{A::dark, A::light, A::system});
    return names;
}

const json::Enumeration<ColourFormat>& json_enum(json::For<ColourFormat>) {
    using C = ColourFormat;
    static const auto names =
        named("ColourFormat", kColourFormats, std::array{C::rgb, C::hsl, C::oklch, C::hex});
    return names;
}

const json::Enumeration<QuickAccessShow>& json_enum(json::For<QuickAccessShow>) {
    using Q = QuickAccessShow;
    static const auto names =
        named("QuickAccessShow", kQuickAccessShows, std::array{Q::always, Q::never, Q::automatic});
    return names;
}

const json::Enumeration<QuickAccessCorner>& json_enum(json::For<QuickAccessCorner>) {
    using Q = QuickAccessCorner;
    static const auto names =
        named("QuickAccessCorner", kCorners,
              std::array{Q::top_left, Q::top_right, Q::bottom_left, Q::bottom_right});
    return names;
}

const json::Enumeration<EditorEscapeAction>& json_enum(json::For<EditorEscapeAction>) {
    using E = EditorEscapeAction;
    static const auto names =
        named("EditorEscapeAction", kEscapeActions, std::array{E::copy, E::save, E::discard});
    return names;
}

const json::Enumeration<EditorDockMode>& json_enum(json::For<EditorDockMode>) {
    using E = EditorDockMode;
    static const auto names =
        named("EditorDockMode", kDockModes, std::array{E::fixed, E::follow_selection});
    return names;
}

const json::Record<SavedSize>& json_record(json::For<SavedSize>) {
    static const auto record = json::Record<SavedSize>("SavedSize")
                                   .field("name", &SavedSize::name)
                                   .field("width", &SavedSize::width)
                                   .field("height", &SavedSize::height);
    return record;
}

const json::Record<AutoScrollLimits>& json_record(json::For<AutoScrollLimits>) {
    static const auto record = json::Record<AutoScrollLimits>("AutoScrollLimits")
                                   .field("maxSeconds", &AutoScrollLimits::max_seconds)
                                   .field("maxHeight", &AutoScrollLimits::max_height);
    return record;
}

const json::Record<PageWatchLimits>& json_record(json::For<PageWatchLimits>) {
    static const auto record = json::Record<PageWatchLimits>("PageWatchLimits")
                                   .field("maxPages", &PageWatchLimits::max_pages);
    return record;
}

const json::WrittenRecord<Settings>& json_record(json::For<Settings>) {
    using S = Settings;
    static const auto record =
        json::WrittenRecord<S>("Settings", settings_from_value)
            .field("autoCopyLink", &S::auto_copy_link)
            .field("closeAfterUpload", &S::close_after_upload)
            .field("notifications", &S::notifications)
            .field("onboarded", &S::onboarded)
            .field("captureSound", &S::capture_sound)
            .field("confirmBackgroundCaptures", &S::confirm_background_captures)
            .field("rememberRegion", &S::remember_region)
            .field("savedSizes", &S::saved_sizes)
            .field("captureDelay", &S::capture_delay)
            .field("recordingCountdown", &S::recording_countdown)
            .field("acceptLauncherLinks", &S::accept_launcher_links)
            .field("allowAgentCapture", &S::allow_agent_capture)
            .field("aiProvider", &S::ai_provider)
            .field("aiModel", &S::ai_model)
            .field("aiQuillexEndpoint", &S::ai_quillex_endpoint)
            .field("aiCustomEndpoint", &S::ai_custom_endpoint)
            .field("aiDefaultPrompt", &S::ai_default_prompt)
            .field("browserIntegration", &S::browser_integration)
            .field("document", &S::document)
            .field("autoScroll", &S::auto_scroll)
            .field("pageWatch", &S::page_watch)
            .field("ocrJoinParagraphs", &S::ocr_join_paragraphs)
            .field("showCursor", &S::show_cursor)
            .field("showLoupe", &S::show_loupe)
            .field("showCrosshair", &S::show_crosshair)
            .field("snapSelectionEdges", &S::snap_selection_edges)
            .field("editorEscapeAction", &S::editor_escape_action)
            .field("editorDoubleClickCopy", &S::editor_double_click_copy)
            .field("editorDockMode", &S::editor_dock_mode)
            .field("editorShortcuts", &S::editor_shortcuts)
            .field("colourFormat", &S::colour_format)
            .field("includePinsInCaptures", &S::include_pins_in_captures)
            .field("quickAccessShow", &S::quick_access_show)
            .field("quickAccessCorner", &S::quick_access_corner)
            .field("quickAccessTimeout", &S::quick_access_timeout)
            .field("backgroundPresets", &S::background_presets)
            .field("language", &S::language)
            .field("appearance", &S::appearance)
            .field("format", &S::format)
            .field("jpegQuality", &S::jpeg_quality)
            .field("imageNameTemplate", &S::image_name_template)
            .field("recordingNameTemplate", &S::recording_name_template)
            .field("saveDirectory", &S::save_directory)
            .field("saveDirectoryBookmark", &S::save_directory_bookmark)
            .field("imageDestination", &S::image_destination)
            .field("recordingDirectory", &S::recording_directory)
            .field("recordingDirectoryBookmark", &S::recording_directory_bookmark)
            .field("recordingDestination", &S::recording_destination)
            .field("recordingProfiles", &S::recording_profiles)
            .field("recordPointerData", &S::record_pointer_data)
            .field_as("historyRetention", &S::history_retention, history_retention_text)
            .field("rememberSourceApp", &S::remember_source_app)
            .field("indexCaptureText", &S::index_capture_text)
            .field("launchAtStartup", &S::launch_at_startup)
            .reach<bool>("keepEditableCaptures",
                         [](const S& s) { return &s.editable.keep_editable_captures; })
            .reach<bool>("keepEditableClipboard",
                         [](const S& s) { return &s.editable.keep_editable_clipboard; })
            .reach<std::uint32_t>("editableCaptureDays",
                                  [](const S& s) { return &s.editable.editable_capture_days; })
            .reach<std::uint32_t>("editableCaptureMib",
                                  [](const S& s) { return &s.editable.editable_capture_mib; })
            .field_as("uploadDestinations", &S::upload, upload_profiles::upload_destination_forms)
            .reach<std::optional<std::string>>(
                "defaultUploadDestination",
                [](const S& s) { return &s.upload.default_destination; })
            .field("shortcuts", &S::shortcuts);
    return record;
}

std::string serialize_settings(const Settings& settings) { return json::to_text(settings); }

std::string settings_file_text(const Settings& settings) {
    return json::to_text(settings, json::Style::indented);
}

Result<json::Value> settings_to_value(const Settings& settings) { return json::to_value(settings); }

bool settings_key_cli_protected(std::string_view key) {
    static constexpr std::array<std::string_view, 12> kProtected = {"onboarded",
                                                                    "allowAgentCapture",
                                                                    "acceptLauncherLinks",
                                                                    "aiQuillexEndpoint",
                                                                    "aiCustomEndpoint",
                                                                    "historyRetention",
                                                                    "backgroundPresets",
                                                                    "recordingProfiles",
                                                                    "uploadDestinations",
                                                                    "defaultUploadDestination",
                                                                    "saveDirectoryBookmark",
                                                                    "recordingDirectoryBookmark"};
    for (std::string_view k : kProtected)
        if (k.size() == key.size() && k == key) return true;
    return false;
}

}  // namespace quillex::settings
