/*
 * Checks the edge limit, the staged file and the source descriptions, mostly through tables of
 * cases. The staging tests write into temporary folders and then inspect the file itself, by
 * decoding it, walking its JPEG segments or comparing its text, so a correct answer cannot hide a
 * wrong file. Their images come from two builders that give the same pixels on each run.
 */
#include "app/cli_server/agent_image.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::cli_server {
namespace {

image::Image filled(std::uint32_t w, std::uint32_t h, std::uint8_t alpha = 255) {
    image::Image img;
    img.width = w;
    img.height = h;
    // Rows are packed without padding, which lets noise() find each alpha byte at i % 4 == 3.
    img.stride = std::size_t(w) * 4;
    img.pixels.assign(img.stride * h, 0);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = img.row(y) + x * 4;
            // The colour bytes wrap modulo 256: x = 40 gives 280, stored as 24.
            p[0] = static_cast<std::uint8_t>(x * 7);
            p[1] = static_cast<std::uint8_t>(y * 13);
            p[2] = static_cast<std::uint8_t>(x ^ y);
            p[3] = alpha;
        }
    return img;
}

// Pixels that do not compress: a PNG of about 4 bytes a pixel.
image::Image noise(std::uint32_t side, std::uint8_t alpha) {
    image::Image img = filled(side, side, alpha);
    // A xorshift generator with a fixed seed. The state must not start at 0, since shifts and
    // exclusive ors would keep it there.
    std::uint32_t state = 2463534242u;
    for (std::size_t i = 0; i < img.pixels.size(); ++i) {
        // Alpha keeps the value the caller chose; random alpha would make the opaque case
        // transparent and so keep it PNG.
        if (i % 4 == 3) continue;
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        img.pixels[i] = static_cast<std::uint8_t>(state);
    }
    return img;
}

TEST(AgentImage, EdgeLimits) {
    // No limit given, below the range, negative, above the range, and inside it, where the value
    // passes unchanged.
    const std::pair<std::optional<std::int64_t>, std::uint32_t> cases[] = {
        {std::nullopt, 1568}, {10, 64}, {-5, 64}, {9999, 2048}, {800, 800},
    };
    for (const auto& [given, limit] : cases) EXPECT_EQ(agent_edge_limit(given), limit);
}

TEST(AgentImage, StagesTheScaledImage) {
    struct Case {
        std::uint32_t w, h;
        std::optional<std::int64_t> max_edge;
        std::uint32_t out_w, out_h;
        double scale;
    };
    // The second row sits exactly on the limit and must not be scaled. The third asks for 10,
    // which is raised to 64, and its height survives only because a rounded 0 becomes 1.
    const Case cases[] = {
        {4000, 3000, std::nullopt, 1568, 1176, 0.392},
        {1568, 1568, std::nullopt, 1568, 1568, 1.0},
        {3000, 10, 10, 64, 1, 64.0 / 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        platform::testing::ScopedTempDir dir;
        auto answer = stage_agent_handoff(dir.path(), filled(c.w, c.h), c.max_edge);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->find("width")->as_u64(), c.out_w);
        EXPECT_EQ(answer->find("height")->as_u64(), c.out_h);
        EXPECT_DOUBLE_EQ(answer->find("scale")->as_double(), c.scale);
        const auto bytes = platform::read_file(dir.path() / "screenshot");
        ASSERT_TRUE(bytes);
        const std::string format = answer->find("format")->as_string();
        // The answer's format picks the decoder, as the table does not say which of the two
        // formats a case yields.
        auto decoded = image::decode_image(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()),
            format == "png" ? image::Format::Png : image::Format::Jpeg);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, c.out_w);
        EXPECT_EQ(decoded->height, c.out_h);
    }
}

// The sampling factors of the JPEG's three components (0x11 each for full
// colour resolution), from its start-of-frame segment; empty when none.
std::vector<int> jpeg_sampling(const std::string& jpeg) {
    // Starts after the two-byte start-of-image marker. Each segment is then 0xFF, a marker byte
    // and a big-endian length, so any other byte in the first place ends the walk.
    for (std::size_t i = 2; i + 1 < jpeg.size();) {
        if (static_cast<unsigned char>(jpeg[i]) != 0xFF) return {};
        const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
        const std::size_t length = (std::size_t(static_cast<unsigned char>(jpeg[i + 2])) << 8) |
                                   static_cast<unsigned char>(jpeg[i + 3]);
        // Start of frame for baseline (0xC0) and progressive (0xC2) JPEG.
        if (marker == 0xC0 || marker == 0xC2) {
            std::vector<int> factors;
            // After the marker and length come one byte of precision and two each for height and
            // width, which puts the component count at i + 9. Each component then takes three
            // bytes, id, sampling and table, so the sampling bytes sit at i + 11, i + 14 and i +
            // 17.
            const int components = static_cast<unsigned char>(jpeg[i + 9]);
            for (int c = 0; c < components; ++c)
                factors.push_back(static_cast<unsigned char>(jpeg[i + 11 + 3 * c]));
            return factors;
        }
        // The length counts its own two bytes but not the marker: a segment of length 16 moves the
        // walk on by 18.
        i += 2 + length;
    }
    return {};
}

TEST(AgentImage, LargeOpaqueImagesBecomeJpegTransparentOnesStayPng) {
    // Two folders, because a second `screenshot` in the same one would be refused. A side of 1000
    // is under the default limit of 1568, so no resampling smooths the noise.
    platform::testing::ScopedTempDir opaque, clear;
    // Noise of this size gives a PNG well over 2 MiB.
    EXPECT_EQ(stage_agent_handoff(opaque.path(), noise(1000, 255), std::nullopt)
                  ->find("format")
                  ->as_string(),
              "jpeg");
    // The JPEG keeps the colour at full resolution, as every JPEG the app saves.
    EXPECT_EQ(jpeg_sampling(opaque.read("screenshot")), (std::vector<int>{0x11, 0x11, 0x11}));
    // The colours match the opaque case and alpha is one step lower, so transparency alone decides
    // the format, even past the size cap.
    EXPECT_EQ(stage_agent_handoff(clear.path(), noise(1000, 254), std::nullopt)
                  ->find("format")
                  ->as_string(),
              "png");
}

TEST(AgentImage, AnExistingScreenshotIsNotReplaced) {
    platform::testing::ScopedTempDir dir;
    // The file exists before staging starts, so the call gets through encoding and fails at the
    // write.
    dir.write("screenshot", "keep");
    auto answer = stage_agent_handoff(dir.path(), filled(4, 4), std::nullopt);
    ASSERT_FALSE(answer);
    // Only the path at the start of the message is fixed here; the wording after it is left open.
    EXPECT_TRUE(answer.error().starts_with((dir.path() / "screenshot").string() + ": "))
        << answer.error();
    EXPECT_EQ(dir.read("screenshot"), "keep");
}

TEST(AgentImage, NotificationBodiesAndSources) {
    using K = AgentSource::Kind;
    struct Case {
        AgentSource source;
        std::string body;
        std::string json;
    };
    // The values after the kind are x, y, width, height, id, name and app_name, in the order the
    // struct declares them, so monitor and window rows fill the rectangle with zeros.
    const Case cases[] = {
        {{K::desktop}, "", R"({"kind":"desktop"})"},
        {{K::region, 1, 2, 30, 40},
         "Capture region · 1, 2 · 30 × 40",
         R"({"kind":"region","rect":{"height":40,"width":30,"x":1,"y":2}})"},
        {{K::monitor, 0, 0, 0, 0, 7, "HDMI-1"},
         "HDMI-1",
         R"({"id":7,"kind":"monitor","name":"HDMI-1"})"},
        {{K::monitor, 0, 0, 0, 0, 7, ""}, "#7", R"({"id":7,"kind":"monitor","name":""})"},
        {{K::window, 0, 0, 0, 0, 9, "Notes", "gedit"},
         "Notes · gedit",
         R"({"appName":"gedit","id":9,"kind":"window","title":"Notes"})"},
        {{K::window, 0, 0, 0, 0, 9, "", "gedit"},
         "gedit",
         R"({"appName":"gedit","id":9,"kind":"window","title":""})"},
        {{K::window, 0, 0, 0, 0, 9, "", ""},
         "Capture active window #9",
         R"({"appName":"","id":9,"kind":"window","title":""})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(agent_notification_body(c.source, "en"), c.body);
        // The expected text has its keys in alphabetical order, not in the order
        // agent_source_value adds them.
        EXPECT_EQ(json::write_compact(agent_source_value(c.source)), c.json);
    }
}

}  // namespace
}  // namespace quillex::cli_server
