// The layouts of the few libtesseract objects whose members the engine
// module replaces (stride_index.cpp, network_io.cpp), from the library's
// stridemap.h, networkio.h, matrix.h, network.h and convolve.h, unchanged
// since its neural line recogniser came in 4.0. The build compiles the
// replacements only against a libtesseract of major version 5; tests hold
// them to the library's own members on the same objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillex::ocr::engines::tesseract_layout {

// FlexDimensions: batch, height, width.
constexpr int kBatch = 0;
constexpr int kHeight = 1;
constexpr int kWidth = 2;
constexpr int kDims = 3;

struct StrideMap {
    int shape[kDims];
    int t_increments[kDims];
    std::vector<int> heights;
    std::vector<int> widths;
};

struct StrideIndex {
    const StrideMap* map;
    int t;
    int indices[kDims];
};

// The index's own steps, as the library's members take them.

// The last index of `dim` given the batch index (the lines of a batch may
// be shorter than the longest).
inline int max_index_of_dim(const StrideIndex& ix, int dim) {
    const StrideMap& map = *ix.map;
    const int max_index = map.shape[dim] - 1;
    if (dim == kBatch) return max_index;
    const std::size_t batch = static_cast<std::size_t>(ix.indices[kBatch]);
    const std::vector<int>& sizes = dim == kHeight ? map.heights : map.widths;
    if (batch >= sizes.size() || sizes[batch] > max_index) return max_index;
    return sizes[batch] - 1;
}

inline void set_t_from_indices(StrideIndex& ix) {
    const StrideMap& map = *ix.map;
    ix.t = map.t_increments[0] * ix.indices[0] + map.t_increments[1] * ix.indices[1] +
           map.t_increments[2] * ix.indices[2];
}

inline bool is_valid(const StrideIndex& ix) {
    for (int index : ix.indices)
        if (index < 0) return false;
    for (int d = 0; d < kDims; ++d)
        if (ix.indices[d] > max_index_of_dim(ix, d)) return false;
    return true;
}

inline void init_to_last_of_batch(StrideIndex& ix, int batch) {
    ix.indices[kBatch] = batch;
    for (int d = kBatch + 1; d < kDims; ++d) ix.indices[d] = max_index_of_dim(ix, d);
    set_t_from_indices(ix);
}

// The index moved by `offset` along `dim`; whether it is still inside.
inline bool add_offset(StrideIndex& ix, int offset, int dim) {
    ix.indices[dim] += offset;
    set_t_from_indices(ix);
    return is_valid(ix);
}

// The next position, the width fastest; false past the last.
inline bool increment(StrideIndex& ix) {
    for (int d = kDims - 1; d >= 0; --d) {
        if (max_index_of_dim(ix, d) != ix.indices[d]) {
            ix.t += ix.map->t_increments[d];
            ++ix.indices[d];
            return true;
        }
        ix.t -= ix.map->t_increments[d] * ix.indices[d];
        ix.indices[d] = 0;
    }
    return false;
}

// GENERIC_2D_ARRAY<T>: a row of dim2 values for each time step.
template <class T>
struct Array2D {
    void* vtable;
    T* array;
    T empty;
    int dim1, dim2, size_allocated;

    T* row(int t) const { return array + std::ptrdiff_t(t) * dim2; }
};

struct NetworkIO {
    Array2D<float> f;
    Array2D<std::int8_t> i;
    bool int_mode;
    StrideMap stride_map;
};

// Network, the base of every layer, and the convolution layer on it.
struct Network {
    void* vtable;
    int type, training;
    bool needs_to_backprop;
    int network_flags, ni, no, num_weights;
    std::string name;
    void* forward_window;
    void* backward_window;
    void* randomizer;  // TRand
};

struct Convolve : Network {
    int half_x, half_y;
};

}  // namespace quillex::ocr::engines::tesseract_layout

// The C++ names of the replaced members, as macros: a symbol name in
// asm() must be a literal.
#define QUILLEX_TESS_STRIDE_IS_VALID "_ZNK9tesseract9StrideMap5Index7IsValidEv"
#define QUILLEX_TESS_STRIDE_IS_LAST "_ZNK9tesseract9StrideMap5Index6IsLastENS_14FlexDimensionsE"
#define QUILLEX_TESS_STRIDE_MAX_INDEX_OF_DIM \
    "_ZNK9tesseract9StrideMap5Index13MaxIndexOfDimENS_14FlexDimensionsE"
#define QUILLEX_TESS_STRIDE_ADD_OFFSET \
    "_ZN9tesseract9StrideMap5Index9AddOffsetEiNS_14FlexDimensionsE"
#define QUILLEX_TESS_STRIDE_INCREMENT "_ZN9tesseract9StrideMap5Index9IncrementEv"
#define QUILLEX_TESS_STRIDE_DECREMENT "_ZN9tesseract9StrideMap5Index9DecrementEv"
#define QUILLEX_TESS_STRIDE_INIT_TO_LAST_OF_BATCH \
    "_ZN9tesseract9StrideMap5Index17InitToLastOfBatchEi"
#define QUILLEX_TESS_STRIDE_SET_T_FROM_INDICES "_ZN9tesseract9StrideMap5Index15SetTFromIndicesEv"
#define QUILLEX_TESS_WRITE_TIME_STEP_PART "_ZN9tesseract9NetworkIO17WriteTimeStepPartEiiiPKf"
#define QUILLEX_TESS_COPY_TIME_STEP_GENERAL \
    "_ZN9tesseract9NetworkIO19CopyTimeStepGeneralEiiiRKS0_ii"
#define QUILLEX_TESS_MAXPOOL_TIME_STEP "_ZN9tesseract9NetworkIO15MaxpoolTimeStepEiRKS0_iPi"
#define QUILLEX_TESS_CONVOLVE_FORWARD                                             \
    "_ZN9tesseract8Convolve7ForwardEbRKNS_9NetworkIOEPKNS_15TransposedArrayEPNS_" \
    "14NetworkScratchEPS1_"
// The library's own members that the replacements call.
#define QUILLEX_TESS_RESIZE_TO_MAP "_ZN9tesseract9NetworkIO11ResizeToMapEbRKNS_9StrideMapEi"
#define QUILLEX_TESS_RANDOMIZE "_ZN9tesseract9NetworkIO9RandomizeEiiiPNS_5TRandE"
