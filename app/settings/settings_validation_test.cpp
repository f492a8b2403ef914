/*
 * Runs changed copies of the default settings through validate_settings and compares the outcome
 * with an exact message, and reads shortcut texts on their own through parse_shortcut. A table
 * holds one change per row, so a row starts from settings that pass and its message comes from
 * that change. The language is pinned to English before the change runs, which keeps the messages
 * comparable while still letting a row pick another language. The destination helpers supply
 * upload entries that pass, for rows that then break one thing.
 */
#include "app/settings/settings_validation.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

namespace quillex::settings {
namespace {

// Zero-pads `n` to twelve digits, so 7 ends the id in 000000000007 and different numbers give
// different ids. Name and endpoint are the same for all, and the row with 50 destinations relies
// on that being accepted.
upload_profiles::UploadDestination destination(int n) {
    upload_profiles::UploadDestination d;
    d.id = fmt::format("00000000-0000-4000-8000-{:012}", n);
    d.name = "Uploads";
    d.endpoint = "https://upload.example.com";
    upload_profiles::CustomHttp http;
    http.file_field = "file";
    d.kind = http;
    return d;
}

// Makes the first one the default, since a list without a default is refused. A count of 0 leaves
// the settings as they were.
void add_destinations(Settings& s, int count) {
    for (int i = 0; i < count; ++i) s.upload.destinations.push_back(destination(i));
    if (count) s.upload.default_destination = s.upload.destinations[0].id;
}

TEST(SettingsValidation, DefaultsPassWithThreeRegistrations) {
    auto registrations = validate_settings(default_settings());
    ASSERT_TRUE(registrations) << registrations.error();
    ASSERT_EQ(registrations->size(), 3u);
    EXPECT_EQ((*registrations)[0].action, "fullscreenSave") << "map order";
    EXPECT_EQ((*registrations)[1].shortcut.key, "PrintScreen");
    EXPECT_EQ((*registrations)[2].shortcut.modifiers, Shortcut::control | Shortcut::shift);
}

TEST(SettingsValidation, FirstProblemWins) {
    struct Case {
        const char* what;
        std::function<void(Settings&)> change;
        const char* error;  // nullptr: passes
    };
    // Quality is checked even when the format is png: 0 and 101 are refused, 100 passes. The
    // destination limit is likewise held from both sides, with 50 and 51.
    const std::vector<Case> cases = {
        {"unknown AI provider", [](Settings& s) { s.ai_provider = "OpenAI"; },
         "Unknown AI provider."},
        {"anthropic provider", [](Settings& s) { s.ai_provider = "anthropic"; }, nullptr},
        {"language tr", [](Settings& s) { s.language = "tr"; }, nullptr},
        {"language en", [](Settings& s) { s.language = "en"; }, nullptr},
        {"language zh-Hant", [](Settings& s) { s.language = "zh-Hant"; }, nullptr},
        {"language TR", [](Settings& s) { s.language = "TR"; },
         "Invalid language, format or JPEG quality"},
        {"language tr-TR", [](Settings& s) { s.language = "tr-TR"; },
         "Invalid language, format or JPEG quality"},
        {"format jpg", [](Settings& s) { s.format = "jpg"; },
         "Invalid language, format or JPEG quality"},
        {"png with quality 0", [](Settings& s) { s.jpeg_quality = 0; },
         "Invalid language, format or JPEG quality"},
        {"png with quality 100", [](Settings& s) { s.jpeg_quality = 100; }, nullptr},
        {"quality 101", [](Settings& s) { s.jpeg_quality = 101; },
         "Invalid language, format or JPEG quality"},
        {"50 destinations", [](Settings& s) { add_destinations(s, 50); }, nullptr},
        {"51 destinations", [](Settings& s) { add_destinations(s, 51); },
         "uploader:invalidDestination"},
        {"destination without a default",
         [](Settings& s) {
             add_destinations(s, 1);
             s.upload.default_destination.reset();
         },
         "uploader:invalidDestination"},
        {"default naming a missing id", [](Settings& s) { s.upload.default_destination = "x"; },
         "uploader:invalidDestination"},
        {"repeated destination id",
         [](Settings& s) {
             add_destinations(s, 1);
             // The default still names an id in the list, so the repeat is the only thing to
             // refuse. push_back accepts an element of its own vector even when it must
             // reallocate.
             s.upload.destinations.push_back(s.upload.destinations[0]);
         },
         "uploader:invalidDestination"},
        {"destination failing its check",
         [](Settings& s) {
             add_destinations(s, 1);
             s.upload.destinations[0].endpoint = "http://upload.example.com";
         },
         "uploader:invalidEndpoint"},
        {"unknown action, even empty", [](Settings& s) { s.shortcuts["screenshot"] = {}; },
         "Invalid shortcut action"},
        {"unknown action, read in Turkish",
         [](Settings& s) {
             s.language = "tr";
             s.shortcuts["screenshot"] = {};
         },
         "Kısayol işlevi geçersiz"},
        {"unknown action, read in Japanese",
         [](Settings& s) {
             s.language = "ja";
             s.shortcuts["screenshot"] = {};
         },
         "ショートカットの操作が無効です"},
        {"two delayed-capture bindings",
         [](Settings& s) {
             // F1 and F2 are valid and differ, so the refusal comes from the number of bindings
             // for this action.
             s.shortcuts["delayedAreaCapture"] = {"F1", "F2"};
         },
         "Invalid shortcut action"},
        {"twelve bindings",
         [](Settings& s) {
             // Emptied first, so bindings from the defaults do not count toward the twelve.
             s.shortcuts["region"].clear();
             for (int i = 1; i <= 12; ++i) s.shortcuts["region"].push_back(fmt::format("F{}", i));
         },
         nullptr},
        {"thirteen bindings",
         [](Settings& s) {
             s.shortcuts["region"].clear();
             for (int i = 1; i <= 13; ++i) s.shortcuts["region"].push_back(fmt::format("F{}", i));
         },
         "An action can use at most 12 shortcuts"},
        {"repeat across actions",
         [](Settings& s) {
             s.shortcuts["region"] = {"PrintScreen"},
             s.shortcuts["fullscreenSave"] = {"PrintScreen"};
         },
         "Repeated shortcut: PrintScreen"},
        {"same chord written two ways",
         [](Settings& s) {
             // Modifier order, letter case and the Control alias differ, yet both texts give one
             // identity. `fullscreenSave` sorts before `region`, so the second text is the repeat
             // and is quoted as written.
             s.shortcuts["fullscreenSave"] = {"CommandOrControl+Shift+S"};
             s.shortcuts["region"] = {"shift+Control+s"};
         },
         "Repeated shortcut: shift+Control+s"},
        {"repeat, read in Turkish",
         [](Settings& s) {
             s.language = "tr";
             s.shortcuts["fullscreenSave"] = {"F2"};
             s.shortcuts["region"] = {"F2"};
         },
         "Tekrarlanan kısayol: F2"},
        {"unknown key", [](Settings& s) { s.shortcuts["region"] = {"Ctrl+Banana"}; },
         "Unknown key \"Banana\" in shortcut \"Ctrl+Banana\"."},
    };
    for (const Case& c : cases) {
        Settings s = default_settings();
        s.language = "en";
        c.change(s);
        auto result = validate_settings(s);
        if (c.error) {
            ASSERT_FALSE(result) << c.what;
            EXPECT_EQ(result.error(), c.error) << c.what;
        } else {
            EXPECT_TRUE(result) << c.what << ": " << (result ? "" : result.error());
        }
    }
}

TEST(ShortcutText, Parsing) {
    auto a = parse_shortcut("CommandOrControl+Shift+S");
    // Spaces around the plus, the order of modifiers and the name KeyS for S make no difference to
    // the identity.
    auto b = parse_shortcut("Shift + Ctrl + KeyS");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->identity, b->identity);
    EXPECT_NE(a->identity, parse_shortcut("Ctrl+S")->identity);
    EXPECT_EQ(parse_shortcut("Alt+Plus")->key, "Equal");
    // Refused in turn: no text, an empty last part, a modifier with no key, two keys, a key ahead
    // of its modifier, and a plus sign written as itself, for which the word Plus is accepted
    // above.
    for (const char* text : {"", "Shift+", "Shift", "A+B", "S+Shift", "Ctrl++"})
        EXPECT_FALSE(parse_shortcut(text)) << text;
}

}  // namespace
}  // namespace quillex::settings
