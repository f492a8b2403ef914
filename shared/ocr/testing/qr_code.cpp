/*
 * Draws a QR code by running `qrencode` and decoding the PNG it writes, and copies one picture
 * into another row by row. A failed run, a failing exit and output that does not decode each come
 * back as error text.
 */
#include "shared/ocr/testing/qr_code.hpp"

#include <algorithm>
#include <vector>

#include "quillex/platform/process.hpp"

namespace quillex::ocr::testing {

std::expected<image::Image, std::string> qr_code(const std::string& text, int module) {
    platform::SpawnOptions options;
    options.program = "/usr/bin/qrencode";
    // `-o -` sends the PNG to standard output, so the piped output holds the image itself.
    options.arguments = {"-t", "PNG", "-s", std::to_string(module), "-m", "2", "-o", "-", text};
    options.stdout_mode = platform::StdioMode::pipe;
    options.stderr_mode = platform::StdioMode::pipe;
    auto run = platform::run_captured(std::move(options), std::chrono::seconds(60));
    if (!run) return std::unexpected("qrencode: " + run.error().text());
    if (!run->exit.success()) return std::unexpected("qrencode failed: " + run->err);
    const std::vector<std::uint8_t> bytes(run->out.begin(), run->out.end());
    auto decoded = image::decode_image(bytes, image::Format::Png);
    if (!decoded) return std::unexpected(std::string("qrencode wrote no PNG"));
    return std::move(*decoded);
}

void paste(image::Image& onto, const image::Image& part, std::uint32_t x, std::uint32_t y) {
    // Rows are copied singly because the two images differ in width; a pixel is four bytes, so x =
    // 10 starts 40 bytes into the row.
    for (std::uint32_t row = 0; row < part.height; ++row)
        std::copy_n(part.row(row), std::size_t(part.width) * 4, onto.row(y + row) + x * 4);
}

}  // namespace quillex::ocr::testing
