/*
 * Checks the pure desktop helpers, along with header lookup, screen rectangles and app page
 * addresses, by comparing results with exact expected values. Rules with many cases run over
 * tables or lists of inputs, and print the input when a row fails. The script and file address
 * tests also decode what was encoded, so they show that the content survives as well as that its
 * form is right. None of the tests needs a window or a running main loop.
 */
#include "platform/linux/gui/gui_detail.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "quillex/platform/webview.hpp"

namespace quillex::platform::detail {
namespace {

// Expected values are optionals, so a refused address (nullopt) is told apart from an empty origin
// string.
TEST(OriginOf, NormalisesAndRefusesOpaqueAddresses) {
    struct Case {
        const char* uri;
        std::optional<std::string> origin;
    };
    // The port rows belong together: 1420 stays in the origin, while 80 for http and 443 for https
    // disappear.
    const Case cases[] = {
        {"quillex-app://localhost/index.html?capture=1", "quillex-app://localhost"},
        {"QUILLEX-APP://LocalHost/", "quillex-app://localhost"},
        {"http://localhost:1420/src/main.ts", "http://localhost:1420"},
        {"http://localhost:80/", "http://localhost"},
        {"https://example.com:443/x", "https://example.com"},
        {"blob:quillex-app://localhost/5a1c", "quillex-app://localhost"},
        // Look-alikes keep their own host, so they never equal the app's origin.
        {"quillex-app://localhost.example.com/", "quillex-app://localhost.example.com"},
        {"quillex-app://user@localhost/", "quillex-app://localhost"},
        {"about:blank", std::nullopt},
        {"data:text/html,<p>x</p>", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"not an address", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(origin_of(c.uri), c.origin) << c.uri;
}

TEST(NameRules, LabelsEventsAndSchemes) {
    EXPECT_TRUE(is_valid_label("main"));
    EXPECT_TRUE(is_valid_label("scrolling-capture-7f3a_2"));
    // 128 is the last length accepted and 129 the first refused, which pins the limit as
    // inclusive.
    EXPECT_TRUE(is_valid_label(std::string(128, 'a')));
    EXPECT_FALSE(is_valid_label(std::string(129, 'a')));
    EXPECT_FALSE(is_valid_label(""));
    // Labels are written into page scripts, so quotes and escapes must never pass.
    for (const char* bad : {"a'b", "a\"b", "a\\b", "a b", "a\nb", "\xc3\xa9"}) {
        // Labels and event names share one character rule, so both are tried with the same
        // strings. The last of them is a single accented letter, stored as two bytes outside
        // ASCII.
        EXPECT_FALSE(is_valid_label(bad)) << bad;
        EXPECT_FALSE(is_valid_event_name(bad)) << bad;
    }
    EXPECT_TRUE(is_valid_event_name("settings-changed"));
    EXPECT_TRUE(is_valid_event_name("plugin:event/x"));

    EXPECT_TRUE(is_valid_scheme_name("quillex-media"));
    EXPECT_TRUE(is_valid_scheme_name("a1+b.c"));
    // "quillex_media" would pass as a label; scheme names have the narrower set. "1abc" and "-x"
    // fail on their first character alone.
    for (const char* bad : {"", "1abc", "Quillex", "quillex media", "quillex_media", "-x"}) {
        EXPECT_FALSE(is_valid_scheme_name(bad)) << bad;
    }
}

TEST(PageCallScript, CarriesThePayloadAsBase64Only) {
    const std::string payload = R"({"text":"</script>'); alert(1); //\u2028"})";
    std::string script = page_call_script("_emit", "'ping'", payload);
    const std::string head = "window.__QUILLEX__ && window.__QUILLEX__._emit('ping', '";
    // These two checks are assertions because the substr below counts on both the head and the
    // tail being there.
    ASSERT_TRUE(script.starts_with(head)) << script;
    ASSERT_TRUE(script.ends_with("');")) << script;
    // The 3 is the length of the "');" tail.
    std::string encoded = script.substr(head.size(), script.size() - head.size() - 3);
    for (char c : encoded) {
        EXPECT_TRUE(g_ascii_isalnum(c) || c == '+' || c == '/' || c == '=')
            << "stray character " << c;
    }
    gsize size = 0;
    guchar* decoded = g_base64_decode(encoded.c_str(), &size);
    // Comparing by the decoded size checks the payload byte for byte, not just up to a terminator.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(decoded), size), payload);
    g_free(decoded);
}

TEST(PageInterfaceScript, NamesTheWindow) {
    std::string script = page_interface_script("scrolling-capture-1");
    EXPECT_NE(script.find("label: 'scrolling-capture-1'"), std::string::npos);
    // Shows that no placeholder is left anywhere in the script, comments included.
    EXPECT_EQ(script.find("__LABEL__"), std::string::npos);
}

TEST(UriLists, ReadOnlyLocalFiles) {
    // The list mixes a comment, an escaped space, a web address, a blank line and a last line
    // without a line end. Two local files must remain, in their original order.
    auto paths = paths_from_uri_list(
        "# "
        "dropped\r\nfile:///home/ada/My%20Report.pdf\r\nhttps://example.com/x.png\r\n\r\nfile:///"
        "tmp/b.png");
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], "/home/ada/My Report.pdf");
    EXPECT_EQ(paths[1], "/tmp/b.png");
    EXPECT_TRUE(paths_from_uri_list("").empty());
}

TEST(UriLists, FileAddressesRoundTripAndRefuseRelativePaths) {
    // Left unescaped, the "#" would start a fragment and cut the path short on the way back.
    auto uris = file_uris({"/tmp/a b#1.gif"});
    ASSERT_TRUE(uris);
    ASSERT_EQ(uris->size(), 1u);
    EXPECT_EQ(paths_from_uri_list((*uris)[0]),
              std::vector<std::filesystem::path>{"/tmp/a b#1.gif"});
    // The first path is fine, yet the relative second one refuses the whole list.
    EXPECT_FALSE(file_uris({"/tmp/a", "relative/b"}));
}

TEST(Headers, LookUpIgnoringCase) {
    std::vector<Header> headers = {{"Content-Type", "application/json"},
                                   {"quillex-editor-action", "copy"}};
    ASSERT_NE(find_header(headers, "content-type"), nullptr);
    EXPECT_EQ(*find_header(headers, "content-type"), "application/json");
    EXPECT_EQ(*find_header(headers, "Quillex-Editor-Action"), "copy");
    // A mere prefix of a header name must not match.
    EXPECT_EQ(find_header(headers, "content"), nullptr);
}

TEST(ScreenRectContains, RightAndBottomEdgesAreOutside) {
    // The rectangle spans x from -1920 to -1, as -1920 + 1920 = 0 is already outside. A screen
    // that starts at x = 0 therefore shares no point with it.
    ScreenRect r{-1920, 0, 1920, 1080};
    EXPECT_TRUE(r.contains({-1920, 0}));
    EXPECT_TRUE(r.contains({-1, 1079}));
    EXPECT_FALSE(r.contains({0, 0}));
    EXPECT_FALSE(r.contains({-1, 1080}));
    EXPECT_FALSE(r.contains({-1921, 5}));
}

TEST(AppPageUrl, JoinsWithOneSlash) {
    // One page path comes without a leading slash and the next with one; both must give a single
    // slash after the host.
    EXPECT_EQ(app_page_url("index.html?capture=1"), "quillex-app://localhost/index.html?capture=1");
    EXPECT_EQ(app_page_url("/camera.html"), "quillex-app://localhost/camera.html");
}

}  // namespace
}  // namespace quillex::platform::detail
