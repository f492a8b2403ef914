// A small reviewed document for the export tests: pages of plain colour in
// one or more sections, each page with a text layer naming it.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/document/document_spool.hpp"
#include "app/document_review/pdf_export.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::document_review::testing {

// Fills all bytes with the shade, then sets every fourth one to 255, which gives an opaque grey.
// For 4 x 3 pixels the stride is 16 and the buffer 48 bytes, 12 of them alpha. Rows have no
// padding.
inline image::Image plain_page(std::uint32_t w, std::uint32_t h, std::uint8_t shade) {
    image::Image img;
    img.width = w;
    img.height = h;
    // Widened before the multiplication, so that a large width cannot overflow 32 bits.
    img.stride = std::size_t(w) * 4;
    img.pixels.assign(img.stride * h, shade);
    for (std::size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 255;
    return img;
}

// A type of its own keeps the constructor for page heights apart from the one for words.
struct Heights {
    std::vector<std::uint32_t> rows;
};

// Owns the folder, the document and all that an export reports back. A job from it points into
// this object, so the object must outlive the job; the atomic member also keeps it from being
// copied or moved.
struct ExportedDocument {
    platform::testing::ScopedTempDir dir;
    std::filesystem::path out, data;
    CachedManifest manifest;
    std::vector<std::pair<std::filesystem::path, bool>> recorded;  // path, with a thumbnail
    std::vector<std::uint32_t> progress;
    std::atomic<bool> cancel{false};
    std::optional<std::uint32_t> cancel_at;

    // Pages of 600 x 800, each with a text span of its word and a link.
    explicit ExportedDocument(std::vector<std::string> words) {
        std::vector<std::pair<image::Image, std::optional<pdf::PageLayer>>> pages;
        // Raised before each use, so the pages get 100, 140, 180 and 220; a fifth would wrap
        // around to 4. Neighbouring pages therefore differ in colour.
        std::uint8_t shade = 60;
        for (const std::string& word : words) {
            pdf::PageLayer layer;
            layer.text.push_back({word, 40, 40, 400, 60});
            layer.links.push_back({"https://example.com/" + word, 40, 200, 200, 40});
            pages.emplace_back(plain_page(600, 800, shade += 40), layer);
        }
        spool(std::move(pages));
    }
    // Pages 30 wide of these heights, without layers.
    explicit ExportedDocument(Heights heights) {
        std::vector<std::pair<image::Image, std::optional<pdf::PageLayer>>> pages;
        std::uint8_t shade = 40;
        for (const std::uint32_t h : heights.rows)
            pages.emplace_back(plain_page(30, h, shade += 40), std::nullopt);
        spool(std::move(pages));
    }
    ExportJob job() {
        ExportJob j;
        j.data_folder = data;
        j.output_folder = out;
        j.cancel = &cancel;
        j.progress = [this](std::uint32_t done, std::uint32_t) {
            progress.push_back(done);
            // Set from inside the progress call, so the export meets the cancel at its next check,
            // as if the user had cancelled between two pages.
            if (cancel_at && done == *cancel_at) cancel = true;
        };
        j.record = [this](const std::filesystem::path& p, const std::optional<image::Image>& t) {
            recorded.emplace_back(p, t.has_value());
        };
        return j;
    }
    // Leaves the chosen path unset, so the export goes to the job's output folder unless a test
    // sets one.
    PdfExportRequest request(std::vector<std::uint32_t> selection) const {
        PdfExportRequest r;
        r.manifest = manifest;
        r.selection = std::move(selection);
        r.names.name_template = "Export";
        r.names.default_stem = "stem";
        r.names.extension = "pdf";
        return r;
    }
    std::set<std::string> files(const std::filesystem::path& folder) const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            names.insert(e.path().filename().string());
        return names;
    }

  private:
    // A function of its own because ASSERT_TRUE returns from the function it stands in, which a
    // constructor does not allow.
    void spool(std::vector<std::pair<image::Image, std::optional<pdf::PageLayer>>> pages) {
        out = dir.path() / "out";
        data = dir.path() / "data";
        std::filesystem::create_directories(out);
        std::filesystem::create_directories(data / "documents");
        auto spool = document::create_document_spool(
            data / "documents", document::DocumentSource::scroll, {"Report", {}, {}});
        ASSERT_TRUE(spool);
        for (const auto& [image, layer] : pages)
            EXPECT_TRUE(document::spool_push_page(*spool, image, 96.0, layer, false));
        // The folder is named by the document's id. It is read now because finishing the document
        // takes the spool away.
        const std::string id = spool->folder().filename().string();
        EXPECT_TRUE(document::spool_finish(std::move(*spool)));
        // The cache ends with this function; the shared pointer keeps the manifest for the tests.
        ManifestCache cache;
        manifest = *cached_document_manifest(cache, data / "documents", id);
    }
};

}  // namespace quillex::document_review::testing
