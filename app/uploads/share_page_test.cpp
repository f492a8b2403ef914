/*
 * Checks the parts a share page is made of: escaped text, time labels, text direction, copied
 * stills, the finished HTML and the key prefix under which a page is uploaded. Most tests pass
 * values in memory and compare the strings that come back; only the still test touches the disk.
 * The HTML tests start from page(), change what they need and then look for exact fragments, so a
 * change of spacing or attribute order in the markup shows up here.
 */
#include "app/uploads/share_page.hpp"

#include <gtest/gtest.h>

#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::uploads {
namespace {

// Searches on from one character past each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t count_of(const std::string& text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The values are given by position, so their order must follow the members of SharePageContent.
// With no chapters the page leaves its chapter section out.
SharePageContent page(std::vector<ShareChapter> chapters = {}) {
    return {"Demo",
            "en-US",
            "2025-03-04T10:11:12Z",
            std::move(chapters),
            {"Linked still", "Chapters", "Playback speed", "Download video"}};
}

TEST(SharePage, TextsAndTimesAreWrittenSafely) {
    EXPECT_EQ(share_html_escape(R"(a&b<c>"d"'e')"), "a&amp;b&lt;c&gt;&quot;d&quot;&#39;e&#39;");
    EXPECT_EQ(share_html_escape("plain ünïcode"), "plain ünïcode");
    // Part seconds are cut off, not rounded: 59,999 ms stays at 59 seconds. 3,723,500 ms is 3,723
    // whole seconds, or 1 hour, 2 minutes and 3 seconds. Hours grow past two digits instead of
    // wrapping into days.
    const std::pair<std::uint64_t, const char*> times[] = {
        {0, "00:00:00"}, {3'723'500, "01:02:03"}, {59'999, "00:00:59"}, {360'000'000, "100:00:00"}};
    for (const auto& [millis, label] : times) EXPECT_EQ(share_time_label(millis), label) << millis;
    // The whole tag is compared: "ar" is right to left, while "ar-EG" and the similar looking "tr"
    // are left to right.
    const std::pair<const char*, const char*> directions[] = {
        {"ar", "rtl"}, {"he", "rtl"}, {"ar-EG", "ltr"}, {"tr", "ltr"}, {"en-US", "ltr"}};
    for (const auto& [language, direction] : directions)
        EXPECT_EQ(share_page_direction(language), direction) << language;
}

TEST(SharePage, StillsAreCopiedUnderNumberedNamesOfTheirType) {
    platform::testing::ScopedTempDir dir;
    std::filesystem::create_directories(dir / "page/stills");
    struct Case {
        const char* source;
        std::uint64_t ordinal;
        std::optional<SharePageFile> file;
    };
    // The ordinal is padded to three digits and simply grows beyond them, so 1000 gives
    // still-1000. The last extension decides the type, in lower case. A file named ".png" has a
    // stem and no extension, so it is refused like "noext".
    const Case cases[] = {
        {"shot.JPG", 1, SharePageFile{"stills/still-001.jpg", "image/jpeg"}},
        {"a.b.png", 12, SharePageFile{"stills/still-012.png", "image/png"}},
        {"x.webp", 1000, SharePageFile{"stills/still-1000.webp", "image/webp"}},
        {"x.jpeg", 2, SharePageFile{"stills/still-002.jpeg", "image/jpeg"}},
        {"anim.gif", 3, std::nullopt},
        {".png", 4, std::nullopt},
        {"noext", 5, std::nullopt},
    };
    for (const Case& c : cases) {
        // Every source is written, even those to be refused, so a refusal can't come from a
        // missing file. The bytes include the source's name, which shows that the right file was
        // copied.
        const auto source = dir.write(c.source, std::string("bytes of ") + c.source);
        auto copied = copy_share_still(dir / "page", c.ordinal, source);
        if (!c.file) {
            ASSERT_FALSE(copied) << c.source;
            // A refusal for the type has no reason, since no system call failed; the missing file
            // below brings the system's text.
            EXPECT_EQ(copied.error(), (text::ReasonedError{"recording_still_unavailable", {}}));
            continue;
        }
        ASSERT_TRUE(copied) << c.source << ": " << copied.error().message();
        EXPECT_EQ(*copied, *c.file);
        EXPECT_EQ(dir.read("page/" + c.file->name), std::string("bytes of ") + c.source);
    }
    auto missing = copy_share_still(dir / "page", 9, dir / "missing.png");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(),
              "recording_still_unavailable: No such file or directory (os error 2)");
}

TEST(SharePage, PageWithoutChaptersHasNoChapterSection) {
    const std::string html = share_page_html(page());
    EXPECT_TRUE(html.starts_with("<!doctype html>\n<html lang=\"en-US\" dir=\"ltr\">\n"));
    EXPECT_TRUE(html.ends_with("</script>\n</html>\n"));
    EXPECT_EQ(html.find("<section>"), std::string::npos);
    // The attribute keeps the full time stamp while the visible text is only its date.
    EXPECT_NE(html.find("<time datetime=\"2025-03-04T10:11:12Z\" dir=\"auto\">2025-03-04</time>"),
              std::string::npos);
    EXPECT_EQ(count_of(html, "<option "), 6u);
    EXPECT_NE(html.find("<option value=\"1\" selected>1\u00d7</option>"), std::string::npos);
    // Lines end in a bare newline throughout the page.
    EXPECT_EQ(html.find('\r'), std::string::npos);
}

TEST(SharePage, ChaptersListEveryPointAndLinkTheirStills) {
    // One point of each kind: label and still, neither, and an empty label with a still.
    auto content = page({{5'000, "Intro", "stills/still-001.png"},
                         {7'000, std::nullopt, std::nullopt},
                         {9'000, "", "stills/still-002.jpg"}});
    content.title = R"(Q&A <"one"> 'two')";
    content.language = "ar";
    const std::string html = share_page_html(content);
    EXPECT_NE(html.find("<html lang=\"ar\" dir=\"rtl\">"), std::string::npos);
    const std::string escaped = "Q&amp;A &lt;&quot;one&quot;&gt; &#39;two&#39;";
    // The title is written in three places and must be escaped in each; the next check makes sure
    // that the raw form is nowhere.
    EXPECT_EQ(count_of(html, escaped), 3u) << "title, heading and video label";
    EXPECT_EQ(html.find("<\"one\">"), std::string::npos);
    EXPECT_EQ(count_of(html, "<li>"), 3u);
    // Matches the whole list item, so the order of button, time, label and linked still is fixed.
    // The image's alternative text joins the still's label with the time.
    EXPECT_NE(html.find("      <li><button type=\"button\" data-ms=\"5000\" disabled><bdi "
                        "dir=\"ltr\">00:00:05</bdi> <bdi>Intro</bdi></button> <a "
                        "href=\"stills/still-001.png\"><img src=\"stills/still-001.png\" "
                        "alt=\"Linked still 00:00:05\" loading=\"lazy\"></a></li>\n"),
              std::string::npos)
        << html;
    // With neither label nor still, the item closes straight after the button.
    EXPECT_NE(html.find("data-ms=\"7000\" disabled><bdi dir=\"ltr\">00:00:07</bdi></button></li>"),
              std::string::npos);
    EXPECT_NE(html.find("00:00:09</bdi></button> <a href=\"stills/still-002.jpg\">"),
              std::string::npos)
        << "an empty label adds nothing";
    EXPECT_NE(html.find("    <h2>Chapters</h2>\n    <ol role=\"list\">\n"), std::string::npos);
}

}  // namespace
}  // namespace quillex::uploads

namespace quillex::uploads {
namespace {

TEST(SharePage, KeyPrefixNeedsAnS3DestinationWithAPageLink) {
    namespace up = upload_profiles;
    // Varies only the key template and the page link; the other values stay fixed.
    auto with = [](std::string key_template, std::string link) {
        up::UploadDestination d;
        d.id = "0b3e4c8a-1c2d-4e5f-8a9b-0c1d2e3f4a5b";
        d.endpoint = "https://s3.example.com";
        d.kind = up::S3{"us-east-1", "shots", "AKID", std::move(key_template), std::move(link), {}};
        return d;
    };
    const std::string uuid = "7f3e4c8a-1c2d-4e5f-8a9b-0c1d2e3f4a5b";
    struct Case {
        up::UploadDestination destination;
        std::string expected;  // the prefix, or the error
    };
    // {filename} is replaced where it stands, so "p/{filename}/x" keeps its tail; a template
    // without it gets the name as a last segment, and an empty one gives the name alone. The link
    // must hold {key} once, at the end of its path: text after it, a second {key}, or one in the
    // query or fragment is refused. The last case is a destination left at its defaults, with no
    // S3 settings.
    const Case cases[] = {
        {with("pages/{date}", "https://cdn.example.com/{bucket}/{key}"),
         "pages/2025-03-04/quillex-" + uuid},
        {with("", "https://cdn.example.com/{key}"), "quillex-" + uuid},
        {with("p/{filename}/x", "https://cdn.example.com/{key}"), "p/quillex-" + uuid + "/x"},
        {with("pages", "https://cdn.example.com/{key}/index"), "uploader:invalidPublicTemplate"},
        {with("pages", "https://cdn.example.com/{key}?x=/{key}"), "uploader:invalidPublicTemplate"},
        {with("pages", "https://cdn.example.com/{key}/{key}"), "uploader:invalidPublicTemplate"},
        {with("pages", "https://cdn.example.com/#/{key}"), "uploader:invalidPublicTemplate"},
        {with("../x", "https://cdn.example.com/{key}"), "uploader:invalidKeyTemplate"},
        {up::UploadDestination{}, "uploader:invalidDestination"},
    };
    for (const Case& c : cases) {
        auto prefix = share_page_key_prefix(c.destination, uuid, "2025-03-04");
        EXPECT_EQ(prefix ? *prefix : prefix.error(), c.expected);
    }
}

}  // namespace
}  // namespace quillex::uploads
