/*
 * Tests the preset picture route against a real temporary folder, calling serve_preset_asset
 * directly and so without the window check, which has its own test. PresetFolder lays out one good
 * picture and several entries that must be refused; the cases then compare status, body and
 * headers.
 */
#include "app/shell/media_scheme.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;
using platform::testing::ScopedTempDir;

// Only the eight signature bytes are those of a PNG, the rest is text: the route hands out stored
// bytes without decoding them.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "picture";

std::string header(const platform::SchemeResponse& response, std::string_view name) {
    for (const auto& h : response.headers)
        if (h.name == name) return h.value;
    // The marker tells a missing header from one with an empty value.
    return "<absent>";
}

// A data folder with one stored picture, a secret beside the assets and a
// link inside the assets folder that points at it.
struct PresetFolder {
    ScopedTempDir dir;
    PresetFolder() {
        // The good name uses digits, letters, an underscore and a hyphen, so the tests also cover
        // those characters.
        dir.write("background-presets/0123abcd_-Z.png", kPng);
        dir.write("secret.png", kPng);
        fs::create_symlink(dir.path() / "secret.png",
                           dir.path() / "background-presets" / "linked.png");
        fs::create_directory(dir.path() / "background-presets" / "folder.png");
        dir.write("background-presets/empty.png", "");
    }
};

TEST(PresetAssetRoute, ServesAStoredPictureAsACacheablePng) {
    PresetFolder folder;
    const auto response = serve_preset_asset(folder.dir.path(), "GET", "0123abcd_-Z.png");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, "image/png");
    EXPECT_EQ(response.body, kPng);
    EXPECT_EQ(header(response, "content-length"), std::to_string(kPng.size()));
    EXPECT_EQ(header(response, "cache-control"), "private, max-age=31536000, immutable");
    // Only the app's own pages may read it, never any origin.
    EXPECT_EQ(header(response, "access-control-allow-origin"), platform::kAppOrigin);
    EXPECT_EQ(header(response, "X-Content-Type-Options"), "<absent>");

    // HEAD must repeat the length of the picture while sending none of it.
    const auto head = serve_preset_asset(folder.dir.path(), "HEAD", "0123abcd_-Z.png");
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.empty());
    EXPECT_EQ(header(head, "content-length"), std::to_string(kPng.size()));
}

TEST(PresetAssetRoute, RefusesNamesLinksAndFilesOutsideTheAssets) {
    PresetFolder folder;
    struct Case {
        std::string_view method, name;
        int status;
    };
    // The POST case uses a name that exists, so its 405 can come from the method alone. The link
    // leads to a file with the same good bytes, so its 404 comes from being a link and not from
    // its content.
    for (const Case& c : {
             Case{"POST", "0123abcd_-Z.png", 405},
             Case{"GET", "", 404},
             Case{"GET", "missing.png", 404},
             Case{"GET", "../secret.png", 404},
             Case{"GET", "/secret.png", 404},
             Case{"GET", "sub/0123abcd_-Z.png", 404},
             Case{"GET", "0123abcd_-Z.PNG", 404},
             Case{"GET", "a.b.png", 404},
             Case{"GET", "0123abcd_-Z.png\n", 404},
             Case{"GET", "linked.png", 404},
             Case{"GET", "folder.png", 404},
             Case{"GET", "empty.png", 404},
         }) {
        const auto response = serve_preset_asset(folder.dir.path(), c.method, c.name);
        EXPECT_EQ(response.status, c.status) << c.method << " " << c.name;
        EXPECT_TRUE(response.body.empty()) << c.name;
        // A refusal must not be cached, or a picture stored later under that name could stay
        // hidden behind the old answer.
        EXPECT_EQ(header(response, "cache-control"), "no-store") << c.name;
    }
}

TEST(PresetAssetRoute, AnswersNotFoundWithoutADataFolder) {
    // The error takes the place of the folder, so the route has to answer before it reads any
    // path.
    const auto response =
        serve_preset_asset(std::unexpected(std::string("no home")), "GET", "a.png");
    EXPECT_EQ(response.status, 404);
}

TEST(PresetAssetRoute, OnlyTheEditorWindowsMayAsk) {
    struct Case {
        std::string_view label;
        bool allowed;
    };
    // "Main" shows that case matters, and "pin-1" that other windows of the app are refused.
    for (const Case& c : {Case{"main", true}, Case{"capture", true}, Case{"image-editor", true},
                          Case{"pin-1", false}, Case{"", false}, Case{"Main", false}})
        EXPECT_EQ(may_read_preset_assets(c.label), c.allowed) << c.label;
}

}  // namespace
}  // namespace quillex::shell
