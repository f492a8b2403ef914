/*
 * Spools a four-page document into a temporary folder, adds a history thumbnail and sends requests
 * to the scheme handler as different windows. One test walks a table of paths, windows and
 * methods; the other edits a page and swaps a page file for a link, to see what is then served.
 * The manifest cache lives in the fixture's store, so it carries over from request to request.
 */
#include "app/document_review/document_scheme.hpp"

#include <gtest/gtest.h>

#include "app/document/document_spool.hpp"
#include "app/document_review/page_edits.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::document_review {
namespace {

namespace fs = std::filesystem;

// Every byte is 99. A 300 by 20 page has a stride of 1200 and 24000 bytes, and being wider than
// tall it changes visibly when turned.
image::Image grey(std::uint32_t w, std::uint32_t h) {
    image::Image img;
    img.width = w;
    img.height = h;
    img.stride = std::size_t(w) * 4;
    img.pixels.assign(img.stride * h, 99);
    return img;
}

struct Served {
    platform::testing::ScopedTempDir dir;
    DocumentStore store;
    std::string id;
    const std::string history_id = "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";

    Served() {
        store.documents = dir.path() / "documents";
        fs::create_directories(store.documents);
        auto spool =
            document::create_document_spool(store.documents, document::DocumentSource::pages, {});
        EXPECT_TRUE(spool);
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(document::spool_push_page(*spool, grey(300, 20), std::nullopt, std::nullopt,
                                                  false));
        // The folder's name is the document's id; it is read before the spool is moved into
        // spool_finish.
        id = spool->folder().filename().string();
        EXPECT_TRUE(document::spool_finish(std::move(*spool)));
        // Plain text instead of a PNG is enough, since the handler returns the file's bytes
        // without decoding them.
        dir.write("document-thumbnails/" + history_id + ".png", "thumbnail bytes");
    }
    // Fills the full URI as well as the separate path and query: the handler takes the path from
    // the URI but the query from its own field.
    platform::SchemeResponse get(std::string path_and_query, std::string label = "document-review",
                                 std::string method = "GET") {
        platform::SchemeRequest request;
        request.window_label = std::move(label);
        request.method = std::move(method);
        request.uri = "quillex-doc://localhost" + path_and_query;
        const std::size_t q = path_and_query.find('?');
        request.path = path_and_query.substr(0, q);
        if (q != std::string::npos) request.query = path_and_query.substr(q + 1);
        // The temporary folder doubles as the data folder, which is where the history thumbnail
        // was written.
        return serve_document_request(request, {store.documents, dir.path(), &store.cache});
    }
};

// Compares names with exact case and gives an empty string for a missing header, so an absent
// header fails the checks below.
std::string header(const platform::SchemeResponse& r, std::string_view name) {
    for (const auto& h : r.headers)
        if (h.name == name) return h.value;
    return {};
}

TEST(DocumentScheme, WhatIsServedToWhomAndHowLongItMayBeKept) {
    Served s;
    // Indexes start at 0 while file names start at 1, so index 2 is p0003.png.
    const std::string page = "/" + s.id + "/2/full";
    const std::string year = "private, max-age=31536000, immutable";
    struct Case {
        std::string path, label, method;
        std::uint16_t status;
        std::string cache;
    };
    const std::string upper = [&] {
        std::string u = s.id;
        // toupper is undefined for negative values, hence the cast to unsigned char.
        for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
        return u;
    }();
    // Several rows sit on a limit. "0002" is accepted but "00002" has five digits; index 4 is one
    // past the last of four pages; 129 letters and the slash make 130 bytes, over the limit of
    // 128. With two "v=" pieces the first one, p0001.png, decides, so the answer is not kept.
    const Case cases[] = {
        {page, "document-review", "GET", 200, "no-store"},
        {page + "?v=p0003.png", "document-review", "GET", 200, year},
        {page + "?x=1&v=p0003.png", "document-review", "GET", 200, year},
        {page + "?v=p0001.png&v=p0003.png", "document-review", "GET", 200, "no-store"},
        {page + "?v=", "document-review", "GET", 200, "no-store"},
        {"/" + s.id + "/2/thumb?v=p0003.png", "document-review", "GET", 200, year},
        {"/" + s.id + "/0002/full", "document-review", "GET", 200, "no-store"},
        {"/" + s.id + "%2F2%2ffull", "document-review", "GET", 200, "no-store"},
        {page, "document-review", "POST", 405, "no-store"},
        {page, "document-review", "HEAD", 405, "no-store"},
        {page, "main", "GET", 404, "no-store"},
        {page + ".png", "document-review", "GET", 404, "no-store"},
        {"/" + upper + "/2/full", "document-review", "GET", 404, "no-store"},
        {"/" + s.id + "/00002/full", "document-review", "GET", 404, "no-store"},
        {"/" + s.id + "/4/full", "document-review", "GET", 404, "no-store"},
        {"/" + s.id + "/2/full/", "document-review", "GET", 404, "no-store"},
        {"/" + s.id + "/2/other", "document-review", "GET", 404, "no-store"},
        {"/" + s.id + "/../../x", "document-review", "GET", 404, "no-store"},
        {"/history/" + s.history_id, "main", "GET", 200, year},
        {"/history/" + s.history_id, "document-review", "GET", 404, "no-store"},
        {"/history/zz", "main", "GET", 404, "no-store"},
        {"/" + std::string(129, 'a'), "document-review", "GET", 404, "no-store"},
    };
    for (const Case& c : cases) {
        const auto r = s.get(c.path, c.label, c.method);
        EXPECT_EQ(r.status, c.status) << c.path << " " << c.label << " " << c.method;
        EXPECT_EQ(header(r, "cache-control"), c.cache) << c.path;
        EXPECT_EQ(header(r, "access-control-allow-origin"), std::string(platform::kAppOrigin));
        EXPECT_EQ(header(r, "X-Content-Type-Options"), "nosniff");
        if (c.status == 200) {
            EXPECT_EQ(r.content_type, "image/png");
            EXPECT_FALSE(r.body.empty());
        } else {
            // A refusal must not carry any content, whichever check caused it.
            EXPECT_TRUE(r.body.empty()) << c.path;
        }
    }
    EXPECT_EQ(s.get("/history/" + s.history_id, "main").body, "thumbnail bytes");
}

TEST(DocumentScheme, ATurnedPageIsServedOnlyUnderItsNewFile) {
    Served s;
    const std::string page = "/" + s.id + "/1/full";
    const auto before = s.get(page + "?v=p0002.png");
    ASSERT_EQ(before.status, 200);
    // Turns the page at index 1. An error from the edit becomes false through value_or and stops
    // the test here.
    ASSERT_TRUE(run_page_edit(s.store, s.id, [](SpoolEdit& e, const DocumentManifest& m) {
                    return rotate_pages(e, m, std::vector<std::uint32_t>{1}, 1);
                }).value_or(false));
    // Files p0001 to p0004 exist already, so the turned page is written as p0005.png.
    const auto after = s.get(page + "?v=p0005.png");
    ASSERT_EQ(after.status, 200);
    EXPECT_EQ(header(after, "cache-control"), "private, max-age=31536000, immutable");
    EXPECT_NE(after.body, before.body);
    // The old name no longer matches the manifest, so the answer must not be kept under that
    // address.
    EXPECT_EQ(header(s.get(page + "?v=p0002.png"), "cache-control"), "no-store");
    // A page file that became a link is refused.
    fs::remove(s.store.documents / s.id / "p0001.png");
    // The link leads to a real page of the same document, so the 404 is owed to the link and not
    // to a missing target. Index 0 was not edited and still names p0001.png.
    fs::create_symlink(s.store.documents / s.id / "p0003.png",
                       s.store.documents / s.id / "p0001.png");
    EXPECT_EQ(s.get("/" + s.id + "/0/full").status, 404);
}

}  // namespace
}  // namespace quillex::document_review
