#include <zbar.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "shared/ocr/engines/engines.hpp"
#include "shared/ocr/gray_tiles.hpp"
#include "shared/text/text.hpp"

namespace quillex::ocr::engines {

// zbar.h puts its C interface in this namespace when read as C++.
using namespace zbar;

namespace {

struct ScannerDeleter {
    void operator()(zbar_image_scanner_t* s) const { zbar_image_scanner_destroy(s); }
};
struct ImageDeleter {
    void operator()(zbar_image_t* i) const { zbar_image_destroy(i); }
};

// UTF-8 as it is; other bytes as ISO 8859-1, the QR code's default.
std::string symbol_text(std::string_view bytes) {
    if (text::is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    for (unsigned char c : bytes) text::append_utf8(out, c);
    return out;
}

}  // namespace

std::expected<std::vector<Barcode>, std::string> scan_barcodes(const image::Image& image) {
    std::vector<Barcode> found;
    if (image.width == 0 || image.height == 0) return found;
    // ZBar reads luma only; the same grey the text engines get keeps
    // transparent pixels white.
    GrayImage gray = crop_to_gray(image, 0, image.width, 0, image.height);

    std::unique_ptr<zbar_image_scanner_t, ScannerDeleter> scanner(zbar_image_scanner_create());
    if (!scanner) return std::unexpected(std::string("The barcode scanner could not start."));
    zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, 1);
    // The raw bytes of a QR code: ZBar's own guess of their encoding turns
    // UTF-8 without an ECI marker (what most encoders write) into Shift-JIS.
    zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
    std::unique_ptr<zbar_image_t, ImageDeleter> frame(zbar_image_create());
    if (!frame) return std::unexpected(std::string("The barcode scanner could not start."));
    zbar_image_set_format(frame.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(frame.get(), gray.width, gray.height);
    zbar_image_set_data(frame.get(), gray.pixels.data(), gray.pixels.size(), nullptr);
    if (zbar_scan_image(scanner.get(), frame.get()) < 0)
        return std::unexpected(std::string("The barcode scanner could not read the image."));

    for (const zbar_symbol_t* symbol = zbar_image_first_symbol(frame.get()); symbol != nullptr;
         symbol = zbar_symbol_next(symbol)) {
        const unsigned points = zbar_symbol_get_loc_size(symbol);
        if (points == 0) continue;
        int left = std::numeric_limits<int>::max(), top = left;
        int right = std::numeric_limits<int>::min(), bottom = right;
        for (unsigned i = 0; i < points; ++i) {
            left = std::min(left, zbar_symbol_get_loc_x(symbol, i));
            right = std::max(right, zbar_symbol_get_loc_x(symbol, i));
            top = std::min(top, zbar_symbol_get_loc_y(symbol, i));
            bottom = std::max(bottom, zbar_symbol_get_loc_y(symbol, i));
        }
        Barcode code;
        code.text = symbol_text(
            std::string_view(zbar_symbol_get_data(symbol), zbar_symbol_get_data_length(symbol)));
        code.x = left;
        code.y = top;
        // Corner points are pixel positions, so a box spans one more pixel.
        code.width = right - left + 1;
        code.height = bottom - top + 1;
        found.push_back(std::move(code));
    }
    std::stable_sort(found.begin(), found.end(), [](const Barcode& a, const Barcode& b) {
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    // The image outlives the scan; no data callback is needed.
    zbar_image_set_data(frame.get(), nullptr, 0, nullptr);
    return found;
}

}  // namespace quillex::ocr::engines
