// Tesseract finds text as dark shapes on a light ground. A screenshot mixes
// grounds: light windows on a dark desktop, dark themes, dark title bars and
// buttons. Given one grey threshold, a dark surround becomes one huge shape
// that holds the window and its text, and Tesseract drops all of it; light
// text on a dark ground is read poorly or not at all. So every ground is made
// white and everything on it as dark as it differs from it, before the engine
// sees the image.
//
// Grounds are told from text by their shape, not their grey: the image is cut
// at one threshold (Otsu's) into dark and light regions (connected
// components); a region that holds a solid square wider than any text stroke
// is a ground, any other region (a glyph, a thin line, a small icon) takes
// the ground that encloses it. A pixel becomes 255 less its distance from its
// ground's most common grey, so text that falls on the ground's side of the
// threshold is kept too.
//
// All of it runs on the calling thread in a few passes over the image: a
// general image library spread the same steps over a pool of threads whose
// waiting cost as much processor time as the work, and its libraries took a
// while to load.
#include <algorithm>
#include <array>
#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "shared/ocr/engines/engines.hpp"

namespace quillex::ocr::engines {
namespace {

// Side of the solid square that marks a ground: wider than the strokes of
// bold text up to about 70 pixels, narrower than the padding around the label
// of a button or a title bar.
constexpr int kGroundSquare = 13;
constexpr int kReach = kGroundSquare / 2;

// Otsu's threshold: the grey that best splits the histogram into two classes
// (greatest between-class variance; the first such grey). Pixels at or below
// it are dark.
std::uint8_t otsu_threshold(const std::uint8_t* pixels, std::size_t count) {
    std::array<std::uint32_t, 256> histogram{};
    for (std::size_t i = 0; i < count; ++i) ++histogram[pixels[i]];
    const double scale = 1.0 / static_cast<double>(count);
    double mu = 0;
    for (int i = 0; i < 256; ++i) mu += i * static_cast<double>(histogram[i]);
    mu *= scale;
    double mu1 = 0, q1 = 0, max_sigma = 0;
    int best = 0;
    for (int i = 0; i < 256; ++i) {
        const double p_i = histogram[i] * scale;
        mu1 *= q1;
        q1 += p_i;
        const double q2 = 1. - q1;
        if (std::min(q1, q2) < FLT_EPSILON || std::max(q1, q2) > 1. - FLT_EPSILON) continue;
        mu1 = (mu1 + i * p_i) / q1;
        const double mu2 = (mu - q1 * mu1) / q2;
        const double sigma = q1 * q2 * (mu1 - mu2) * (mu1 - mu2);
        if (sigma > max_sigma) {
            max_sigma = sigma;
            best = i;
        }
    }
    return static_cast<std::uint8_t>(best);
}

// Provisional region labels of one raster scan, merged as the scan finds
// them connected. A merge keeps the smaller label, and labels are handed out
// in reading order, so a region's label ends up the one of its first pixel.
class Labels {
  public:
    Labels() : parent_{0}, first_{0} {}

    std::uint32_t add(std::size_t pixel) {
        const auto label = static_cast<std::uint32_t>(parent_.size());
        parent_.push_back(label);
        first_.push_back(pixel);
        return label;
    }
    std::uint32_t root(std::uint32_t a) {
        while (parent_[a] != a) {
            parent_[a] = parent_[parent_[a]];
            a = parent_[a];
        }
        return a;
    }
    std::uint32_t merge(std::uint32_t a, std::uint32_t b) {
        a = root(a);
        b = root(b);
        if (a < b) std::swap(a, b);
        parent_[a] = b;
        return b;
    }
    // Every label to its region's; after it, region(label) answers at once.
    void resolve() {
        for (std::size_t l = 1; l < parent_.size(); ++l) parent_[l] = parent_[parent_[l]];
    }
    std::uint32_t region(std::uint32_t label) const { return parent_[label]; }
    std::size_t first_pixel(std::uint32_t region) const { return first_[region]; }
    std::size_t size() const { return parent_.size(); }

  private:
    std::vector<std::uint32_t> parent_;
    std::vector<std::size_t> first_;
};

// Per pixel, whether the square centred on it (clipped to the image: the
// image edge counts as more of the same) is all dark or all light.
std::vector<std::uint8_t> in_solid_square(const std::vector<std::uint8_t>& dark, std::size_t w,
                                          std::size_t h) {
    constexpr std::uint8_t kAllDark = 1, kAllLight = 2;
    // Along the rows first.
    std::vector<std::uint8_t> across(dark.size());
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* d = dark.data() + y * w;
        std::uint8_t* a = across.data() + y * w;
        std::size_t dark_in = 0;
        for (std::size_t x = 0; x < std::min<std::size_t>(kReach, w); ++x) dark_in += d[x];
        for (std::size_t x = 0; x < w; ++x) {
            if (x + kReach < w) dark_in += d[x + kReach];
            if (x > kReach) dark_in -= d[x - kReach - 1];
            const std::size_t from = x > kReach ? x - kReach : 0;
            const std::size_t span = std::min(x + kReach, w - 1) - from + 1;
            a[x] = dark_in == span ? kAllDark : dark_in == 0 ? kAllLight : 0;
        }
    }
    // Then down the columns, all of a row at a time.
    std::vector<std::uint8_t> solid(dark.size());
    std::vector<std::uint32_t> dark_rows(w, 0), light_rows(w, 0);
    const auto add_row = [&](std::size_t y) {
        const std::uint8_t* a = across.data() + y * w;
        for (std::size_t x = 0; x < w; ++x) {
            dark_rows[x] += a[x] & kAllDark;
            light_rows[x] += (a[x] & kAllLight) >> 1;
        }
    };
    const auto drop_row = [&](std::size_t y) {
        const std::uint8_t* a = across.data() + y * w;
        for (std::size_t x = 0; x < w; ++x) {
            dark_rows[x] -= a[x] & kAllDark;
            light_rows[x] -= (a[x] & kAllLight) >> 1;
        }
    };
    for (std::size_t y = 0; y < std::min<std::size_t>(kReach, h); ++y) add_row(y);
    for (std::size_t y = 0; y < h; ++y) {
        if (y + kReach < h) add_row(y + kReach);
        if (y > kReach) drop_row(y - kReach - 1);
        const std::size_t from = y > kReach ? y - kReach : 0;
        const std::uint32_t span =
            static_cast<std::uint32_t>(std::min(y + kReach, h - 1) - from + 1);
        std::uint8_t* s = solid.data() + y * w;
        for (std::size_t x = 0; x < w; ++x) s[x] = dark_rows[x] == span || light_rows[x] == span;
    }
    return solid;
}

}  // namespace

GrayImage on_light_ground(const GrayImage& image) {
    GrayImage out = image;
    if (image.width == 0 || image.height == 0) return out;
    const std::size_t w = image.width, h = image.height, n = w * h;
    const std::uint8_t* grey = image.pixels.data();
    const std::uint8_t cut = otsu_threshold(grey, n);
    std::vector<std::uint8_t> dark(n);
    for (std::size_t i = 0; i < n; ++i) dark[i] = grey[i] <= cut;

    // Dark regions 8-connected and light ones 4-connected, so that each light
    // region that a dark one encloses is a region of its own (and the other
    // way round).
    Labels labels;
    std::vector<std::uint32_t> label(n);
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            const std::size_t i = y * w + x;
            const std::uint8_t d = dark[i];
            const bool left = x > 0 && dark[i - 1] == d;
            const bool up = y > 0 && dark[i - w] == d;
            std::uint32_t l = 0;
            if (d == 0) {
                // Light: the pixels to the left and above.
                if (left && up)
                    l = labels.merge(label[i - 1], label[i - w]);
                else if (left)
                    l = label[i - 1];
                else if (up)
                    l = label[i - w];
            } else if (up) {
                // Dark, and the pixel above joins all of the row above that
                // touches this one, and the one to the left.
                l = label[i - w];
            } else {
                const bool up_left = x > 0 && y > 0 && dark[i - w - 1] != 0;
                const bool up_right = x + 1 < w && y > 0 && dark[i - w + 1] != 0;
                // The pixel to the left and the one above it touch each other.
                const std::uint32_t near_left = left      ? label[i - 1]
                                                : up_left ? label[i - w - 1]
                                                          : 0;
                if (near_left != 0 && up_right)
                    l = labels.merge(near_left, label[i - w + 1]);
                else if (near_left != 0)
                    l = near_left;
                else if (up_right)
                    l = label[i - w + 1];
            }
            label[i] = l != 0 ? l : labels.add(i);
        }
    }
    labels.resolve();
    for (std::size_t i = 0; i < n; ++i) label[i] = labels.region(label[i]);
    const std::size_t regions = labels.size();  // label 0 unused

    // A ground holds a solid square.
    std::vector<bool> is_ground(regions, false);
    {
        const std::vector<std::uint8_t> solid = in_solid_square(dark, w, h);
        for (std::size_t i = 0; i < n; ++i)
            if (solid[i] != 0) is_ground[label[i]] = true;
    }

    // The enclosing region: the one just above the region's first pixel in
    // reading order (that pixel's row is the region's top row, so the pixel
    // above lies outside it and outside anything it encloses), or the one to
    // its left on the top row of the image.
    std::vector<std::uint32_t> parent(regions, 0), ground(regions, 0);
    for (std::uint32_t r = 1; r < regions; ++r) {
        if (labels.region(r) != r) continue;
        const std::size_t first = labels.first_pixel(r);
        if (first >= w)
            parent[r] = label[first - w];
        else if (first > 0)
            parent[r] = label[first - 1];
    }

    // A parent's first pixel comes before its child's, so walking up always
    // ends; the walk is resolved once per region.
    std::vector<std::uint32_t> chain;
    for (std::uint32_t r = 1; r < regions; ++r) {
        if (labels.region(r) != r) continue;
        std::uint32_t at = r;
        while (ground[at] == 0 && !is_ground[at] && parent[at] != 0) {
            chain.push_back(at);
            at = parent[at];
        }
        const std::uint32_t found = ground[at] != 0 ? ground[at] : at;
        ground[at] = found;
        for (std::uint32_t c : chain) ground[c] = found;
        chain.clear();
    }

    // The most common grey of each ground's own pixels: the flat colour of a
    // window, a panel or a bar, whatever text covers of it.
    std::vector<std::int32_t> slot(regions, -1);
    std::vector<std::array<std::uint32_t, 256>> histograms;
    for (std::uint32_t r = 1; r < regions; ++r)
        if (ground[r] == r) {
            slot[r] = static_cast<std::int32_t>(histograms.size());
            histograms.emplace_back();
        }
    for (std::size_t i = 0; i < n; ++i)
        if (const std::int32_t s = slot[label[i]]; s >= 0) ++histograms[s][grey[i]];
    std::vector<std::uint8_t> ground_grey(regions, 0);
    for (std::uint32_t r = 1; r < regions; ++r)
        if (const std::int32_t s = slot[r]; s >= 0)
            ground_grey[r] = static_cast<std::uint8_t>(
                std::max_element(histograms[s].begin(), histograms[s].end()) -
                histograms[s].begin());

    std::uint8_t* p = out.pixels.data();
    for (std::size_t i = 0; i < n; ++i) {
        const int g = ground_grey[ground[label[i]]];
        p[i] = static_cast<std::uint8_t>(255 - std::abs(int(p[i]) - g));
    }
    return out;
}

}  // namespace quillex::ocr::engines
