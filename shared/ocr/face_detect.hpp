// Face detection on grey images with OpenCV's frontal-face cascade.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shared/ocr/gray_tiles.hpp"

namespace quillex::ocr {

// A face in pixels of the image the detector was handed.
struct FaceBox {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

class FaceDetector {
  public:
    virtual ~FaceDetector() = default;
    virtual std::expected<std::vector<FaceBox>, std::string> detect(const GrayImage& image) = 0;
};

// Debian's opencv-data cascade.
std::filesystem::path default_face_cascade_path();

// The cascade at `cascade`; an error when the file is missing or unreadable.
std::expected<std::unique_ptr<FaceDetector>, std::string> open_face_detector(
    const std::filesystem::path& cascade = default_face_cascade_path());

}  // namespace quillex::ocr
