// The recognisers that sit on Tesseract, zbar and OpenCV. They are built
// into modules of their own, loaded on first use (engine_loader.cpp), so a
// program that links the OCR library starts without those libraries and the
// ones they pull in: text and barcodes in one, faces in the other, since
// OpenCV's object detection brings some thirty libraries (its neural
// networks, linear algebra, protobuf) that reading text never calls.
#pragma once

#include <fmt/format.h>

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shared/ocr/barcodes.hpp"
#include "shared/ocr/face_detect.hpp"
#include "shared/ocr/ocr.hpp"

namespace quillex::ocr {

// The engine's start failure as users see it.
inline std::string ocr_engine_failure(std::string_view detail) {
    return fmt::format(
        "Could not start the OCR engine (Tesseract). Check its language data: install Debian's "
        "tesseract-ocr-eng package, or set TESSDATA_PREFIX to the folder of the language files "
        "({}).",
        detail);
}

namespace engines {

// A Tesseract engine for `config`, whose language files exist, with
// `languages` its codes joined by '+'. Once `stop` is set (it outlives the
// engine) a recognition under way ends at the engine's next check, and a
// later one fails at once; the tile engines it makes share it.
std::expected<std::unique_ptr<OcrEngine>, std::string> start_tesseract_engine(
    const OcrConfig& config, const std::string& languages, const std::atomic<bool>* stop);
std::expected<std::unique_ptr<FaceDetector>, std::string> open_cascade_face_detector(
    const std::filesystem::path& cascade);
std::expected<std::vector<Barcode>, std::string> scan_barcodes(const image::Image& image);

// `image` with every ground (window, panel, bar, desktop) white and what lies
// on it as dark as it differs from it: dark text on light, whatever the
// screenshot's colours (light_ground.cpp). Visible outside the module, so
// that tests can look it up there.
__attribute__((visibility("default"))) GrayImage on_light_ground(const GrayImage& image);

// What the modules hand out; the modules and their loader are built
// together.
struct EntryPoints {
    decltype(&start_tesseract_engine) tesseract;
    decltype(&scan_barcodes) barcodes;
};
struct FaceEntryPoints {
    decltype(&open_cascade_face_detector) face_detector;
};

}  // namespace engines
}  // namespace quillex::ocr

// The one symbol each module exports, and the modules' file names, in the
// folder of the programs.
extern "C" const quillex::ocr::engines::EntryPoints* quillex_ocr_engine_entry_points();
inline constexpr const char* kOcrEngineEntrySymbol = "quillex_ocr_engine_entry_points";
inline constexpr const char* kOcrEngineModule = "quillex-ocr-engines.so";
extern "C" const quillex::ocr::engines::FaceEntryPoints* quillex_face_detector_entry_points();
inline constexpr const char* kFaceDetectorEntrySymbol = "quillex_face_detector_entry_points";
inline constexpr const char* kFaceDetectorModule = "quillex-face-detector.so";
