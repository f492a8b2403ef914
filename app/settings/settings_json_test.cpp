#include <gtest/gtest.h>

#include <sstream>

#include "app/settings/settings.hpp"
#include "app/settings/settings_test_support.hpp"

namespace quillex::settings {
namespace {

using testing::parsed;

// The 61 keys in the order every written form keeps.
const std::vector<std::string> kFileOrder = {"autoCopyLink",
                                             "closeAfterUpload",
                                             "notifications",
                                             "onboarded",
                                             "captureSound",
                                             "confirmBackgroundCaptures",
                                             "rememberRegion",
                                             "savedSizes",
                                             "captureDelay",
                                             "recordingCountdown",
                                             "acceptLauncherLinks",
                                             "allowAgentCapture",
                                             "aiProvider",
                                             "aiModel",
                                             "aiQuillexEndpoint",
                                             "aiCustomEndpoint",
                                             "aiDefaultPrompt",
                                             "browserIntegration",
                                             "document",
                                             "autoScroll",
                                             "pageWatch",
                                             "ocrJoinParagraphs",
                                             "showCursor",
                                             "showLoupe",
                                             "showCrosshair",
                                             "snapSelectionEdges",
                                             "editorEscapeAction",
                                             "editorDoubleClickCopy",
                                             "editorDockMode",
                                             "editorShortcuts",
                                             "colourFormat",
                                             "includePinsInCaptures",
                                             "quickAccessShow",
                                             "quickAccessCorner",
                                             "quickAccessTimeout",
                                             "backgroundPresets",
                                             "language",
                                             "appearance",
                                             "format",
                                             "jpegQuality",
                                             "imageNameTemplate",
                                             "recordingNameTemplate",
                                             "saveDirectory",
                                             "saveDirectoryBookmark",
                                             "imageDestination",
                                             "recordingDirectory",
                                             "recordingDirectoryBookmark",
                                             "recordingDestination",
                                             "recordingProfiles",
                                             "recordPointerData",
                                             "historyRetention",
                                             "rememberSourceApp",
                                             "indexCaptureText",
                                             "launchAtStartup",
                                             "keepEditableCaptures",
                                             "keepEditableClipboard",
                                             "editableCaptureDays",
                                             "editableCaptureMib",
                                             "uploadDestinations",
                                             "defaultUploadDestination",
                                             "shortcuts"};

// Top-level keys of indented text, in the order written.
std::vector<std::string> top_level_keys(const std::string& text) {
    std::vector<std::string> keys;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("  \"") && !line.starts_with("   "))
            keys.push_back(line.substr(3, line.find('"', 3) - 3));
    return keys;
}

// `text` without the white space between tokens.
std::string without_layout(const std::string& text) {
    std::string out;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            out += c;
            if (c == '\\')
                out += text[++i];
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
            out += c;
        } else if (c != ' ' && c != '\n') {
            out += c;
        }
    }
    return out;
}

Settings sample_settings() {
    Settings s = default_settings();
    s.document.pdf.margin_mm = 10;
    s.document.pdf.watermark = pdf::PdfWatermark{};
    s.document.pdf.watermark->text = "Draft";
    s.history_retention = {HistoryRetention::Kind::days, 30};
    s.editor_shortcuts = {{"undo", "Ctrl+Z"}, {"copy", "Ctrl+C"}};
    s.saved_sizes.push_back({"Wide \"quoted\"", 3000, 1000});
    encoding::RecordingOptions options;
    options.mode = "video";
    options.monitor_id = 1;
    options.region = encoding::Region{0, 0, 640, 480};
    s.recording_profiles.items.push_back({"Demo", options});
    s.upload.destinations.push_back(
        upload_profiles::legacy_upload_destination("", "http://proxy:1"));
    s.upload.default_destination = "legacy-upload";
    return s;
}

TEST(SettingsFileForm, EveryKeyInTableOrderWithTwoSpaceIndent) {
    const std::string text = settings_file_text(default_settings());
    EXPECT_EQ(top_level_keys(text), kFileOrder);
    EXPECT_TRUE(text.starts_with("{\n  \"autoCopyLink\": true,\n  \"closeAfterUpload\": true,\n"))
        << text;
    EXPECT_TRUE(text.ends_with("\n}")) << "no line break after the closing brace";
    EXPECT_NE(text.find("  \"editorShortcuts\": {},\n"), std::string::npos);
    EXPECT_NE(text.find("  \"uploadDestinations\": [],\n  \"defaultUploadDestination\": null,\n"),
              std::string::npos);
    EXPECT_NE(text.find("    \"name\": \"1280 \u00d7 800\",\n"), std::string::npos)
        << "non-ASCII unescaped";
    EXPECT_NE(text.find("  \"historyRetention\": \"count:1000\",\n"), std::string::npos);
    EXPECT_NE(text.find("      \"marginMm\": 0,\n"), std::string::npos);
    EXPECT_NE(text.find("    \"autoApply\": null,\n"), std::string::npos);
}

TEST(SettingsFileForm, ReadsBackToTheSameRecord) {
    const Settings s = sample_settings();
    const std::string text = settings_file_text(s);
    auto back = settings_from_value(parsed(text));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(settings_file_text(*back), text);
    EXPECT_NE(text.find("\"historyRetention\": \"days:30\""), std::string::npos);
    EXPECT_NE(text.find("\"marginMm\": 10,"), std::string::npos);
    EXPECT_LT(text.find("\"copy\": \"Ctrl+C\""), text.find("\"undo\": \"Ctrl+Z\""))
        << "editor shortcuts sorted";
}

TEST(SettingsFrontEndForm, IsTheFileFormWithoutLayout) {
    const Settings s = sample_settings();
    const std::string compact = serialize_settings(s);
    EXPECT_EQ(compact, without_layout(settings_file_text(s)));
    EXPECT_TRUE(compact.starts_with(R"({"autoCopyLink":true,"closeAfterUpload":true,)"));
    EXPECT_NE(compact.find(R"("watermark":{"text":"Draft","opacity":0.15,)"), std::string::npos);
}

TEST(SettingsValueForm, SortedKeysAndFloatsStayFloats) {
    const Settings s = sample_settings();
    auto value = settings_to_value(s);
    ASSERT_TRUE(value) << value.error();
    const std::string text = json::write_compact(*value);
    EXPECT_LT(text.find("\"acceptLauncherLinks\""), text.find("\"aiCustomEndpoint\""));
    EXPECT_GT(text.find("\"uploadDestinations\""), text.find("\"shortcuts\""));
    const json::Value& pdf = *value->find("document")->find("pdf");
    EXPECT_TRUE(pdf.find("marginMm")->is_float());
    EXPECT_TRUE(pdf.find("watermark")->find("angleDeg")->is_float());
    EXPECT_TRUE(value->find("document")->find("dpi")->is_integer());
    const json::Value& region = *value->find("recordingProfiles")
                                     ->find("items")
                                     ->as_array()[0]
                                     .find("options")
                                     ->find("region");
    EXPECT_TRUE(region.find("width")->is_float());
    EXPECT_EQ(*value->find("historyRetention"), json::Value("days:30"));

    auto back = settings_from_value(*value);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(serialize_settings(*back), serialize_settings(s));

    Settings no_watermark = default_settings();
    auto plain = settings_to_value(no_watermark);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->find("document")->find("pdf")->find("watermark")->is_null());
}

TEST(CliProtectedKeys, ExactMatchOnly) {
    for (const char* key :
         {"onboarded", "allowAgentCapture", "acceptLauncherLinks", "aiQuillexEndpoint",
          "aiCustomEndpoint", "historyRetention", "backgroundPresets", "recordingProfiles",
          "uploadDestinations", "defaultUploadDestination", "saveDirectoryBookmark",
          "recordingDirectoryBookmark"})
        EXPECT_TRUE(settings_key_cli_protected(key)) << key;
    for (const char* key : {"Onboarded", "onboarded ", "launchAtStartup", "", "saveDirectory"})
        EXPECT_FALSE(settings_key_cli_protected(key)) << key;
}

}  // namespace
}  // namespace quillex::settings
