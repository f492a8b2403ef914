// The line recogniser's convolution and three of its per-time-step members
// (tesseract::NetworkIO), which the library runs one value at a time:
// - Convolve::Forward gathers the window around every time step through a
//   call into the library's index class for each neighbour, and a call to
//   CopyTimeStepGeneral for each value, of one byte for a grey line (with
//   them some 15 per cent of the processor time of reading a busy screen);
// - WriteTimeStepPart turns each output of a recurrent layer into a byte
//   with a rounding branch that the signs of the outputs keep mispredicting
//   (7 per cent);
// - CopyTimeStepGeneral copies a few values through the linkage table;
// - MaxpoolTimeStep keeps the greatest of each value over a pooling window
//   (3 per cent).
// Here they do the same steps, conversion, copies and comparisons, inline,
// four or sixteen values at a time without a branch for each; libraries
// loaded with this module find these definitions before libtesseract's
// own, as they do the OpenMP entry points (serial_openmp.cpp).
//
// The layouts are the library's (tesseract_layouts.hpp). The names are the
// C++ ones of the members; the first argument is the object.
#include <dlfcn.h>
#include <emmintrin.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "shared/ocr/engines/tesseract_layouts.hpp"

namespace {

using namespace quillex::ocr::engines::tesseract_layout;

// The library's rounding of x * 127 (halves away from zero, as
// IntCastRounded) clipped to [-127, 127]: the same truncating conversion,
// of x + 0.5 or of x - 0.5, which is the negative of -x + 0.5 exactly; a
// value beyond the integers, or not a number, converts to INT_MIN there as
// here and clips to -127.
inline std::int8_t to_int8(float value) {
    const float x = value * 127.0f;
    const int rounded = _mm_cvttss_si32(_mm_set_ss(x >= 0.0f ? x + 0.5f : x - 0.5f));
    return static_cast<std::int8_t>(rounded > 127 ? 127 : rounded < -127 ? -127 : rounded);
}

void write_int8(std::int8_t* line, const float* input, int count) {
    const __m128 scale = _mm_set1_ps(127.0f);
    const __m128 zero = _mm_setzero_ps();
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 minus_half = _mm_set1_ps(-0.5f);
    const __m128i high = _mm_set1_epi16(127);
    const __m128i low = _mm_set1_epi16(-127);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 x = _mm_mul_ps(_mm_loadu_ps(input + i), scale);
        // Not a number compares false and takes the negative half, as there.
        const __m128 positive = _mm_cmpge_ps(x, zero);
        const __m128 offset =
            _mm_or_ps(_mm_and_ps(positive, half), _mm_andnot_ps(positive, minus_half));
        const __m128i rounded = _mm_cvttps_epi32(_mm_add_ps(x, offset));
        // Saturating to 16 bits keeps INT_MIN below -127 and INT_MAX above.
        __m128i words = _mm_packs_epi32(rounded, rounded);
        words = _mm_min_epi16(_mm_max_epi16(words, low), high);
        const int bytes = _mm_cvtsi128_si32(_mm_packs_epi16(words, words));
        std::memcpy(line + i, &bytes, 4);
    }
    for (; i < count; ++i) line[i] = to_int8(input[i]);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void quillex_convolve_forward(
    Convolve* self, bool debug, const NetworkIO* input, const void* input_transpose, void* scratch,
    NetworkIO* output) asm(QUILLEX_TESS_CONVOLVE_FORWARD);
extern "C" void quillex_resize_to_map(NetworkIO* io, bool int_mode, const StrideMap* map,
                                      int num_features) asm(QUILLEX_TESS_RESIZE_TO_MAP);
extern "C" void quillex_randomize(NetworkIO* io, int t, int offset, int num_features,
                                  void* randomizer) asm(QUILLEX_TESS_RANDOMIZE);
extern "C" __attribute__((visibility("default"))) void quillex_maxpool_time_step(
    NetworkIO* io, int dest_t, const NetworkIO* src, int src_t,
    int* max_line) asm(QUILLEX_TESS_MAXPOOL_TIME_STEP);
extern "C" __attribute__((visibility("default"))) void quillex_write_time_step_part(
    NetworkIO* io, int t, int offset, int num_features,
    const float* input) asm(QUILLEX_TESS_WRITE_TIME_STEP_PART);
extern "C" __attribute__((visibility("default"))) void quillex_copy_time_step_general(
    NetworkIO* io, int dest_t, int dest_offset, int num_features, const NetworkIO* src, int src_t,
    int src_offset) asm(QUILLEX_TESS_COPY_TIME_STEP_GENERAL);

void quillex_write_time_step_part(NetworkIO* io, int t, int offset, int num_features,
                                  const float* input) {
    if (num_features <= 0) return;
    if (io->int_mode)
        write_int8(io->i.row(t) + offset, input, num_features);
    else
        std::memcpy(io->f.row(t) + offset, input, std::size_t(num_features) * sizeof(float));
}

void quillex_copy_time_step_general(NetworkIO* io, int dest_t, int dest_offset, int num_features,
                                    const NetworkIO* src, int src_t, int src_offset) {
    // The library stops on copies between the two kinds as well.
    if (io->int_mode != src->int_mode) std::abort();
    if (num_features <= 0) return;
    if (io->int_mode) {
        std::int8_t* dest = io->i.row(dest_t) + dest_offset;
        const std::int8_t* from = src->i.row(src_t) + src_offset;
        if (num_features == 1)
            *dest = *from;
        else
            std::memcpy(dest, from, std::size_t(num_features));
    } else {
        std::memcpy(io->f.row(dest_t) + dest_offset, src->f.row(src_t) + src_offset,
                    std::size_t(num_features) * sizeof(float));
    }
}

void quillex_maxpool_time_step(NetworkIO* io, int dest_t, const NetworkIO* src, int src_t,
                               int* max_line) {
    if (io->int_mode != src->int_mode) std::abort();
    if (!io->int_mode) {
        const int dim = io->f.dim2;
        float* dest = io->f.row(dest_t);
        const float* from = src->f.row(src_t);
        for (int i = 0; i < dim; ++i) {
            if (dest[i] < from[i]) {
                dest[i] = from[i];
                max_line[i] = src_t;
            }
        }
        return;
    }
    const int dim = io->i.dim2;
    std::int8_t* dest = io->i.row(dest_t);
    const std::int8_t* from = src->i.row(src_t);
    int i = 0;
    // Sixteen at a time; the step that held a maximum is written only where
    // the maximum changed, as there.
    for (; i + 16 <= dim; i += 16) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dest + i));
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i greater = _mm_cmpgt_epi8(s, d);
        unsigned changed = unsigned(_mm_movemask_epi8(greater));
        if (changed == 0) continue;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i),
                         _mm_or_si128(_mm_and_si128(greater, s), _mm_andnot_si128(greater, d)));
        for (; changed != 0; changed &= changed - 1) max_line[i + __builtin_ctz(changed)] = src_t;
    }
    for (; i < dim; ++i) {
        if (dest[i] < from[i]) {
            dest[i] = from[i];
            max_line[i] = src_t;
        }
    }
}

// The convolution's input for each time step: the values of the window of
// (2 half_x + 1) x (2 half_y + 1) steps around it, column by column, with
// random values where the window leaves the line, drawn in the library's
// order. The library's own steps each neighbour with calls into its index
// class (stride_index.cpp); here the same steps run inline.
void quillex_convolve_forward(Convolve* self, bool debug, const NetworkIO* input,
                              const void* input_transpose, void* scratch, NetworkIO* output) {
    if (debug) {
        // The library's own, which also shows the layer's output.
        using Forward = void (*)(Convolve*, bool, const NetworkIO*, const void*, void*, NetworkIO*);
        static const auto own =
            reinterpret_cast<Forward>(::dlsym(RTLD_NEXT, QUILLEX_TESS_CONVOLVE_FORWARD));
        if (own != nullptr) {
            own(self, debug, input, input_transpose, scratch, output);
            return;
        }
    }
    quillex_resize_to_map(output, input->int_mode, &input->stride_map, self->no);
    const int ni = self->ni;
    const int half_x = self->half_x;
    const int half_y = self->half_y;
    const int y_scale = 2 * half_y + 1;
    void* const randomizer = self->randomizer;
    // Kept here: the bytes written below may alias anything, so the
    // compiler would read these again after every copy.
    const StrideMap& map = output->stride_map;
    const int x_step = map.t_increments[kWidth];
    const int y_step = map.t_increments[kHeight];
    const bool bytes = input->int_mode;
    const std::int8_t* const in_bytes = input->i.array;
    const float* const in_floats = input->f.array;
    const int in_width = bytes ? input->i.dim2 : input->f.dim2;
    StrideIndex dest{&map, 0, {0, 0, 0}};
    do {
        const int t = dest.t;
        // From a valid position a neighbour is inside where its own width
        // and height are within its line's; any other position (only a line
        // of no steps gives one) is checked whole, as the library checks it.
        // Either way the neighbour's step is this one's moved by its offsets.
        const bool valid = is_valid(dest);
        const int max_x = max_index_of_dim(dest, kWidth);
        const int max_y = max_index_of_dim(dest, kHeight);
        const int x0 = dest.indices[kWidth];
        const int y0 = dest.indices[kHeight];
        const auto inside = [&](int x, int y) {
            if (valid) return x0 + x >= 0 && x0 + x <= max_x && y0 + y >= 0 && y0 + y <= max_y;
            StrideIndex probe = dest;
            probe.indices[kWidth] += x;
            probe.indices[kHeight] += y;
            return is_valid(probe);
        };
        std::int8_t* const out_bytes = bytes ? output->i.row(t) : nullptr;
        float* const out_floats = bytes ? nullptr : output->f.row(t);
        int out_ix = 0;
        for (int x = -half_x; x <= half_x; ++x, out_ix += y_scale * ni) {
            if (!inside(x, 0)) {
                quillex_randomize(output, t, out_ix, y_scale * ni, randomizer);
                continue;
            }
            int out_iy = out_ix;
            for (int y = -half_y; y <= half_y; ++y, out_iy += ni) {
                if (!inside(x, y)) {
                    quillex_randomize(output, t, out_iy, ni, randomizer);
                    continue;
                }
                const std::ptrdiff_t from = std::ptrdiff_t(t + x * x_step + y * y_step) * in_width;
                if (!bytes)
                    std::memcpy(out_floats + out_iy, in_floats + from,
                                std::size_t(ni) * sizeof(float));
                else if (ni == 1)
                    out_bytes[out_iy] = in_bytes[from];
                else
                    std::memcpy(out_bytes + out_iy, in_bytes + from, std::size_t(ni));
            }
        }
    } while (increment(dest));
}
