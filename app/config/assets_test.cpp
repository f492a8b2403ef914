/*
 * Tests the lookup, unpacking, headers and content types on a small hand-made table, then checks
 * the real embedded table for paths that its own files name but it does not hold. Both go through
 * serve_asset, so the text being searched is the text a web view would receive.
 */
#include "app/config/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/config/config.hpp"

namespace quillex::config {
namespace {

// Compresses a text the way the table stores it. `size` goes in as the capacity and comes back as
// the packed length, to which the buffer is then cut.
std::vector<unsigned char> pack(std::string_view text) {
    std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
    std::vector<unsigned char> out(size);
    // EXPECT and not ASSERT, as ASSERT can only be used in functions that return void.
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                      out.data()));
    out.resize(size);
    return out;
}

// A small table: a main page, a nested page, a script and a damaged record.
struct Fixture {
    // The records view these vectors and the table views the records, so the members must stay in
    // this order, and a copied Fixture would still point into the original.
    std::vector<unsigned char> index = pack("<main page>");
    std::vector<unsigned char> guide = pack("<guide page>");
    std::vector<unsigned char> script = pack("export {}");
    // Not a valid brotli stream, so unpacking it has to fail.
    std::vector<unsigned char> broken = {1, 2, 3, 4};
    // The last number must be the exact unpacked length, for instance 11 for "<main page>", or
    // serve_asset answers 500.
    std::vector<AssetRecord> records{
        {"/index.html", index, 11},
        {"/docs/index.html", guide, 12},
        {"/assets/main-abc.js", script, 9},
        {"/broken.css", broken, 40},
    };
    // Made-up digests: page_policy copies them as they stand and does not compare them with the
    // scripts.
    std::vector<std::string_view> digests{"'sha256-AAAA'", "'sha256-BBBB'"};
    AssetTable table{records, digests};
};

TEST(Assets, LookupFallsBackToPagesAndTheMainPage) {
    Fixture f;
    // "index.html" without its slash misses on all the direct tries and reaches "/index.html" as
    // the last fallback, while "/docs/index" is found by adding ".html".
    const struct {
        std::string_view path;
        std::string_view body;
    } cases[] = {
        {"/index.html", "<main page>"},
        {"index.html", "<main page>"},
        {"/settings", "<main page>"},
        {"/", "<main page>"},
        {"/docs", "<guide page>"},
        {"/docs/index", "<guide page>"},
        {"/assets/main-abc.js", "export {}"},
    };
    for (const auto& c : cases) {
        const auto response = serve_asset(f.table, c.path);
        EXPECT_EQ(response.status, 200) << c.path;
        EXPECT_EQ(response.body, c.body) << c.path;
    }
}

TEST(Assets, PagesCarryThePolicyWithScriptDigests) {
    Fixture f;
    const auto page = serve_asset(f.table, "/index.html");
    // The header is set in mixed case and looked up in lower case, so this also relies on a lookup
    // that ignores case.
    const std::string* policy = platform::find_header(page.headers, "content-security-policy");
    ASSERT_NE(policy, nullptr);
    EXPECT_TRUE(policy->starts_with(application_config().content_security_policy));
    EXPECT_TRUE(policy->ends_with("; script-src 'self' 'sha256-AAAA' 'sha256-BBBB'"));
    EXPECT_EQ(page.content_type, "text/html; charset=utf-8");

    const auto script = serve_asset(f.table, "/assets/main-abc.js");
    EXPECT_EQ(script.content_type, "text/javascript; charset=utf-8");
    // Scripts go out without the policy; it belongs to pages.
    EXPECT_EQ(platform::find_header(script.headers, "content-security-policy"), nullptr);
}

TEST(Assets, DamagedRecordIsAnErrorNotGarbage) {
    Fixture f;
    const auto response = serve_asset(f.table, "/broken.css");
    EXPECT_EQ(response.status, 500);
    // The body buffer starts as 40 zero bytes, and none of them may reach the answer.
    EXPECT_EQ(response.body.find('\0'), std::string::npos);
}

// Covers an upper-case extension, a name with hyphens, a name without a dot and a dot that belongs
// to a directory.
TEST(Assets, ContentTypes) {
    const struct {
        std::string_view path, type;
    } cases[] = {
        {"/a.css", "text/css; charset=utf-8"},
        {"/brand/quillex-mark.png", "image/png"},
        {"/clip.MP4", "video/mp4"},
        {"/assets/de-DE-x1.js", "text/javascript; charset=utf-8"},
        {"/noext", "application/octet-stream"},
        {"/dir.v2/file", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

// The real table: the pages, their scripts and every file they name.
TEST(EmbeddedAssets, EveryReferencedPathIsInTheTable) {
    const AssetTable& table = embedded_assets();
    std::set<std::string, std::less<>> paths;
    for (const auto& record : table.records) paths.emplace(record.path);
    ASSERT_TRUE(paths.contains("/index.html"));
    ASSERT_TRUE(paths.contains("/brand/quillex-mark.png"));

    // Absolute paths, paths relative to the site root (the preload list) and
    // module imports relative to the importing chunk.
    const std::regex reference(
        R"re(["'(`]((?:/|\./)?(?:assets/|brand/)?[A-Za-z0-9_.@-]+\.(?:js|css|png|mp4))["')`])re");
    // From "/assets/a.js", "./b.js" becomes "/assets/b.js"; "assets/b.js" only gains a leading
    // slash, and "/brand/b.png" stays as it is.
    const auto resolve = [](std::string_view from, std::string found) {
        if (found.starts_with("./"))
            return std::string(from.substr(0, from.rfind('/') + 1)) + found.substr(2);
        if (found.starts_with('/')) return found;
        return "/" + found;
    };
    std::size_t scripts = 0;
    // Counted so that a pattern that matches nothing cannot let the test pass without checking a
    // path.
    std::size_t references = 0;
    for (const auto& record : table.records) {
        if (!record.path.ends_with(".html") && !record.path.ends_with(".js") &&
            !record.path.ends_with(".css"))
            continue;
        // Kept in a named variable because the regex iterator points into its body throughout the
        // loop.
        const auto response = serve_asset(table, record.path);
        ASSERT_EQ(response.status, 200) << record.path;
        if (record.path.ends_with(".js")) ++scripts;
        for (std::sregex_iterator it(response.body.begin(), response.body.end(), reference), end;
             it != end; ++it) {
            const std::string found = (*it)[1].str();
            // A file name without any directory may be ordinary text in a script, so it is not
            // taken as a reference.
            if (!found.starts_with("./") && found.find('/') == std::string::npos)
                continue;  // a bare word
            ++references;
            EXPECT_TRUE(paths.contains(resolve(record.path, found)))
                << record.path << " names " << found;
        }
    }
    // Expects one digest for each .js record, so a script added without its digest shows up here.
    EXPECT_EQ(table.script_digests.size(), scripts);
    // The pages load their entry script, which imports the views.
    EXPECT_GT(references, scripts);
}

}  // namespace
}  // namespace quillex::config
