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

// The forms of changed_everywhere() below.
const std::string kChangedCompact =
    R"json({"autoCopyLink":false,"closeAfterUpload":false,"notifications":false,"onboarded":true,"captureSound":true,"confirmBackgroundCaptures":true,"rememberRegion":true,"savedSizes":[{"name":"Tall","width":800,"height":1280}],"captureDelay":3,"recordingCountdown":5,"acceptLauncherLinks":true,"allowAgentCapture":true,"aiProvider":"custom","aiModel":"m-1","aiQuillexEndpoint":"https://q.example/v1","aiCustomEndpoint":"https://c.example/v1","aiDefaultPrompt":"Describe \"this\"\n","browserIntegration":false,"document":{"dpi":300,"pdf":{"pageSize":{"custom":{"widthMm":100.5,"heightMm":297}},"orientation":"landscape","marginMm":12.5,"background":"#fafafa","split":"pages","textLayer":"ocr","links":false,"jpegQuality":80,"header":{"template":"{title}","align":"left","sizePt":10,"color":"#111111"},"footer":{"template":"{page}","align":"right","sizePt":8.5,"color":"#222222"},"watermark":{"text":"Secret","opacity":0.5,"sizePt":60,"color":"#ff0000","angleDeg":0}}},"autoScroll":{"maxSeconds":300,"maxHeight":50000},"pageWatch":{"maxPages":20},"ocrJoinParagraphs":true,"showCursor":true,"showLoupe":false,"showCrosshair":true,"snapSelectionEdges":false,"editorEscapeAction":"save","editorDoubleClickCopy":true,"editorDockMode":"fixed","editorShortcuts":{"undo":"Ctrl+Z"},"colourFormat":"oklch","includePinsInCaptures":true,"quickAccessShow":"never","quickAccessCorner":"topLeft","quickAccessTimeout":30,"backgroundPresets":{"items":[{"id":"p1","name":"Blue","look":{"kind":"image","gradient":3,"color":"#0000ff","image":"preset-asset:a.png","padding":32,"inset":4,"radius":0,"shadow":10,"ratio":"16:9","balance":false,"border":true}}],"autoApply":"p1","revision":7},"language":"de","appearance":"dark","format":"jpeg","jpegQuality":70,"imageNameTemplate":"img-{n}","recordingNameTemplate":"rec-{n}","saveDirectory":"/home/u/Pictures","saveDirectoryBookmark":"bm1","imageDestination":"clipboard","recordingDirectory":"/home/u/Videos","recordingDirectoryBookmark":"bm2","recordingDestination":"ask","recordingProfiles":{"items":[{"name":"Full","options":{"mode":"video","monitorId":2,"audioDevice":"mic-0","audioSources":{"systemAudio":true,"microphone":true,"microphoneDeviceId":"mic-1","inputDevice":"in-1"},"region":{"x":10,"y":20.5,"width":640,"height":480},"areaKind":"window","videoSettings":{"frameRate":60,"resolution":"720p","codec":"hevc","quality":"sharp"},"camera":{"enabled":true,"deviceId":"cam-1","shape":"rounded","size":"large","mirror":false,"corner":"topRight"},"editableCursor":true,"recordShortcuts":true,"separateAudio":true,"destination":"clipboard","stopAfterMinutes":15,"autoUpload":{"destination":"d1","consent":"always"}}},{"name":"Bare","options":{"mode":"audio","monitorId":null,"audioSources":null,"region":null,"areaKind":"display","videoSettings":{"frameRate":30,"resolution":"native","codec":"h264","quality":"balanced"},"destination":null}}],"quickProfile":"Full"},"recordPointerData":false,"historyRetention":"all","rememberSourceApp":true,"indexCaptureText":true,"launchAtStartup":true,"keepEditableCaptures":false,"keepEditableClipboard":true,"editableCaptureDays":7,"editableCaptureMib":64,"uploadDestinations":[{"id":"d1","name":"Regex","endpoint":"https://u.example","proxyUrl":"http://proxy:1","kind":"customHttp","method":"PUT","fileField":"file","headers":[{"name":"Authorization","value":"","secret":true,"credentialId":"0b7e4b2a-7c7d-4d3e-9a53-0f6a1a2b3c4d"},{"name":"X-Plain","value":"v","secret":false}],"fields":[{"name":"f","value":"1","secret":false}],"query":[{"name":"q","value":"2","secret":false}],"response":{"type":"regex","pattern":"url=(.*)","group":"1"}},{"id":"d2","name":"Body","endpoint":"https://v.example","proxyUrl":"","kind":"customHttp","method":"POST","fileField":"","headers":[],"fields":[],"query":[],"response":{"type":"body"}},{"id":"d3","name":"Bucket","endpoint":"","proxyUrl":"","kind":"s3","region":"eu-west-1","bucket":"b","accessKey":"AK","keyTemplate":"{name}","publicUrlTemplate":"https://b/{key}","credentialId":"1b7e4b2a-7c7d-4d3e-9a53-0f6a1a2b3c4d"},{"id":"legacy-upload","name":"w.example","endpoint":"https://w.example/up","proxyUrl":"","kind":"customHttp","method":"POST","fileField":"image","headers":[],"fields":[],"query":[],"response":{"type":"json","path":"/url"}}],"defaultUploadDestination":"d2","shortcuts":{"activeWindow":[],"annotateClipboard":[],"captureDocument":[],"capturePin":[],"captureScrolling":[],"captureText":[],"delayedAreaCapture":[],"fullscreenSave":["Shift+PrintScreen"],"fullscreenUpload":[],"pickColour":[],"recordingMark":["Ctrl+M","Ctrl+Shift+M"],"recordingPause":[],"recordingStop":[],"recordingToggle":[],"region":[],"repeatArea":[],"restoreLastCapture":[]}})json";
const std::string kChangedIndented = R"json({
  "autoCopyLink": false,
  "closeAfterUpload": false,
  "notifications": false,
  "onboarded": true,
  "captureSound": true,
  "confirmBackgroundCaptures": true,
  "rememberRegion": true,
  "savedSizes": [
    {
      "name": "Tall",
      "width": 800,
      "height": 1280
    }
  ],
  "captureDelay": 3,
  "recordingCountdown": 5,
  "acceptLauncherLinks": true,
  "allowAgentCapture": true,
  "aiProvider": "custom",
  "aiModel": "m-1",
  "aiQuillexEndpoint": "https://q.example/v1",
  "aiCustomEndpoint": "https://c.example/v1",
  "aiDefaultPrompt": "Describe \"this\"\n",
  "browserIntegration": false,
  "document": {
    "dpi": 300,
    "pdf": {
      "pageSize": {
        "custom": {
          "widthMm": 100.5,
          "heightMm": 297
        }
      },
      "orientation": "landscape",
      "marginMm": 12.5,
      "background": "#fafafa",
      "split": "pages",
      "textLayer": "ocr",
      "links": false,
      "jpegQuality": 80,
      "header": {
        "template": "{title}",
        "align": "left",
        "sizePt": 10,
        "color": "#111111"
      },
      "footer": {
        "template": "{page}",
        "align": "right",
        "sizePt": 8.5,
        "color": "#222222"
      },
      "watermark": {
        "text": "Secret",
        "opacity": 0.5,
        "sizePt": 60,
        "color": "#ff0000",
        "angleDeg": 0
      }
    }
  },
  "autoScroll": {
    "maxSeconds": 300,
    "maxHeight": 50000
  },
  "pageWatch": {
    "maxPages": 20
  },
  "ocrJoinParagraphs": true,
  "showCursor": true,
  "showLoupe": false,
  "showCrosshair": true,
  "snapSelectionEdges": false,
  "editorEscapeAction": "save",
  "editorDoubleClickCopy": true,
  "editorDockMode": "fixed",
  "editorShortcuts": {
    "undo": "Ctrl+Z"
  },
  "colourFormat": "oklch",
  "includePinsInCaptures": true,
  "quickAccessShow": "never",
  "quickAccessCorner": "topLeft",
  "quickAccessTimeout": 30,
  "backgroundPresets": {
    "items": [
      {
        "id": "p1",
        "name": "Blue",
        "look": {
          "kind": "image",
          "gradient": 3,
          "color": "#0000ff",
          "image": "preset-asset:a.png",
          "padding": 32,
          "inset": 4,
          "radius": 0,
          "shadow": 10,
          "ratio": "16:9",
          "balance": false,
          "border": true
        }
      }
    ],
    "autoApply": "p1",
    "revision": 7
  },
  "language": "de",
  "appearance": "dark",
  "format": "jpeg",
  "jpegQuality": 70,
  "imageNameTemplate": "img-{n}",
  "recordingNameTemplate": "rec-{n}",
  "saveDirectory": "/home/u/Pictures",
  "saveDirectoryBookmark": "bm1",
  "imageDestination": "clipboard",
  "recordingDirectory": "/home/u/Videos",
  "recordingDirectoryBookmark": "bm2",
  "recordingDestination": "ask",
  "recordingProfiles": {
    "items": [
      {
        "name": "Full",
        "options": {
          "mode": "video",
          "monitorId": 2,
          "audioDevice": "mic-0",
          "audioSources": {
            "systemAudio": true,
            "microphone": true,
            "microphoneDeviceId": "mic-1",
            "inputDevice": "in-1"
          },
          "region": {
            "x": 10,
            "y": 20.5,
            "width": 640,
            "height": 480
          },
          "areaKind": "window",
          "videoSettings": {
            "frameRate": 60,
            "resolution": "720p",
            "codec": "hevc",
            "quality": "sharp"
          },
          "camera": {
            "enabled": true,
            "deviceId": "cam-1",
            "shape": "rounded",
            "size": "large",
            "mirror": false,
            "corner": "topRight"
          },
          "editableCursor": true,
          "recordShortcuts": true,
          "separateAudio": true,
          "destination": "clipboard",
          "stopAfterMinutes": 15,
          "autoUpload": {
            "destination": "d1",
            "consent": "always"
          }
        }
      },
      {
        "name": "Bare",
        "options": {
          "mode": "audio",
          "monitorId": null,
          "audioSources": null,
          "region": null,
          "areaKind": "display",
          "videoSettings": {
            "frameRate": 30,
            "resolution": "native",
            "codec": "h264",
            "quality": "balanced"
          },
          "destination": null
        }
      }
    ],
    "quickProfile": "Full"
  },
  "recordPointerData": false,
  "historyRetention": "all",
  "rememberSourceApp": true,
  "indexCaptureText": true,
  "launchAtStartup": true,
  "keepEditableCaptures": false,
  "keepEditableClipboard": true,
  "editableCaptureDays": 7,
  "editableCaptureMib": 64,
  "uploadDestinations": [
    {
      "id": "d1",
      "name": "Regex",
      "endpoint": "https://u.example",
      "proxyUrl": "http://proxy:1",
      "kind": "customHttp",
      "method": "PUT",
      "fileField": "file",
      "headers": [
        {
          "name": "Authorization",
          "value": "",
          "secret": true,
          "credentialId": "0b7e4b2a-7c7d-4d3e-9a53-0f6a1a2b3c4d"
        },
        {
          "name": "X-Plain",
          "value": "v",
          "secret": false
        }
      ],
      "fields": [
        {
          "name": "f",
          "value": "1",
          "secret": false
        }
      ],
      "query": [
        {
          "name": "q",
          "value": "2",
          "secret": false
        }
      ],
      "response": {
        "type": "regex",
        "pattern": "url=(.*)",
        "group": "1"
      }
    },
    {
      "id": "d2",
      "name": "Body",
      "endpoint": "https://v.example",
      "proxyUrl": "",
      "kind": "customHttp",
      "method": "POST",
      "fileField": "",
      "headers": [],
      "fields": [],
      "query": [],
      "response": {
        "type": "body"
      }
    },
    {
      "id": "d3",
      "name": "Bucket",
      "endpoint": "",
      "proxyUrl": "",
      "kind": "s3",
      "region": "eu-west-1",
      "bucket": "b",
      "accessKey": "AK",
      "keyTemplate": "{name}",
      "publicUrlTemplate": "https://b/{key}",
      "credentialId": "1b7e4b2a-7c7d-4d3e-9a53-0f6a1a2b3c4d"
    },
    {
      "id": "legacy-upload",
      "name": "w.example",
      "endpoint": "https://w.example/up",
      "proxyUrl": "",
      "kind": "customHttp",
      "method": "POST",
      "fileField": "image",
      "headers": [],
      "fields": [],
      "query": [],
      "response": {
        "type": "json",
        "path": "/url"
      }
    }
  ],
  "defaultUploadDestination": "d2",
  "shortcuts": {
    "activeWindow": [],
    "annotateClipboard": [],
    "captureDocument": [],
    "capturePin": [],
    "captureScrolling": [],
    "captureText": [],
    "delayedAreaCapture": [],
    "fullscreenSave": [
      "Shift+PrintScreen"
    ],
    "fullscreenUpload": [],
    "pickColour": [],
    "recordingMark": [
      "Ctrl+M",
      "Ctrl+Shift+M"
    ],
    "recordingPause": [],
    "recordingStop": [],
    "recordingToggle": [],
    "region": [],
    "repeatArea": [],
    "restoreLastCapture": []
  }
})json";
const std::string kChangedValue =
    R"json({"acceptLauncherLinks":true,"aiCustomEndpoint":"https://c.example/v1","aiDefaultPrompt":"Describe \"this\"\n","aiModel":"m-1","aiProvider":"custom","aiQuillexEndpoint":"https://q.example/v1","allowAgentCapture":true,"appearance":"dark","autoCopyLink":false,"autoScroll":{"maxHeight":50000,"maxSeconds":300},"backgroundPresets":{"autoApply":"p1","items":[{"id":"p1","look":{"balance":false,"border":true,"color":"#0000ff","gradient":3,"image":"preset-asset:a.png","inset":4,"kind":"image","padding":32,"radius":0,"ratio":"16:9","shadow":10},"name":"Blue"}],"revision":7},"browserIntegration":false,"captureDelay":3,"captureSound":true,"closeAfterUpload":false,"colourFormat":"oklch","confirmBackgroundCaptures":true,"defaultUploadDestination":"d2","document":{"dpi":300,"pdf":{"background":"#fafafa","footer":{"align":"right","color":"#222222","sizePt":8.5,"template":"{page}"},"header":{"align":"left","color":"#111111","sizePt":10,"template":"{title}"},"jpegQuality":80,"links":false,"marginMm":12.5,"orientation":"landscape","pageSize":{"custom":{"heightMm":297,"widthMm":100.5}},"split":"pages","textLayer":"ocr","watermark":{"angleDeg":0,"color":"#ff0000","opacity":0.5,"sizePt":60,"text":"Secret"}}},"editableCaptureDays":7,"editableCaptureMib":64,"editorDockMode":"fixed","editorDoubleClickCopy":true,"editorEscapeAction":"save","editorShortcuts":{"undo":"Ctrl+Z"},"format":"jpeg","historyRetention":"all","imageDestination":"clipboard","imageNameTemplate":"img-{n}","includePinsInCaptures":true,"indexCaptureText":true,"jpegQuality":70,"keepEditableCaptures":false,"keepEditableClipboard":true,"language":"de","launchAtStartup":true,"notifications":false,"ocrJoinParagraphs":true,"onboarded":true,"pageWatch":{"maxPages":20},"quickAccessCorner":"topLeft","quickAccessShow":"never","quickAccessTimeout":30,"recordPointerData":false,"recordingCountdown":5,"recordingDestination":"ask","recordingDirectory":"/home/u/Videos","recordingDirectoryBookmark":"bm2","recordingNameTemplate":"rec-{n}","recordingProfiles":{"items":[{"name":"Full","options":{"areaKind":"window","audioDevice":"mic-0","audioSources":{"inputDevice":"in-1","microphone":true,"microphoneDeviceId":"mic-1","systemAudio":true},"autoUpload":{"consent":"always","destination":"d1"},"camera":{"corner":"topRight","deviceId":"cam-1","enabled":true,"mirror":false,"shape":"rounded","size":"large"},"destination":"clipboard","editableCursor":true,"mode":"video","monitorId":2,"recordShortcuts":true,"region":{"height":480,"width":640,"x":10,"y":20.5},"separateAudio":true,"stopAfterMinutes":15,"videoSettings":{"codec":"hevc","frameRate":60,"quality":"sharp","resolution":"720p"}}},{"name":"Bare","options":{"areaKind":"display","audioSources":null,"destination":null,"mode":"audio","monitorId":null,"region":null,"videoSettings":{"codec":"h264","frameRate":30,"quality":"balanced","resolution":"native"}}}],"quickProfile":"Full"},"rememberRegion":true,"rememberSourceApp":true,"saveDirectory":"/home/u/Pictures","saveDirectoryBookmark":"bm1","savedSizes":[{"height":1280,"name":"Tall","width":800}],"shortcuts":{"activeWindow":[],"annotateClipboard":[],"captureDocument":[],"capturePin":[],"captureScrolling":[],"captureText":[],"delayedAreaCapture":[],"fullscreenSave":["Shift+PrintScreen"],"fullscreenUpload":[],"pickColour":[],"recordingMark":["Ctrl+M","Ctrl+Shift+M"],"recordingPause":[],"recordingStop":[],"recordingToggle":[],"region":[],"repeatArea":[],"restoreLastCapture":[]},"showCrosshair":true,"showCursor":true,"showLoupe":false,"snapSelectionEdges":false,"uploadDestinations":[{"endpoint":"https://u.example","fields":[{"name":"f","secret":false,"value":"1"}],"fileField":"file","headers":[{"credentialId":"0b7e4b2a-7c7d-4d3e-9a53-0f6a1a2b3c4d","name":"Authorization","secret":true,"value":""},{"name":"X-Plain","secret":false,"value":"v"}],"id":"d1","kind":"customHttp","method":"PUT","name":"Regex","proxyUrl":"http://proxy:1","query":[{"name":"q","secret":false,"value":"2"}],"response":{"group":"1","pattern":"url=(.*)","type":"regex"}},{"endpoint":"https://v.example","fields":[],"fileField":"","headers":[],"id":"d2","kind":"customHttp","method":"POST","name":"Body","proxyUrl":"","query":[],"response":{"type":"body"}},{"accessKey":"AK","bucket":"b","credentialId":"1b7e4b2a-7c7d-4d3e-9a53-0f6a1a2b3c4d","endpoint":"","id":"d3","keyTemplate":"{name}","kind":"s3","name":"Bucket","proxyUrl":"","publicUrlTemplate":"https://b/{key}","region":"eu-west-1"},{"endpoint":"https://w.example/up","fields":[],"fileField":"image","headers":[],"id":"legacy-upload","kind":"customHttp","method":"POST","name":"w.example","proxyUrl":"","query":[],"response":{"path":"/url","type":"json"}}]})json";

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

// Every field of every nested record away from its default, so a written
// key, a null, a left-out key or a number's form that moves shows up.
Settings changed_everywhere() {
    Settings s = default_settings();
    s.auto_copy_link = false;
    s.close_after_upload = false;
    s.notifications = false;
    s.onboarded = true;
    s.capture_sound = true;
    s.confirm_background_captures = true;
    s.remember_region = true;
    s.saved_sizes = {{"Tall", 800, 1280}};
    s.capture_delay = 3;
    s.recording_countdown = 5;
    s.accept_launcher_links = true;
    s.allow_agent_capture = true;
    s.ai_provider = "custom";
    s.ai_model = "m-1";
    s.ai_quillex_endpoint = "https://q.example/v1";
    s.ai_custom_endpoint = "https://c.example/v1";
    s.ai_default_prompt = "Describe \"this\"\n";
    s.browser_integration = false;
    s.document.dpi = 300;
    pdf::PdfOptions& pdf = s.document.pdf;
    pdf.page_size = {pdf::PdfPageSizeKind::custom, 100.5, 297};
    pdf.orientation = pdf::PdfOrientation::landscape;
    pdf.margin_mm = 12.5;
    pdf.background = "#fafafa";
    pdf.split = pdf::PdfSplit::pages;
    pdf.text_layer = pdf::PdfTextLayer::ocr;
    pdf.links = false;
    pdf.jpeg_quality = 80;
    pdf.header = pdf::PdfStamp{"{title}", pdf::StampAlign::left, 10, "#111111"};
    pdf.footer = pdf::PdfStamp{"{page}", pdf::StampAlign::right, 8.5, "#222222"};
    pdf.watermark = pdf::PdfWatermark{"Secret", 0.5, 60, "#ff0000", -0.0};
    s.auto_scroll = {300, 50000};
    s.page_watch = {20};
    s.ocr_join_paragraphs = true;
    s.show_cursor = true;
    s.show_loupe = false;
    s.show_crosshair = true;
    s.snap_selection_edges = false;
    s.editor_escape_action = EditorEscapeAction::save;
    s.editor_double_click_copy = true;
    s.editor_dock_mode = EditorDockMode::fixed;
    s.editor_shortcuts = {{"undo", "Ctrl+Z"}};
    s.colour_format = ColourFormat::oklch;
    s.include_pins_in_captures = true;
    s.quick_access_show = QuickAccessShow::never;
    s.quick_access_corner = QuickAccessCorner::top_left;
    s.quick_access_timeout = 30;
    image_editor::Preset preset{"p1", "Blue", {}};
    preset.look = {"image", 3, "#0000ff", "preset-asset:a.png", 32, 4, 0, 10, "16:9", false, true};
    s.background_presets = {{preset}, "p1", 7};
    s.language = "de";
    s.appearance = Appearance::dark;
    s.format = "jpeg";
    s.jpeg_quality = 70;
    s.image_name_template = "img-{n}";
    s.recording_name_template = "rec-{n}";
    s.save_directory = "/home/u/Pictures";
    s.save_directory_bookmark = "bm1";
    s.image_destination = ImageDestination::clipboard;
    s.recording_directory = "/home/u/Videos";
    s.recording_directory_bookmark = "bm2";
    s.recording_destination = ImageDestination::ask;
    encoding::RecordingOptions full;
    full.mode = "video";
    full.monitor_id = 2;
    full.audio_device = "mic-0";
    full.audio_sources = encoding::AudioSources{true, true, "mic-1", "in-1"};
    full.region = encoding::Region{10, 20.5, 640, 480};
    full.area_kind = encoding::AreaKind::window;
    full.window_id = 77;
    full.video_settings = {60, encoding::VideoResolution::p720, encoding::VideoCodec::hevc,
                           encoding::VideoQuality::sharp};
    full.camera = {true,
                   "cam-1",
                   encoding::CameraShape::rounded,
                   encoding::CameraSize::large,
                   false,
                   encoding::CameraCorner::top_right};
    full.editable_cursor = true;
    full.record_shortcuts = true;
    full.separate_audio = true;
    full.destination = ImageDestination::clipboard;
    full.stop_after_minutes = 15;
    full.auto_upload = encoding::AutoUpload{"d1", "always"};
    encoding::RecordingOptions bare;
    bare.mode = "audio";
    s.recording_profiles = {{{"Full", full}, {"Bare", bare}}, "Full"};
    s.record_pointer_data = false;
    s.history_retention = {HistoryRetention::Kind::all, 0};
    s.remember_source_app = true;
    s.index_capture_text = true;
    s.launch_at_startup = true;
    s.editable = {false, true, 7, 64};
    upload_profiles::CustomHttp regex;
    regex.method = upload_profiles::UploadMethod::put;
    regex.file_field = "file";
    regex.headers = {{"Authorization", "", true, "0b7e4b2a-7c7d-4d3e-9a53-0f6a1a2b3c4d"},
                     {"X-Plain", "v", false, std::nullopt}};
    regex.fields = {{"f", "1", false, std::nullopt}};
    regex.query = {{"q", "2", false, std::nullopt}};
    regex.response = {upload_profiles::ResponseMapping::Type::regex, "", "url=(.*)", "1"};
    upload_profiles::CustomHttp body;
    body.response.type = upload_profiles::ResponseMapping::Type::body;
    upload_profiles::S3 s3{"eu-west-1",
                           "b",
                           "AK",
                           "{name}",
                           "https://b/{key}",
                           "1b7e4b2a-7c7d-4d3e-9a53-0f6a1a2b3c4d"};
    s.upload.destinations = {
        {"d1", "Regex", "https://u.example", "http://proxy:1", regex},
        {"d2", "Body", "https://v.example", "", body},
        {"d3", "Bucket", "", "", s3},
        upload_profiles::legacy_upload_destination("https://w.example/up", ""),
    };
    s.upload.default_destination = "d2";
    s.shortcuts["recordingMark"] = {"Ctrl+M", "Ctrl+Shift+M"};
    s.shortcuts["region"] = {};
    return s;
}

// The exact bytes of each form, keys in file order (the value form sorted).
TEST(SettingsWrittenForms, ExactBytesOfEveryField) {
    const Settings s = changed_everywhere();
    EXPECT_EQ(serialize_settings(s), kChangedCompact);
    EXPECT_EQ(settings_file_text(s), kChangedIndented);
    auto value = settings_to_value(s);
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(json::write_compact(*value), kChangedValue);
    // Whole doubles stay floating in the value form; integers stay integers.
    const json::Value& pdf = *value->find("document")->find("pdf");
    EXPECT_TRUE(pdf.find("pageSize")->find("custom")->find("heightMm")->is_float());
    EXPECT_TRUE(pdf.find("header")->find("sizePt")->is_float());
    EXPECT_TRUE(pdf.find("watermark")->find("sizePt")->is_float());
    EXPECT_TRUE(pdf.find("jpegQuality")->is_integer());
    const json::Value& region = *value->find("recordingProfiles")
                                     ->find("items")
                                     ->as_array()[0]
                                     .find("options")
                                     ->find("region");
    EXPECT_TRUE(region.find("x")->is_float());
    EXPECT_TRUE(value->find("backgroundPresets")->find("revision")->is_integer());
    auto back = settings_from_value(*value);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(serialize_settings(*back), kChangedCompact);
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
