/*
 * Finds faces in grey images with an OpenCV cascade, and exports the function that opens such a
 * detector through a table of its own. Opening loads the cascade file once, and the detector keeps
 * the classifier for its later calls. OpenCV's exceptions are caught in both steps and come back
 * as error strings.
 */
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <system_error>

#include "shared/ocr/engines/engines.hpp"

namespace quillex::ocr::engines {
namespace {

// Screenshots hold many face-like patterns (icons, glyph clusters), so a
// detection needs several neighbouring hits; faces smaller than 24 pixels are
// too small to identify anyone and are left alone.
constexpr double kScaleFactor = 1.1;
constexpr int kMinNeighbours = 5;
constexpr int kMinFaceSide = 24;

class CascadeFaceDetector final : public FaceDetector {
  public:
    explicit CascadeFaceDetector(cv::CascadeClassifier classifier)
        : classifier_(std::move(classifier)) {}

    std::expected<std::vector<FaceBox>, std::string> detect(const GrayImage& image) override {
        std::vector<FaceBox> out;
        // Too small for even the least face: a 200 by 23 image gives an empty list, not an error.
        if (image.width < kMinFaceSide || image.height < kMinFaceSide) return out;
        try {
            // OpenCV reads the pixels in place; it never writes to them.
            const cv::Mat gray(static_cast<int>(image.height), static_cast<int>(image.width),
                               CV_8UC1, const_cast<std::uint8_t*>(image.pixels.data()));
            std::vector<cv::Rect> faces;
            // The search repeats at sizes 1.1 times apart; the last argument is the smallest face
            // it reports.
            classifier_.detectMultiScale(gray, faces, kScaleFactor, kMinNeighbours, 0,
                                         cv::Size(kMinFaceSide, kMinFaceSide));
            for (const auto& r : faces) {
                // Checked before the casts below, where an x of -1 would turn into 4294967295.
                if (r.x < 0 || r.y < 0 || r.width <= 0 || r.height <= 0) continue;
                out.push_back({static_cast<std::uint32_t>(r.x), static_cast<std::uint32_t>(r.y),
                               static_cast<std::uint32_t>(r.width),
                               static_cast<std::uint32_t>(r.height)});
            }
        } catch (const std::exception& e) {
            return std::unexpected(std::string(e.what()));
        }
        return out;
    }

  private:
    cv::CascadeClassifier classifier_;
};

}  // namespace

std::expected<std::unique_ptr<FaceDetector>, std::string> open_cascade_face_detector(
    const std::filesystem::path& cascade) {
    std::error_code error;
    // With `error` passed, a path that can't be examined gives false instead of throwing, and so
    // ends in the same message as a missing file.
    if (!std::filesystem::is_regular_file(cascade, error))
        return std::unexpected("face cascade missing: " + cascade.string());
    try {
        cv::CascadeClassifier classifier;
        if (!classifier.load(cascade.string()) || classifier.empty())
            return std::unexpected("face cascade unreadable: " + cascade.string());
        return std::unique_ptr<FaceDetector>(new CascadeFaceDetector(std::move(classifier)));
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

}  // namespace quillex::ocr::engines

extern "C" __attribute__((visibility("default"))) const quillex::ocr::engines::FaceEntryPoints*
quillex_face_detector_entry_points() {
    using namespace quillex::ocr::engines;
    // Static, so that the returned pointer stays valid after the call.
    static const FaceEntryPoints entry{&open_cascade_face_detector};
    return &entry;
}
