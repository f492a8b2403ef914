/*
 * Resizes and copies 8-bit RGBA and 16-bit images into newly allocated ones. Filtered resizing
 * works one axis at a time: make_taps turns the filter into fixed-point weights for each output
 * position, one pass applies them along the rows into a buffer, and a second combines the buffered
 * rows. resample and resample_deep choose which axis shrinks or grows first to keep that buffer
 * small; the area filter skips all this and averages blocks directly. Source and target sides must
 * be above 0, and copied regions must lie inside the source, as neither is checked here.
 */
#include "shared/image_edit/resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <thread>
#include <vector>

#include "shared/image_edit/parallel.hpp"

namespace quillex::image_edit {

namespace {

double sinc(double x) {
    // The limit at 0 is 1; the formula below would give 0 / 0.
    if (x == 0.0) return 1.0;
    const double a = x * std::numbers::pi;
    return std::sin(a) / a;
}

// Weight at distance x, in filter units. Every filter but triangle gets the Lanczos curve here, so
// area must be handled before this point. Lanczos goes negative between 1 and 2, about -0.135 at
// 1.5, which sharpens edges but can push results outside the sample range.
double kernel(ResampleFilter filter, double x) {
    x = std::fabs(x);
    if (filter == ResampleFilter::triangle) return x < 1.0 ? 1.0 - x : 0.0;
    return x < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
}

// Must match the cut-offs in kernel, since make_taps sizes its windows from it.
double support(ResampleFilter filter) { return filter == ResampleFilter::triangle ? 1.0 : 3.0; }

// The taps of one output position: the first source index and the weights in
// 14-bit fixed point, summing to 1 << 14.
struct Taps {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> count;
    // Only the first `count` entries of each group are used; the rest stay 0.
    std::vector<std::int32_t> weights;  // `stride` per output position
    std::size_t stride = 0;
};
// A weight of 1 is 16384, so a full 8-bit sum is about 255 x 16384 = 4.2 million, well inside 32
// bits.
constexpr int weight_bits = 14;

// Works out, for each target position along one axis, which source pixels it mixes and how much of
// each. The result depends only on the two lengths and the filter, so one set serves all rows or
// all columns.
Taps make_taps(std::uint32_t source, std::uint32_t target, ResampleFilter filter) {
    const double ratio = double(source) / double(target);
    const double scale = std::max(ratio, 1.0);  // widen the filter when reducing
    // Reducing 100 to 25 with Lanczos gives ratio 4, radius 12 and stride 26. Enlarging 25 to 100
    // keeps scale at 1, so radius is 3 and stride 8.
    const double radius = support(filter) * scale;
    Taps taps;
    // A window runs from the floor of its left end to the ceiling of its right end, which is less
    // than twice the radius plus 2, so the stride holds any window and the loop limit below cuts
    // none short.
    taps.stride = static_cast<std::size_t>(std::ceil(radius)) * 2 + 2;
    taps.first.resize(target);
    taps.count.resize(target);
    taps.weights.assign(taps.stride * target, 0);
    std::vector<double> w(taps.stride);
    for (std::uint32_t out = 0; out < target; ++out) {
        // Pixel i has its centre at i + 0.5. Halving 4 pixels to 2 puts output 0 at 1.0, midway
        // between source pixels 0 and 1.
        const double centre = (out + 0.5) * ratio;
        const auto left = static_cast<std::int64_t>(std::floor(centre - radius));
        const auto right = static_cast<std::int64_t>(std::ceil(centre + radius));
        // Windows are cut at the image border. The weights that remain are divided by their own
        // total below, so borders do not turn darker.
        const std::int64_t lo = std::max<std::int64_t>(left, 0);
        const std::int64_t hi = std::min<std::int64_t>(right, source);
        double total = 0.0;
        std::size_t n = 0;
        for (std::int64_t i = lo; i < hi && n < taps.stride; ++i, ++n) {
            w[n] = kernel(filter, (double(i) + 0.5 - centre) / scale);
            total += w[n];
        }
        // Without this case the division by total could be by 0.
        if (n == 0 || total == 0.0) {
            // A lone tap on the nearest pixel.
            taps.first[out] = static_cast<std::uint32_t>(
                std::clamp<std::int64_t>(static_cast<std::int64_t>(centre), 0, source - 1));
            taps.count[out] = 1;
            taps.weights[taps.stride * out] = 1 << weight_bits;
            continue;
        }
        taps.first[out] = static_cast<std::uint32_t>(lo);
        taps.count[out] = static_cast<std::uint32_t>(n);
        std::int32_t sum = 0;
        std::size_t largest = 0;
        // With the triangle filter, halving 4 pixels gives output 0 the raw weights 0.75, 0.75 and
        // 0.25. Scaled to 16384 they round to 7022, 7022 and 2341, one too many, so the first
        // becomes 7021.
        for (std::size_t k = 0; k < n; ++k) {
            const auto fixed =
                static_cast<std::int32_t>(std::lround(w[k] / total * (1 << weight_bits)));
            taps.weights[taps.stride * out + k] = fixed;
            sum += fixed;
            // The strict comparison keeps the first of equal weights.
            if (w[k] > w[largest]) largest = k;
        }
        // Rounding error goes to the largest tap, so flat areas stay flat.
        taps.weights[taps.stride * out + largest] += (1 << weight_bits) - sum;
    }
    return taps;
}

// The vertical pass's sums for output row `y`: each buffered row times its tap.
template <class Middle, class Sum>
void sum_rows(std::vector<Sum>& sums, const std::vector<Middle>& middle, const Taps& vertical,
              std::uint32_t y, std::size_t row_values) {
    // The caller reuses sums for every row, so the previous row's totals must go first.
    std::fill(sums.begin(), sums.end(), 0);
    const std::int32_t* w = &vertical.weights[vertical.stride * y];
    for (std::uint32_t k = 0; k < vertical.count[y]; ++k) {
        const Middle* in = middle.data() + std::size_t(vertical.first[y] + k) * row_values;
        // Sum sets the width of the arithmetic: 32 bits for the 8-bit images, 64 for the deep
        // ones.
        const Sum weight = w[k];
        // Going through one buffered row after another reads memory in order, instead of jumping a
        // whole row for every tap.
        for (std::size_t i = 0; i < row_values; ++i) sums[i] += Sum(in[i]) * weight;
    }
}

// Takes a value with 14 fractional bits and rounds it by adding half, 8192, before the shift. The
// clamp comes last because Lanczos can leave the result below 0 or above 255.
std::uint8_t clamp_fixed(std::int64_t value) {
    const std::int64_t rounded = (value + (std::int64_t(1) << (weight_bits - 1))) >> weight_bits;
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(rounded, 0, 255));
}

}  // namespace

// Every pixel starts as zero, that is transparent black, and rows are packed without padding.
// Running out of memory is returned as an error, not thrown.
std::expected<image::Image, std::string> blank_image(std::uint32_t width, std::uint32_t height) {
    image::Image out;
    out.width = width;
    out.height = height;
    out.stride = std::size_t(width) * 4;
    try {
        out.pixels.assign(out.stride * height, 0);
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("Cannot allocate memory"));
    }
    return out;
}

std::expected<image::Image, std::string> copy_region(const image::Image& source, std::uint32_t x,
                                                     std::uint32_t y, std::uint32_t width,
                                                     std::uint32_t height) {
    auto out = blank_image(width, height);
    if (!out) return out;
    // Rows are copied one at a time because the source may have a different stride. The packed
    // stride of the new image is exactly the number of bytes wanted from each row.
    for (std::uint32_t row = 0; row < height; ++row)
        std::memcpy(out->row(row), source.row(y + row) + std::size_t(x) * 4, out->stride);
    return out;
}

namespace {

// Horizontal then vertical, through a 16-bit buffer of width x source height.
std::expected<image::Image, std::string> resample_rows_first(const image::Image& source,
                                                             std::uint32_t width,
                                                             std::uint32_t height,
                                                             ResampleFilter filter) {
    // Both sets of taps are made before the passes, so the parallel code only reads them.
    const Taps horizontal = make_taps(source.width, width, filter);
    const Taps vertical = make_taps(source.height, height, filter);
    // Horizontal pass into 16-bit rows with two fractional bits kept.
    std::vector<std::int16_t> middle;
    try {
        middle.resize(std::size_t(width) * 4 * source.height);
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("Cannot allocate memory"));
    }
    // Samples are kept in sixteenths, so 255 is stored as 4080. A 16-bit value reaches about 2047
    // in these units, which leaves room for ringing on both sides.
    constexpr int middle_bits = 4;
    // Each call writes only the buffer rows from begin to end. The vertical pass mixes rows from
    // different calls, so all of these must be finished before it starts.
    detail::parallel_rows(
        source.height, std::uint64_t(width) * source.height * horizontal.stride,
        [&](std::uint32_t begin, std::uint32_t end) {
            for (std::uint32_t y = begin; y < end; ++y) {
                const std::uint8_t* in = source.row(y);
                std::int16_t* out = middle.data() + std::size_t(y) * width * 4;
                for (std::uint32_t x = 0; x < width; ++x) {
                    const std::uint8_t* p = in + std::size_t(horizontal.first[x]) * 4;
                    const std::int32_t* w = &horizontal.weights[horizontal.stride * x];
                    std::int32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
                    for (std::uint32_t k = 0; k < horizontal.count[x]; ++k, p += 4) {
                        s0 += p[0] * w[k];
                        s1 += p[1] * w[k];
                        s2 += p[2] * w[k];
                        s3 += p[3] * w[k];
                    }
                    // Drops 10 of the 14 weight bits. A flat 200 sums to 3,276,800, and adding 512
                    // and shifting gives 3200, which is 200 in sixteenths.
                    constexpr int shift = weight_bits - middle_bits;
                    constexpr std::int32_t half = 1 << (shift - 1);
                    // Lanczos lobes can ring past 0..255; the 16 bits hold that.
                    out[x * 4 + 0] = static_cast<std::int16_t>((s0 + half) >> shift);
                    out[x * 4 + 1] = static_cast<std::int16_t>((s1 + half) >> shift);
                    out[x * 4 + 2] = static_cast<std::int16_t>((s2 + half) >> shift);
                    out[x * 4 + 3] = static_cast<std::int16_t>((s3 + half) >> shift);
                }
            }
        });
    auto result = blank_image(width, height);
    if (!result) return result;
    const std::size_t row_values = std::size_t(width) * 4;
    detail::parallel_rows(height, std::uint64_t(width) * height * vertical.stride,
                          [&](std::uint32_t begin, std::uint32_t end) {
                              // 16ths times 14-bit weights stay far inside 32 bits.
                              std::vector<std::int32_t> sums(row_values);
                              // Declared inside the lambda, so calls running at the same time do
                              // not share it.
                              for (std::uint32_t y = begin; y < end; ++y) {
                                  sum_rows(sums, middle, vertical, y, row_values);
                                  std::uint8_t* out = result->row(y);
                                  for (std::size_t i = 0; i < row_values; ++i) {
                                      // Takes off the buffer's 4 bits first, leaving the 14 that
                                      // clamp_fixed expects. For the flat 200, 3200 x 16384
                                      // becomes 3,276,800 here and 200 again after clamp_fixed.
                                      const std::int64_t rounded =
                                          (sums[i] + (std::int64_t(1) << (middle_bits - 1))) >>
                                          middle_bits;
                                      out[i] = clamp_fixed(rounded);
                                  }
                              }
                          });
    return result;
}

}  // namespace

namespace {

// Gives each output pixel the plain mean of a block of whole source pixels; a pixel is not split
// between blocks. All four channels are treated alike, with no weighting by alpha.
std::expected<image::Image, std::string> area_average(const image::Image& source,
                                                      std::uint32_t width, std::uint32_t height) {
    auto made = blank_image(width, height);
    if (!made) return made;
    image::Image& out = *made;
    for (std::uint32_t r = 0; r < height; ++r) {
        // Reducing 5 rows to 2 gives the blocks 0 to 1 and 2 to 4.
        const std::uint64_t y0 = std::uint64_t{r} * source.height / height;
        // When enlarging, both edges can fall on the same row and the block would be empty. Taking
        // at least one row avoids dividing by 0 and repeats source rows: 2 rows made 4 use rows 0,
        // 0, 1, 1.
        const std::uint64_t y1 =
            std::max<std::uint64_t>(std::uint64_t{r + 1} * source.height / height, y0 + 1);
        for (std::uint32_t c = 0; c < width; ++c) {
            const std::uint64_t x0 = std::uint64_t{c} * source.width / width;
            const std::uint64_t x1 =
                std::max<std::uint64_t>(std::uint64_t{c + 1} * source.width / width, x0 + 1);
            std::uint64_t sum[4] = {0, 0, 0, 0};
            for (std::uint64_t y = y0; y < y1; ++y) {
                const std::uint8_t* row = source.row(static_cast<std::uint32_t>(y));
                for (std::uint64_t x = x0; x < x1; ++x)
                    for (int k = 0; k < 4; ++k) sum[k] += row[x * 4 + k];
            }
            const std::uint64_t count = (y1 - y0) * (x1 - x0);
            std::uint8_t* px = out.row(r) + std::size_t{c} * 4;
            // Adding half the count rounds to the nearest value instead of down.
            for (int k = 0; k < 4; ++k)
                px[k] = static_cast<std::uint8_t>((sum[k] + count / 2) / count);
        }
    }
    return made;
}

}  // namespace

namespace {

// Samples are stored with the high byte first: bytes 1 and 2 mean 258.
std::uint32_t sample16(const std::uint8_t* p) { return std::uint32_t(p[0]) << 8 | p[1]; }

// Same error rule as blank_image. The deep pass addresses a pixel as its channels times 2 bytes,
// so the layout's pixel_bytes has to agree with that.
std::expected<image::DeepImage, std::string> blank_deep(std::uint32_t width, std::uint32_t height,
                                                        image::PixelLayout layout) {
    image::DeepImage out;
    out.width = width;
    out.height = height;
    out.layout = layout;
    out.stride = std::size_t(width) * out.pixel_bytes();
    try {
        out.pixels.resize(out.stride * height);
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("Cannot allocate memory"));
    }
    return out;
}

// One Lanczos pass over 16-bit samples of any channel count, horizontal then
// vertical, with the 8-bit passes' taps; the buffer between them keeps eight
// fractional bits in 32 bits, the sums run in 64.
std::expected<image::DeepImage, std::string> resample_deep_pass(const image::DeepImage& source,
                                                                std::uint32_t width,
                                                                std::uint32_t height) {
    const Taps horizontal = make_taps(source.width, width, ResampleFilter::lanczos3);
    const Taps vertical = make_taps(source.height, height, ResampleFilter::lanczos3);
    const std::size_t channels = source.layout.channels;
    const std::size_t row_values = std::size_t(width) * channels;
    // The largest sample, 65535, becomes about 16.8 million with 8 more bits, so a 32-bit buffer
    // still has ample room for ringing.
    constexpr int middle_bits = 8;
    std::vector<std::int32_t> middle;
    try {
        middle.resize(row_values * source.height);
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("Cannot allocate memory"));
    }
    // The output is allocated before either pass runs, so a failure here wastes no filtering.
    auto made = blank_deep(width, height, source.layout);
    if (!made) return made;
    image::DeepImage& out = *made;
    detail::parallel_rows(
        source.height, std::uint64_t(width) * source.height * horizontal.stride,
        [&](std::uint32_t begin, std::uint32_t end) {
            for (std::uint32_t y = begin; y < end; ++y) {
                const std::uint8_t* in = source.row(y);
                std::int32_t* to = middle.data() + std::size_t(y) * row_values;
                for (std::uint32_t x = 0; x < width; ++x) {
                    const std::int32_t* w = &horizontal.weights[horizontal.stride * x];
                    for (std::size_t c = 0; c < channels; ++c) {
                        // Starts at channel c of the first tapped pixel. Stepping by channels x 2
                        // bytes then stays on the same channel from pixel to pixel.
                        const std::uint8_t* p =
                            in + (std::size_t(horizontal.first[x]) * channels + c) * 2;
                        // 65535 x 16384 is already half the range of a signed 32-bit number, and
                        // Lanczos partial sums can go higher, so 64 bits are used.
                        std::int64_t sum = 0;
                        for (std::uint32_t k = 0; k < horizontal.count[x]; ++k, p += channels * 2)
                            sum += std::int64_t(sample16(p)) * w[k];
                        constexpr int shift = weight_bits - middle_bits;
                        to[x * channels + c] =
                            static_cast<std::int32_t>((sum + (1 << (shift - 1))) >> shift);
                    }
                }
            }
        });
    detail::parallel_rows(height, std::uint64_t(width) * height * vertical.stride,
                          [&](std::uint32_t begin, std::uint32_t end) {
                              std::vector<std::int64_t> sums(row_values);
                              for (std::uint32_t y = begin; y < end; ++y) {
                                  sum_rows(sums, middle, vertical, y, row_values);
                                  std::uint8_t* to = out.row(y);
                                  // Weight and buffer bits are dropped in one shift of 22, so this
                                  // pass rounds only once.
                                  constexpr int shift = weight_bits + middle_bits;
                                  for (std::size_t i = 0; i < row_values; ++i) {
                                      const std::int64_t value = std::clamp<std::int64_t>(
                                          (sums[i] + (std::int64_t(1) << (shift - 1))) >> shift, 0,
                                          65535);
                                      // Written high byte first, as sample16 reads it. The value
                                      // is clamped before it is split, or an overshoot would wrap
                                      // to a wrong sample.
                                      to[2 * i] = std::uint8_t(value >> 8);
                                      to[2 * i + 1] = std::uint8_t(value & 0xff);
                                  }
                              }
                          });
    return made;
}

}  // namespace

// The first pass needs a buffer of target width x source height. Going from 100 x 1000 to 400 x
// 500 would take 400,000 pixels that way against 50,000 for the other order, so the height is
// changed first.
std::expected<image::DeepImage, std::string> resample_deep(const image::DeepImage& source,
                                                           std::uint32_t width,
                                                           std::uint32_t height) {
    // The smaller buffer between the passes, as for 8-bit images.
    if (std::uint64_t(width) * source.height > std::uint64_t(source.width) * height) {
        // With the width unchanged, each horizontal tap set has its full weight on the pixel
        // itself, because Lanczos is 0 at other whole distances. This call therefore changes only
        // the height.
        auto columns = resample_deep_pass(source, source.width, height);
        if (!columns) return columns;
        return resample_deep_pass(*columns, width, height);
    }
    return resample_deep_pass(source, width, height);
}

std::expected<image::DeepImage, std::string> copy_region(const image::DeepImage& source,
                                                         std::uint32_t x, std::uint32_t y,
                                                         std::uint32_t width,
                                                         std::uint32_t height) {
    // The layout is carried over, so the bytes can be copied without converting samples.
    auto out = blank_deep(width, height, source.layout);
    if (!out) return out;
    for (std::uint32_t row = 0; row < height; ++row)
        std::memcpy(out->row(row), source.row(y + row) + std::size_t(x) * source.pixel_bytes(),
                    out->stride);
    return out;
}

std::expected<image::Image, std::string> resample(const image::Image& source, std::uint32_t width,
                                                  std::uint32_t height, ResampleFilter filter) {
    // Must come before the tap-based code, where kernel would treat area as Lanczos.
    if (filter == ResampleFilter::area) return area_average(source, width, height);
    // The buffer between the passes holds width x source height pixels. When
    // that is the larger order (a tall image made wide), the columns go
    // first, so the buffer never outgrows the input or the output much.
    if (std::uint64_t(width) * source.height > std::uint64_t(source.width) * height) {
        // This call's buffer is as large as the source and the next one's as large as the output.
        // The image between them is rounded and clamped to 8 bits.
        auto columns = resample_rows_first(source, source.width, height, filter);
        if (!columns) return columns;
        return resample_rows_first(*columns, width, height, filter);
    }
    return resample_rows_first(source, width, height, filter);
}

}  // namespace quillex::image_edit
