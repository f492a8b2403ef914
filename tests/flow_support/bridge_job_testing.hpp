// Job folders written by the bridge's own job writer, for the import tests.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "bridge/job_writer.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/files.hpp"
#include "shared/image/image.hpp"

namespace quillex::document_capture::testing {

namespace fs = std::filesystem;

// Every row differs from its neighbours, so a misplaced row shows.
inline image::Image rows_pattern(std::uint32_t w, std::uint32_t h, std::uint32_t first_row) {
    image::Image img;
    img.width = w;
    img.height = h;
    // Rows are packed without padding, so a 10 pixel wide image has a stride of 40 bytes.
    img.stride = std::size_t(w) * 4;
    img.pixels.resize(img.stride * h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // The row number counts on from first_row, so a pattern starting at row 100 continues
            // one of 100 rows that started at 0. Its low byte goes to red and the next byte to
            // green: row 300 is stored as 44 and 1.
            const std::uint32_t r = first_row + y;
            std::uint8_t* p = &img.pixels[y * img.stride + x * 4];
            p[0] = std::uint8_t(r);
            p[1] = std::uint8_t(r >> 8);
            p[2] = std::uint8_t(x * 3);
            p[3] = 255;
        }
    return img;
}

inline std::vector<std::uint8_t> png(const image::Image& img) {
    return *image::encode_png(image::view_of(img));
}

inline image::Image read_page(const fs::path& path) {
    auto bytes = platform::read_file(path);
    EXPECT_TRUE(bytes);
    auto page = image::decode_image(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()),
        image::Format::Png);
    EXPECT_TRUE(page);
    // A failed decode is recorded above without ending the test, and the caller gets an image of
    // no size.
    return page ? std::move(*page) : image::Image{};
}

// Member order matters: the paths need dir, the writer needs data, and job needs the writer.
// Destruction runs in reverse, so dir outlives the writer.
struct BridgeJob {
    platform::testing::ScopedTempDir dir;
    fs::path data = dir.path() / "data";
    fs::path documents = dir.path() / "documents";
    bridge::JobWriter writer = *bridge::JobWriter::begin(
        data, bridge::JobBegin{"0f8e2c4a-1b3d-4e5f-8a9b-0c1d2e3f4a5b", "2026-12-28T07:00:00Z"});
    std::optional<bridge::CommittedJob> committed;
    fs::path job = writer.job_folder();

    BridgeJob() { fs::create_directories(documents); }
    // A job in the data folder of a running app.
    explicit BridgeJob(fs::path data_folder) : data(std::move(data_folder)) {
        fs::create_directories(documents);
    }

    void section(double dpr, bridge::CssSize viewport, bridge::CssSize doc) {
        bridge::JobSection s;
        s.index = std::uint32_t(writer.sections().size());
        s.title = "Page " + std::to_string(s.index);
        s.url = "https://example.org/" + std::to_string(s.index);
        s.dpr = dpr;
        s.zoom = 1;
        s.viewport = viewport;
        s.doc = doc;
        writer.sections().push_back(s);
    }
    // Needs an earlier section() call, as the tile joins the last section. The third tile of
    // section 0 is named s000/t00002.png. A failed write returns before the entry is added.
    void tile(const image::Image& img, double x, double y, double w, double h) {
        bridge::JobSection& s = writer.sections().back();
        const std::string name = fmt::format("s{:03}/t{:05}.png", s.index, s.tiles.size());
        ASSERT_TRUE(writer.write_job_file(name, png(img)));
        s.tiles.push_back(bridge::TileEntry{name, x, y, w, h, {}});
    }
    // On failure the assertion leaves only this function, and committed stays empty.
    void commit() {
        ASSERT_TRUE(writer.flush_section_layer());
        auto done = writer.commit(writer.manifest());
        ASSERT_TRUE(done);
        committed = std::move(*done);
    }
};

// Counts direct children only, and throws if the folder cannot be opened.
inline std::size_t entries(const fs::path& folder) {
    return std::size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

}  // namespace quillex::document_capture::testing
