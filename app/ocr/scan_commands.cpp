/*
 * Turns a scan request into a scan of its image and writes the result as JSON. A binary body is
 * split into header and image, checked against the size limits, decoded and handed to the scan
 * engines; an image that is already decoded enters later and has only its literal checked. The
 * JSON tables are built once, on first use, and are shared by all later calls.
 */
#include "app/ocr/scan_commands.hpp"

#include <cstring>

#include "shared/image/image.hpp"
#include "shared/json/json.hpp"
#include "shared/json/record.hpp"

namespace quillex::text_scan {

const json::Enumeration<SensitiveCategory>& json_enum(json::For<SensitiveCategory>) {
    using C = SensitiveCategory;
    // The strings come from `category_name`, so the JSON and the rest of the program use one
    // spelling. The table is a local static: its initialization is thread-safe and the returned
    // reference stays valid.
    static const json::Enumeration<C> names("SensitiveCategory",
                                            {{category_name(C::secret), C::secret},
                                             {category_name(C::email), C::email},
                                             {category_name(C::iban), C::iban},
                                             {category_name(C::ip), C::ip},
                                             {category_name(C::card), C::card},
                                             {category_name(C::phone), C::phone},
                                             {category_name(C::face), C::face},
                                             {category_name(C::literal), C::literal}});
    return names;
}

const json::Enumeration<OcrState>& json_enum(json::For<OcrState>) {
    static const json::Enumeration<OcrState> names(
        "OcrState", {{ocr_state_name(OcrState::read), OcrState::read},
                     {ocr_state_name(OcrState::no_text), OcrState::no_text},
                     {ocr_state_name(OcrState::unavailable), OcrState::unavailable}});
    return names;
}

const json::Record<SensitiveProposal>& json_record(json::For<SensitiveProposal>) {
    static const auto record = json::Record<SensitiveProposal>("SensitiveProposal")
                                   .field("category", &SensitiveProposal::category)
                                   .field("boxes", &SensitiveProposal::boxes);
    return record;
}

// An absent `ocr` or `faces_available` is written as null.
const json::Record<SensitiveScanResult>& json_record(json::For<SensitiveScanResult>) {
    // Keys are written in the order of these calls, so moving a line changes the output text.
    static const auto record = json::Record<SensitiveScanResult>("SensitiveScanResult")
                                   .field("proposals", &SensitiveScanResult::proposals)
                                   .field("ocr", &SensitiveScanResult::ocr)
                                   .field("faces_available", &SensitiveScanResult::faces_available);
    return record;
}

}  // namespace quillex::text_scan

namespace quillex::app_ocr {

struct BinaryScanMeta {
    std::optional<std::string> literal;
};

const json::Record<BinaryScanMeta>& json_record(json::For<BinaryScanMeta>) {
    // The header may also be an array with the field in its place: ["pay me"] reads like
    // {"literal":"pay me"}.
    static const auto record =
        json::Record<BinaryScanMeta>("BinaryScanMeta").field("literal", &BinaryScanMeta::literal);
    return record;
}

namespace {

constexpr image::Format kScanFormats[] = {image::Format::Png, image::Format::Jpeg,
                                          image::Format::Gif, image::Format::Webp,
                                          image::Format::Bmp};

}  // namespace

std::optional<BinaryScanRequest> parse_binary_scan_body(std::string_view body) {
    if (body.size() < 4) return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
    // Little-endian and put together byte by byte, so neither the host's byte order nor the
    // alignment of `body` matters: 02 00 00 00 gives 2. Reading unsigned bytes keeps values above
    // 127 from being sign-extended.
    const std::uint32_t n = std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
                            (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
    // The size is known to be at least 4 here, so the subtraction cannot wrap. A declared length
    // of 40 with only 2 bytes after the prefix is refused, as 2 < 40.
    if (n < 1 || n > kMaxScanHeaderBytes || body.size() - 4 < n) return std::nullopt;
    auto meta = json::from_text<BinaryScanMeta>(body.substr(4, n));
    if (!meta) return std::nullopt;
    // Cannot wrap either, because the header was just shown to fit. Zero means the body ends with
    // the header, which is refused.
    const std::size_t image_size = body.size() - 4 - n;
    // Measured in bytes of the decoded string, so a two-byte character counts twice and JSON
    // escapes do not count at their written length.
    if (meta->literal && meta->literal->size() > kMaxScanLiteralBytes) return std::nullopt;
    if (image_size == 0 || image_size > kMaxScanImageBytes) return std::nullopt;
    // The literal is moved into the request, but the image still points into `body`, which must
    // stay alive until the image has been decoded.
    return BinaryScanRequest{std::move(meta->literal), {bytes + 4 + n, image_size}};
}

std::string write_scan_result(const text_scan::SensitiveScanResult& result) {
    return json::to_text(result);
}

std::optional<text_scan::SensitiveScanResult> scan_crop_image(
    const image::Image& image, std::optional<std::string_view> literal,
    const text_scan::ScanEngines& engines) {
    // This path does not go through the body parser, so the limit is applied here as well. An
    // absent literal passes.
    if (literal && literal->size() > kMaxScanLiteralBytes) return std::nullopt;
    return text_scan::sensitive_scan_image(image, literal, engines);
}

std::optional<text_scan::SensitiveScanResult> scan_crop_binary(
    std::string_view body, const text_scan::ScanEngines& engines) {
    auto request = parse_binary_scan_body(body);
    if (!request) return std::nullopt;
    // Decoding is the costly step and comes after the cheap checks on the body.
    auto decoded = image::decode_checked(request->image, kScanFormats);
    if (!decoded) return std::nullopt;
    // The scan gets a view of the literal held by `request`, which lives until this call returns.
    return text_scan::sensitive_scan_image(decoded->image, request->literal, engines);
}

}  // namespace quillex::app_ocr
