#include "app/ocr/scan_commands.hpp"

#include <cstring>

#include "shared/image/image.hpp"
#include "shared/json/json.hpp"
#include "shared/json/record.hpp"

namespace quillex::app_ocr {

struct BinaryScanMeta {
    std::optional<std::string> literal;
};

const json::Record<BinaryScanMeta>& json_record(json::For<BinaryScanMeta>) {
    static const auto record =
        json::Record<BinaryScanMeta>("BinaryScanMeta").field("literal", &BinaryScanMeta::literal);
    return record;
}

namespace {

constexpr image::Format kScanFormats[] = {image::Format::Png, image::Format::Jpeg,
                                          image::Format::Gif, image::Format::Webp,
                                          image::Format::Bmp};

std::optional<std::string> scan_and_write(const image::Image& image,
                                          std::optional<std::string_view> literal,
                                          const text_scan::ScanEngines& engines) {
    auto result = text_scan::sensitive_scan_image(image, literal, engines);
    if (!result) return std::nullopt;
    return write_scan_result(*result);
}

}  // namespace

std::optional<BinaryScanRequest> parse_binary_scan_body(std::string_view body) {
    if (body.size() < 4) return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
    const std::uint32_t n = std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
                            (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
    if (n < 1 || n > kMaxScanHeaderBytes || body.size() - 4 < n) return std::nullopt;
    auto meta = json::from_text<BinaryScanMeta>(body.substr(4, n));
    if (!meta) return std::nullopt;
    const std::size_t image_size = body.size() - 4 - n;
    if (meta->literal && meta->literal->size() > kMaxScanLiteralBytes) return std::nullopt;
    if (image_size == 0 || image_size > kMaxScanImageBytes) return std::nullopt;
    return BinaryScanRequest{std::move(meta->literal), {bytes + 4 + n, image_size}};
}

std::string write_scan_result(const text_scan::SensitiveScanResult& result) {
    json::Writer w;
    w.begin_object().key("proposals").begin_array();
    for (const auto& p : result.proposals) {
        w.begin_object().field("category", text_scan::category_name(p.category));
        w.key("boxes").begin_array();
        for (const auto& b : p.boxes)
            w.begin_object()
                .field("x", b.x)
                .field("y", b.y)
                .field("width", b.width)
                .field("height", b.height)
                .end_object();
        w.end_array().end_object();
    }
    w.end_array().key("ocr");
    if (result.ocr)
        w.value(text_scan::ocr_state_name(*result.ocr));
    else
        w.value(nullptr);
    w.key("faces_available");
    if (result.faces_available)
        w.value(*result.faces_available);
    else
        w.value(nullptr);
    w.end_object();
    return w.take();
}

std::optional<std::string> scan_crop_image(const image::Image& image,
                                           std::optional<std::string_view> literal,
                                           const text_scan::ScanEngines& engines) {
    if (literal && literal->size() > kMaxScanLiteralBytes) return std::nullopt;
    return scan_and_write(image, literal, engines);
}

std::optional<std::string> scan_crop_binary(std::string_view body,
                                            const text_scan::ScanEngines& engines) {
    auto request = parse_binary_scan_body(body);
    if (!request) return std::nullopt;
    auto decoded = image::decode_checked(request->image, kScanFormats);
    if (!decoded) return std::nullopt;
    return scan_and_write(decoded->image, request->literal, engines);
}

}  // namespace quillex::app_ocr
