#include <unistd.h>
#include <zbar.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>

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

// ZBar prints its internal assertion texts ("WARNING: decoder/databar.c:...")
// to stderr while it scans; they tell the user nothing and would break the
// one-line-per-diagnostic rule of standard error. stderr becomes, once, a
// stream that passes everything to descriptor 2 except what a thread writes
// while it scans.
thread_local bool g_scanning = false;

ssize_t write_unless_scanning(void*, const char* data, size_t size) {
    if (g_scanning) return static_cast<ssize_t>(size);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(2, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(size);
}

void filter_standard_error() {
    static std::once_flag once;
    std::call_once(once, [] {
        cookie_io_functions_t io{};
        io.write = write_unless_scanning;
        FILE* filtered = ::fopencookie(nullptr, "w", io);
        if (filtered == nullptr) return;
        std::setvbuf(filtered, nullptr, _IONBF, 0);
        std::fflush(stderr);
        // glibc's stderr is a plain variable: the old stream stays valid for
        // a thread still writing to it.
        stderr = filtered;
    });
}

struct ScanningScope {
    ScanningScope() { g_scanning = true; }
    ~ScanningScope() { g_scanning = false; }
    ScanningScope(const ScanningScope&) = delete;
    ScanningScope& operator=(const ScanningScope&) = delete;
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
    filter_standard_error();
    int scanned = 0;
    {
        ScanningScope quiet;
        scanned = zbar_scan_image(scanner.get(), frame.get());
    }
    if (scanned < 0)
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
