/*
 * Drives the image conversion mode end to end through in-memory files: a small generated PNG goes
 * in, and the exit code, the output and the error text are checked afterwards. A table pairs each
 * input with either the format expected back or a refusal. The output is judged by detecting its
 * format and decoding it, so no encoded bytes are fixed in the test.
 */
#include "cli/images/convert_image.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "shared/image/image.hpp"

namespace quillex::cli_front {
namespace {

// A file in memory holding `bytes`, read from its start.
int memory_file(std::string_view bytes) {
    const int fd = ::memfd_create("convert", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

// Rewinds first, since writing leaves the offset at the end of the data, then reads in chunks
// until end of file or an error.
std::string contents(int fd) {
    std::string out;
    ::lseek(fd, 0, SEEK_SET);
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    return out;
}

std::string small_png() {
    image::Image picture{7, 5, 7 * 4, std::vector<std::uint8_t>(7 * 5 * 4)};
    // Every fourth byte is alpha and fully opaque, so JPEG, which has no alpha, can hold the
    // picture. The others wrap at 256: byte 8 is 8 * 37 = 296, stored as 40.
    for (std::size_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(i * 37);
    auto png = image::encode_png(image::view_of(picture));
    EXPECT_TRUE(png.has_value());
    return std::string(png->begin(), png->end());
}

// The mode the tool runs in quillex-cli-images: the result on the output,
// or nothing there, the reason on the error stream and exit code 1.
TEST(ConvertImageMode, ConvertsOrTellsWhy) {
    struct Case {
        std::string format;
        std::string input;
        std::optional<image::Format> result;  // none: refused
        // For a refused case, an empty string here means that any non-empty reason will do.
        std::string reason;
    };
    const std::string png = small_png();
    const std::vector<Case> cases = {
        {"jpeg", png, image::Format::Jpeg, ""},
        {"webp", png, image::Format::Webp, ""},
        {"png", png, image::Format::Png, ""},
        {"gif", png, std::nullopt, "unknown image format: gif\n"},
        {"jpeg", "not an image", std::nullopt, ""},
        {"jpeg", png.substr(0, png.size() / 2), std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format + " of " + std::to_string(c.input.size()) + " bytes");
        const int in = memory_file(c.input), out = memory_file(""), err = memory_file("");
        const int code = run_convert_image_mode(c.format, in, out, err);
        const std::string written = contents(out), reason = contents(err);
        if (c.result) {
            EXPECT_EQ(code, 0) << reason;
            EXPECT_EQ(reason, "");
            const std::span bytes(reinterpret_cast<const std::uint8_t*>(written.data()),
                                  written.size());
            EXPECT_EQ(image::detect_format(bytes), c.result);
            auto decoded = image::decode_checked(bytes);
            ASSERT_TRUE(decoded.has_value());
            // Only the size is compared, as JPEG does not keep exact pixels.
            EXPECT_EQ(decoded->image.width, 7u);
            EXPECT_EQ(decoded->image.height, 5u);
        } else {
            EXPECT_EQ(code, 1);
            EXPECT_EQ(written, "");
            EXPECT_FALSE(reason.empty());
            if (!c.reason.empty()) {
                EXPECT_EQ(reason, c.reason);
            }
        }
        for (int fd : {in, out, err}) ::close(fd);
    }
}

}  // namespace
}  // namespace quillex::cli_front
