// Three of the line recogniser's per-time-step members (tesseract::
// NetworkIO), which the library runs one value at a time:
// - WriteTimeStepPart turns each output of a recurrent layer into a byte
//   with a rounding branch that the signs of the outputs keep mispredicting
//   (7 per cent of the processor time of reading a busy screen);
// - CopyTimeStepGeneral, which a convolution calls for every pixel of each
//   of its nine neighbours, is a call through the library's linkage table
//   for a copy of one byte or a few;
// - MaxpoolTimeStep keeps the greatest of each value over a pooling window
//   (3 per cent).
// Here they do the same conversion, copies and comparisons, four or sixteen
// values at a time without a branch for each; libraries loaded with this
// module find these definitions before libtesseract's own, as they do the
// OpenMP entry points (serial_openmp.cpp).
//
// The layouts are the library's (tesseract_layouts.hpp). The names are the
// C++ ones of the members; the first argument is the object.
#include <emmintrin.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "shared/ocr/engines/tesseract_layouts.hpp"

namespace {

using quillex::ocr::engines::tesseract_layout::NetworkIO;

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
