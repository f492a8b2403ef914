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
// All of it runs on the calling thread, labelling runs of a row rather than
// pixels: OpenCV spread the same steps over its pool of threads, whose
// waiting cost as much processor time as the work, and its libraries took a
// while to load.
#include <algorithm>
#include <array>
#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shared/ocr/engines/engines.hpp"

namespace quillex::ocr::engines {
namespace {

// Side of the solid square that marks a ground: wider than the strokes of
// bold text up to about 70 pixels, narrower than the padding around the label
// of a button or a title bar.
constexpr int kGroundSquare = 13;
constexpr std::uint32_t kReach = kGroundSquare / 2;
// A grey covering at least this share of its region's most common one (and
// more than a few ground squares) is a flat colour of the region, not text.
constexpr std::uint32_t kGroundShare = 8;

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

// Provisional region labels of one scan of the rows, merged as the scan
// finds them connected. A merge keeps the smaller label, and labels are
// handed out in reading order, so a region's label ends up the one of its
// first run, which holds its first pixel.
class Labels {
  public:
    Labels() : parent_{0} {}  // label 0 stands for none

    std::uint32_t add() {
        const auto label = static_cast<std::uint32_t>(parent_.size());
        parent_.push_back(label);
        return label;
    }
    std::uint32_t root(std::uint32_t a) {
        while (parent_[a] != a) {
            parent_[a] = parent_[parent_[a]];
            a = parent_[a];
        }
        return a;
    }
    void merge(std::uint32_t a, std::uint32_t b) {
        a = root(a);
        b = root(b);
        if (a < b) std::swap(a, b);
        parent_[a] = b;
    }
    // Every label to its region's; after it, region(label) answers at once.
    void resolve() {
        for (std::size_t l = 1; l < parent_.size(); ++l) parent_[l] = parent_[parent_[l]];
    }
    std::uint32_t region(std::uint32_t label) const { return parent_[label]; }
    std::size_t size() const { return parent_.size(); }

  private:
    std::vector<std::uint32_t> parent_;
};

// A stretch of one row whose pixels are all dark or all light; the row's
// runs alternate and cover it. Its label is its region's once resolved.
struct Run {
    std::uint32_t x0 = 0, x1 = 0;
    std::uint32_t label = 0;
    bool dark = false;
};

// Flags of a pixel whose row holds the square's width of its own kind
// around it (clipped to the image: the image edge counts as more of the
// same).
constexpr std::uint8_t kRowDark = 1, kRowLight = 2;

// to[i] &= from[i] for `count` bytes, eight at a time.
void and_into(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t a, b;
        std::memcpy(&a, to + i, 8);
        std::memcpy(&b, from + i, 8);
        a &= b;
        std::memcpy(to + i, &a, 8);
    }
    for (; i < count; ++i) to[i] &= from[i];
}

}  // namespace

GrayImage on_light_ground(const GrayImage& image) {
    GrayImage out = image;
    if (image.width == 0 || image.height == 0) return out;
    const std::uint32_t w = image.width, h = image.height;
    const std::uint8_t* grey = image.pixels.data();
    const std::uint8_t cut = otsu_threshold(grey, std::size_t{w} * h);

    // Each row as runs, and where each row's runs start in `runs`.
    std::vector<Run> runs;
    std::vector<std::size_t> row_start(h + 1, 0);
    std::vector<std::uint8_t> across(std::size_t{w} * h, 0);
    for (std::uint32_t y = 0; y < h; ++y) {
        row_start[y] = runs.size();
        const std::uint8_t* p = grey + std::size_t{y} * w;
        std::uint8_t* a = across.data() + std::size_t{y} * w;
        for (std::uint32_t x0 = 0; x0 < w;) {
            const bool dark = p[x0] <= cut;
            std::uint32_t x1 = x0 + 1;
            if (dark)
                while (x1 < w && p[x1] <= cut) ++x1;
            else
                while (x1 < w && p[x1] > cut) ++x1;
            runs.push_back({x0, x1, 0, dark});
            const std::uint32_t lo = x0 == 0 ? 0 : x0 + kReach;
            const std::uint32_t hi = x1 == w ? w : x1 > kReach ? x1 - kReach : 0;
            if (lo < hi) std::fill(a + lo, a + hi, dark ? kRowDark : kRowLight);
            x0 = x1;
        }
    }
    row_start[h] = runs.size();

    // Dark regions 8-connected and light ones 4-connected, so that each light
    // region that a dark one encloses is a region of its own (and the other
    // way round): a run joins the runs of its kind above that overlap it,
    // or for dark ones touch it at a corner.
    Labels labels;
    for (std::uint32_t y = 0; y < h; ++y) {
        std::size_t above = y > 0 ? row_start[y - 1] : 0;
        const std::size_t above_end = y > 0 ? row_start[y] : 0;
        for (std::size_t i = row_start[y]; i < row_start[y + 1]; ++i) {
            Run& run = runs[i];
            const std::uint32_t reach = run.dark ? 1 : 0;
            // Runs above that end before this one's reach can touch no later run.
            while (above < above_end && runs[above].x1 + reach <= run.x0) ++above;
            std::uint32_t label = 0;
            bool labelled = false;
            for (std::size_t j = above; j < above_end && runs[j].x0 < run.x1 + reach; ++j) {
                if (runs[j].dark != run.dark) continue;
                if (!labelled) {
                    label = runs[j].label;
                    labelled = true;
                } else {
                    labels.merge(label, runs[j].label);
                }
            }
            run.label = labelled ? label : labels.add();
        }
    }
    labels.resolve();
    for (Run& run : runs) run.label = labels.region(run.label);
    const std::size_t regions = labels.size();

    // A ground holds a solid square: down the columns, every row of the
    // square holds its width of the pixel's kind.
    std::vector<std::uint8_t> is_ground(regions, 0);
    {
        std::vector<std::uint8_t> square(w);
        for (std::uint32_t y = 0; y < h; ++y) {
            const std::uint32_t top = y > kReach ? y - kReach : 0;
            const std::uint32_t bottom = std::min(y + kReach, h - 1);
            std::copy_n(across.data() + std::size_t{top} * w, w, square.data());
            for (std::uint32_t r = top + 1; r <= bottom; ++r)
                and_into(square.data(), across.data() + std::size_t{r} * w, w);
            for (std::size_t i = row_start[y]; i < row_start[y + 1]; ++i) {
                const Run& run = runs[i];
                if (is_ground[run.label] != 0) continue;
                if (std::any_of(square.begin() + run.x0, square.begin() + run.x1,
                                [](std::uint8_t s) { return s != 0; }))
                    is_ground[run.label] = 1;
            }
        }
    }

    // The enclosing region: the one just above the region's first pixel in
    // reading order (that pixel's row is the region's top row, so the pixel
    // above lies outside it and outside anything it encloses), or the one to
    // its left on the top row of the image. A region's first run is the first
    // met in reading order.
    std::vector<std::uint32_t> parent(regions, 0), ground(regions, 0);
    {
        std::vector<std::uint8_t> seen(regions, 0);
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::size_t i = row_start[y]; i < row_start[y + 1]; ++i) {
                const Run& run = runs[i];
                if (seen[run.label] != 0) continue;
                seen[run.label] = 1;
                if (y > 0) {
                    // The run above that holds x0.
                    const auto first = runs.begin() + static_cast<std::ptrdiff_t>(row_start[y - 1]);
                    const auto last = runs.begin() + static_cast<std::ptrdiff_t>(row_start[y]);
                    const auto at =
                        std::upper_bound(first, last, run.x0,
                                         [](std::uint32_t x, const Run& r) { return x < r.x1; });
                    parent[run.label] = at->label;
                } else if (i > row_start[y]) {
                    parent[run.label] = runs[i - 1].label;
                }
            }
        }
    }

    // A parent's first pixel comes before its child's, so walking up always
    // ends; the walk is resolved once per region.
    std::vector<std::uint32_t> chain;
    for (std::uint32_t r = 1; r < regions; ++r) {
        if (labels.region(r) != r) continue;
        std::uint32_t at = r;
        while (ground[at] == 0 && is_ground[at] == 0 && parent[at] != 0) {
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
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* p = grey + std::size_t{y} * w;
        for (std::size_t i = row_start[y]; i < row_start[y + 1]; ++i) {
            const std::int32_t s = slot[runs[i].label];
            if (s < 0) continue;
            std::array<std::uint32_t, 256>& histogram = histograms[s];
            for (std::uint32_t x = runs[i].x0; x < runs[i].x1; ++x) ++histogram[p[x]];
        }
    }
    // One region of a kind can hold several flat colours that meet: a dark
    // terminal beside a grey desktop. Each grey of a ground's own pixels
    // that covers at least an eighth as many of them as its most common grey
    // is ground as well and turns white; left at its distance from the other
    // grey, a desktop became a grey frame around every window, which the
    // engine took for one dark shape holding them all, cutting the lines
    // beside it short. What lies on the ground keeps its distance from the
    // most common grey.
    std::vector<std::uint8_t> ground_grey(regions, 0);
    std::vector<std::array<bool, 256>> flat(histograms.size());
    for (std::uint32_t r = 1; r < regions; ++r)
        if (const std::int32_t s = slot[r]; s >= 0) {
            const std::array<std::uint32_t, 256>& histogram = histograms[s];
            const auto mode = std::max_element(histogram.begin(), histogram.end());
            ground_grey[r] = static_cast<std::uint8_t>(mode - histogram.begin());
            const std::uint32_t least =
                std::max(*mode / kGroundShare, kGroundSquare * kGroundSquare * 4u);
            for (int g = 0; g < 256; ++g) flat[s][g] = histogram[g] >= least;
            flat[s][ground_grey[r]] = true;
        }

    static constexpr std::array<bool, 256> kNoFlatGrey{};
    for (std::uint32_t y = 0; y < h; ++y) {
        std::uint8_t* p = out.pixels.data() + std::size_t{y} * w;
        for (std::size_t i = row_start[y]; i < row_start[y + 1]; ++i) {
            const std::uint32_t region = runs[i].label;
            const int g = ground_grey[ground[region]];
            const std::array<bool, 256>& flat_grey =
                ground[region] == region ? flat[slot[region]] : kNoFlatGrey;
            for (std::uint32_t x = runs[i].x0; x < runs[i].x1; ++x)
                p[x] = flat_grey[p[x]] ? 255
                                       : static_cast<std::uint8_t>(255 - std::abs(int(p[x]) - g));
        }
    }
    return out;
}

}  // namespace quillex::ocr::engines
