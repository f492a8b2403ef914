// The written forms of the settings record: settings.json (indented), the
// front-end form (compact) and the value form of the command-line tools.
#include <array>

#include "app/settings/settings.hpp"
#include "app/settings/settings_detail.hpp"
#include "shared/json/value_readers.hpp"

namespace quillex::settings {
namespace values = json::values;
namespace {

using namespace detail;

void write_settings(json::Writer& out, const Settings& s) {
    using upload_profiles::image_destination_name;
    out.begin_object();
    out.field("autoCopyLink", s.auto_copy_link).field("closeAfterUpload", s.close_after_upload);
    out.field("notifications", s.notifications).field("onboarded", s.onboarded);
    out.field("captureSound", s.capture_sound)
        .field("confirmBackgroundCaptures", s.confirm_background_captures);
    out.field("rememberRegion", s.remember_region);
    out.key("savedSizes").begin_array();
    for (const SavedSize& size : s.saved_sizes)
        out.begin_object()
            .field("name", size.name)
            .field("width", size.width)
            .field("height", size.height)
            .end_object();
    out.end_array();
    out.field("captureDelay", unsigned{s.capture_delay})
        .field("recordingCountdown", unsigned{s.recording_countdown});
    out.field("acceptLauncherLinks", s.accept_launcher_links)
        .field("allowAgentCapture", s.allow_agent_capture);
    out.field("aiProvider", s.ai_provider).field("aiModel", s.ai_model);
    out.field("aiQuillexEndpoint", s.ai_quillex_endpoint)
        .field("aiCustomEndpoint", s.ai_custom_endpoint);
    out.field("aiDefaultPrompt", s.ai_default_prompt)
        .field("browserIntegration", s.browser_integration);
    out.key("document");
    pdf::write_document_settings(out, s.document);
    out.key("autoScroll").begin_object();
    out.field("maxSeconds", s.auto_scroll.max_seconds)
        .field("maxHeight", s.auto_scroll.max_height)
        .end_object();
    out.key("pageWatch").begin_object().field("maxPages", s.page_watch.max_pages).end_object();
    out.field("ocrJoinParagraphs", s.ocr_join_paragraphs).field("showCursor", s.show_cursor);
    out.field("showLoupe", s.show_loupe).field("showCrosshair", s.show_crosshair);
    out.field("snapSelectionEdges", s.snap_selection_edges);
    out.field("editorEscapeAction", values::enum_name(s.editor_escape_action, kEscapeActions));
    out.field("editorDoubleClickCopy", s.editor_double_click_copy);
    out.field("editorDockMode", values::enum_name(s.editor_dock_mode, kDockModes));
    out.key("editorShortcuts").begin_object();
    for (const auto& [key, binding] : s.editor_shortcuts) out.field(key, binding);
    out.end_object();
    out.field("colourFormat", values::enum_name(s.colour_format, kColourFormats));
    out.field("includePinsInCaptures", s.include_pins_in_captures);
    out.field("quickAccessShow", values::enum_name(s.quick_access_show, kQuickAccessShows));
    out.field("quickAccessCorner", values::enum_name(s.quick_access_corner, kCorners));
    out.field("quickAccessTimeout", unsigned{s.quick_access_timeout});
    out.key("backgroundPresets");
    image_editor::write_background_presets(out, s.background_presets);
    out.field("language", s.language)
        .field("appearance", values::enum_name(s.appearance, kAppearances));
    out.field("format", s.format).field("jpegQuality", unsigned{s.jpeg_quality});
    out.field("imageNameTemplate", s.image_name_template)
        .field("recordingNameTemplate", s.recording_name_template);
    out.field("saveDirectory", s.save_directory)
        .field("saveDirectoryBookmark", s.save_directory_bookmark);
    out.field("imageDestination", image_destination_name(s.image_destination));
    out.field("recordingDirectory", s.recording_directory);
    out.field("recordingDirectoryBookmark", s.recording_directory_bookmark);
    out.field("recordingDestination", image_destination_name(s.recording_destination));
    out.key("recordingProfiles");
    encoding::write_profiles(out, s.recording_profiles);
    out.field("recordPointerData", s.record_pointer_data);
    out.field("historyRetention", history_retention_text(s.history_retention));
    out.field("rememberSourceApp", s.remember_source_app)
        .field("indexCaptureText", s.index_capture_text);
    out.field("launchAtStartup", s.launch_at_startup);
    out.field("keepEditableCaptures", s.editable.keep_editable_captures);
    out.field("keepEditableClipboard", s.editable.keep_editable_clipboard);
    out.field("editableCaptureDays", s.editable.editable_capture_days);
    out.field("editableCaptureMib", s.editable.editable_capture_mib);
    upload_profiles::write_upload_settings_fields(out, s.upload);
    out.key("shortcuts").begin_object();
    for (const auto& [action, bindings] : s.shortcuts) {
        out.key(action).begin_array();
        for (const std::string& binding : bindings) out.value(binding);
        out.end_array();
    }
    out.end_object();
    out.end_object();
}

// Text carries whole floating-point numbers without a fraction, so a value
// parsed back from it holds integers there; the value form keeps them floats.
json::Value* member(json::Value* v, std::string_view key) {
    return v && v->is_object() && v->find(key) ? &(*v)[key] : nullptr;
}

void restore_float(json::Value* v) {
    if (v && v->is_integer()) *v = json::Value(v->as_double());
}

void restore_float_kinds(json::Value& settings) {
    json::Value* pdf = member(member(&settings, "document"), "pdf");
    restore_float(member(pdf, "marginMm"));
    json::Value* custom = member(member(pdf, "pageSize"), "custom");
    for (std::string_view key : {"widthMm", "heightMm"}) restore_float(member(custom, key));
    for (std::string_view band : {"header", "footer", "watermark"})
        for (std::string_view key : {"sizePt", "opacity", "angleDeg"})
            restore_float(member(member(pdf, band), key));
    json::Value* items = member(member(&settings, "recordingProfiles"), "items");
    if (!items || !items->is_array()) return;
    for (json::Value& profile : items->as_array()) {
        json::Value* region = member(member(&profile, "options"), "region");
        for (std::string_view key : {"x", "y", "width", "height"})
            restore_float(member(region, key));
    }
}

}  // namespace

std::string serialize_settings(const Settings& settings) {
    json::Writer out(json::Style::compact);
    write_settings(out, settings);
    return out.take();
}

std::string settings_file_text(const Settings& settings) {
    json::Writer out(json::Style::indented);
    write_settings(out, settings);
    return out.take();
}

Result<json::Value> settings_to_value(const Settings& settings) {
    auto value = json::parse(serialize_settings(settings));
    if (!value) return std::unexpected(value.error().to_string());
    restore_float_kinds(*value);
    return std::move(*value);
}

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
