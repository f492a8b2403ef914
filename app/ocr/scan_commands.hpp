// The image editor's sensitive-data scan of a cropped image: the PNG data
// URL form and the binary form (a small JSON header, then an image file),
// both answered with the scan result as JSON. Every refusal is "nothing":
// the front end gets a null rejection and no message.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shared/json/record.hpp"
#include "shared/text_scan/sensitive_layout.hpp"

// The scan result's JSON form, as the editor reads it.
namespace quillex::text_scan {
const json::Enumeration<SensitiveCategory>& json_enum(json::For<SensitiveCategory>);
const json::Enumeration<OcrState>& json_enum(json::For<OcrState>);
const json::Record<SensitiveProposal>& json_record(json::For<SensitiveProposal>);
const json::Record<SensitiveScanResult>& json_record(json::For<SensitiveScanResult>);
}  // namespace quillex::text_scan

namespace quillex::app_ocr {

inline constexpr std::size_t kMaxScanLiteralBytes = 2048;
inline constexpr std::uint32_t kMaxScanHeaderBytes = 16'777'216;
inline constexpr std::uint64_t kMaxScanImageBytes = 280'000'000;

// The binary body split and its header read: the literal (absent for null
// or a missing key) and the image bytes, borrowed from `body`.
struct BinaryScanRequest {
    std::optional<std::string> literal;
    std::span<const std::uint8_t> image;
};
std::optional<BinaryScanRequest> parse_binary_scan_body(std::string_view body);

// {"proposals":[{"category":..,"boxes":[{"x":..,"y":..,"width":..,"height":..}]}],
//  "ocr":"read"|"no_text"|"unavailable"|null,"faces_available":true|false|null}
std::string write_scan_result(const text_scan::SensitiveScanResult& result);

// The work of the two commands after the window check; run on a worker
// thread. Nothing means the call is refused. The data URL form decodes its
// PNG with the shell's data URL reader and hands the image here.
std::optional<text_scan::SensitiveScanResult> scan_crop_image(
    const image::Image& image, std::optional<std::string_view> literal,
    const text_scan::ScanEngines& engines);
std::optional<text_scan::SensitiveScanResult> scan_crop_binary(
    std::string_view body, const text_scan::ScanEngines& engines);

}  // namespace quillex::app_ocr
