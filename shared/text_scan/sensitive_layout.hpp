// The sensitive-data scan of an image: reads its text, groups the lines into
// blocks of running text, searches each block, turns every finding back into
// boxes around the words it covers, and adds the faces found.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/image/image.hpp"
#include "shared/image/rect.hpp"
#include "shared/ocr/face_detect.hpp"
#include "shared/ocr/ocr.hpp"
#include "shared/text_scan/sensitive_patterns.hpp"

namespace quillex::text_scan {

using Rect = image::ImageRect;

struct SensitiveProposal {
    SensitiveCategory category = SensitiveCategory::secret;
    std::vector<Rect> boxes;  // at least one, in pixels of the image
};

enum class OcrState { read, no_text, unavailable };
// "read", "no_text", "unavailable".
std::string_view ocr_state_name(OcrState state);

struct SensitiveScanResult {
    std::vector<SensitiveProposal> proposals;
    std::optional<OcrState> ocr;          // absent when no text was read
    std::optional<bool> faces_available;  // absent when faces were not asked for
};

// The engines a scan uses, injected so tests can replace them.
struct ScanEngines {
    std::function<std::expected<std::vector<ocr::OcrLine>, std::string>(const image::Image&)>
        recognize;
    std::function<std::expected<std::unique_ptr<ocr::FaceDetector>, std::string>()> open_faces;
};
// Tesseract with the user's languages and OpenCV's frontal-face cascade.
ScanEngines system_scan_engines();

// Every category but literal without a literal; only the literal with one.
// Nothing when the image is outside the shared size limit.
std::optional<SensitiveScanResult> sensitive_scan_image(const image::Image& image,
                                                        std::optional<std::string_view> literal,
                                                        const ScanEngines& engines);

// Never fails: trouble in reading or searching text or finding faces shows in `ocr` and
// `faces_available`.
SensitiveScanResult sensitive_scan(const image::Image& image,
                                   std::span<const SensitiveCategory> categories,
                                   std::optional<std::string_view> literal,
                                   const ScanEngines& engines);

// The box padded by max(2, 0.16 x height) on every side and clipped to a
// width x height image; nothing for an empty or non-finite box.
std::optional<Rect> padded_rect(double x, double y, double w, double h, std::uint32_t width,
                                std::uint32_t height);

}  // namespace quillex::text_scan
