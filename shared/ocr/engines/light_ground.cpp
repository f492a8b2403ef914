// Tesseract finds text as dark shapes on a light ground. A screenshot mixes
// grounds: light windows on a dark desktop, dark themes, dark title bars and
// buttons. Given one grey threshold, a dark surround becomes one huge shape
// that holds the window and its text, and Tesseract drops all of it; light
// text on a dark ground is read poorly or not at all. So every ground is made
// white and everything on it as dark as it differs from it, before the engine
// sees the image.
//
// Grounds are told from text by their shape, not their grey: the image is cut
// at one threshold into dark and light regions (connected components); a
// region that holds a solid square wider than any text stroke is a ground,
// any other region (a glyph, a thin line, a small icon) takes the ground that
// encloses it. A pixel becomes 255 less its distance from its ground's most
// common grey, so text that falls on the ground's side of the threshold is
// kept too.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "shared/ocr/engines/engines.hpp"

namespace quillex::ocr::engines {
namespace {

// Side of the solid square that marks a ground: wider than the strokes of
// bold text up to about 70 pixels, narrower than the padding around the label
// of a button or a title bar.
constexpr int kGroundSquare = 13;

}  // namespace

GrayImage on_light_ground(const GrayImage& image) {
    GrayImage out = image;
    if (image.width == 0 || image.height == 0) return out;
    const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
    // OpenCV reads the pixels in place; it never writes to them.
    const cv::Mat grey(h, w, CV_8UC1, const_cast<std::uint8_t*>(image.pixels.data()));
    cv::Mat dark;
    cv::threshold(grey, dark, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
    const cv::Mat light = 255 - dark;

    // Dark regions 8-connected and light ones 4-connected, so that each light
    // region that a dark one encloses is a region of its own (and the other
    // way round). Both label sets share one numbering: dark 1..nd-1, light
    // nd..nd+nl-2.
    cv::Mat dark_labels, light_labels, dark_stats, light_stats, unused;
    const int nd =
        cv::connectedComponentsWithStats(dark, dark_labels, dark_stats, unused, 8, CV_32S);
    const int nl =
        cv::connectedComponentsWithStats(light, light_labels, light_stats, unused, 4, CV_32S);
    const auto region_at = [&](int x, int y) {
        const int d = dark_labels.at<int>(y, x);
        return d != 0 ? d : nd - 1 + light_labels.at<int>(y, x);
    };
    const int regions = nd + nl - 1;  // index 0 unused
    std::vector<bool> is_ground(regions, false);
    std::vector<int> parent(regions, 0), ground(regions, 0);

    // A ground holds a solid square; the image edge counts as more of the
    // same, so a strip of desktop along the edge is still a ground.
    const cv::Mat square =
        cv::getStructuringElement(cv::MORPH_RECT, cv::Size(kGroundSquare, kGroundSquare));
    cv::Mat dark_core, light_core;
    cv::erode(dark, dark_core, square);
    cv::erode(light, light_core, square);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* dc = dark_core.ptr<std::uint8_t>(y);
        const std::uint8_t* lc = light_core.ptr<std::uint8_t>(y);
        for (int x = 0; x < w; ++x)
            if (dc[x] != 0 || lc[x] != 0) is_ground[region_at(x, y)] = true;
    }

    // The enclosing region: the one just above the region's first pixel in
    // reading order (that pixel's row is the region's top row, so the pixel
    // above lies outside it and outside anything it encloses), or the one to
    // its left on the top row of the image.
    const auto first_pixel_parent = [&](const cv::Mat& labels, const cv::Mat& stats, int label) {
        const int top = stats.at<int>(label, cv::CC_STAT_TOP);
        int x = stats.at<int>(label, cv::CC_STAT_LEFT);
        const int* row = labels.ptr<int>(top);
        while (row[x] != label) ++x;
        if (top > 0) return region_at(x, top - 1);
        if (x > 0) return region_at(x - 1, top);
        return 0;
    };
    for (int label = 1; label < nd; ++label)
        parent[label] = first_pixel_parent(dark_labels, dark_stats, label);
    for (int label = 1; label < nl; ++label)
        parent[nd - 1 + label] = first_pixel_parent(light_labels, light_stats, label);

    // A parent's first pixel comes before its child's, so walking up always
    // ends; the walk is resolved once per region.
    std::vector<int> chain;
    for (int r = 1; r < regions; ++r) {
        int at = r;
        while (ground[at] == 0 && !is_ground[at] && parent[at] != 0) {
            chain.push_back(at);
            at = parent[at];
        }
        const int found = ground[at] != 0 ? ground[at] : at;
        ground[at] = found;
        for (int c : chain) ground[c] = found;
        chain.clear();
    }

    // The most common grey of each ground's own pixels: the flat colour of a
    // window, a panel or a bar, whatever text covers of it.
    std::vector<int> slot(regions, -1);
    std::vector<std::array<std::uint32_t, 256>> histograms;
    for (int r = 1; r < regions; ++r)
        if (ground[r] == r) {
            slot[r] = static_cast<int>(histograms.size());
            histograms.emplace_back();
        }
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* p = image.pixels.data() + std::size_t(y) * image.width;
        for (int x = 0; x < w; ++x)
            if (const int s = slot[region_at(x, y)]; s >= 0) ++histograms[s][p[x]];
    }
    std::vector<std::uint8_t> ground_grey(histograms.size());
    for (std::size_t s = 0; s < histograms.size(); ++s)
        ground_grey[s] = static_cast<std::uint8_t>(
            std::max_element(histograms[s].begin(), histograms[s].end()) - histograms[s].begin());

    for (int y = 0; y < h; ++y) {
        std::uint8_t* p = out.pixels.data() + std::size_t(y) * image.width;
        for (int x = 0; x < w; ++x) {
            const int g = ground_grey[slot[ground[region_at(x, y)]]];
            p[x] = static_cast<std::uint8_t>(255 - std::abs(int(p[x]) - g));
        }
    }
    return out;
}

}  // namespace quillex::ocr::engines
