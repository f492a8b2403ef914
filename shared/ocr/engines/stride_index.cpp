// The line recogniser walks its tensors with a small index class
// (tesseract::StrideMap::Index) whose every step is a call into the library:
// a convolution checks each of its nine neighbours of each time step with
// AddOffset, which calls SetTFromIndices and IsValid, which calls
// MaxIndexOfDim once per dimension, each through the library's own
// procedure linkage table. Those calls took some 17 per cent of the
// processor time of reading a busy screen, more than the arithmetic of the
// convolution itself. Here the same members do the same steps with their
// helpers inlined; libraries loaded with this module find these definitions
// before libtesseract's own, as they do the OpenMP entry points
// (serial_openmp.cpp).
//
// The layouts are the library's (tesseract_layouts.hpp). The names are the
// C++ ones of the members; the first argument is the object, an enum is
// passed as an int.
#include <cstddef>
#include <vector>

#include "shared/ocr/engines/tesseract_layouts.hpp"

namespace {

using namespace quillex::ocr::engines::tesseract_layout;
using Index = StrideIndex;

// The last index of `dim` given the batch index (the lines of a batch may
// be shorter than the longest).
inline int max_index_of_dim(const Index& ix, int dim) {
    const StrideMap& map = *ix.map;
    const int max_index = map.shape[dim] - 1;
    if (dim == kBatch) return max_index;
    const std::size_t batch = static_cast<std::size_t>(ix.indices[kBatch]);
    const std::vector<int>& sizes = dim == kHeight ? map.heights : map.widths;
    if (batch >= sizes.size() || sizes[batch] > max_index) return max_index;
    return sizes[batch] - 1;
}

inline void set_t_from_indices(Index& ix) {
    const StrideMap& map = *ix.map;
    ix.t = map.t_increments[0] * ix.indices[0] + map.t_increments[1] * ix.indices[1] +
           map.t_increments[2] * ix.indices[2];
}

inline bool is_valid(const Index& ix) {
    for (int index : ix.indices)
        if (index < 0) return false;
    for (int d = 0; d < kDims; ++d)
        if (ix.indices[d] > max_index_of_dim(ix, d)) return false;
    return true;
}

inline void init_to_last_of_batch(Index& ix, int batch) {
    ix.indices[kBatch] = batch;
    for (int d = kBatch + 1; d < kDims; ++d) ix.indices[d] = max_index_of_dim(ix, d);
    set_t_from_indices(ix);
}

}  // namespace

#define QUILLEX_MEMBER(ret, name, symbol, ...)                                           \
    extern "C" __attribute__((visibility("default"))) ret name(__VA_ARGS__) asm(symbol); \
    ret name(__VA_ARGS__)

QUILLEX_MEMBER(bool, quillex_index_is_valid, QUILLEX_TESS_STRIDE_IS_VALID, const Index* ix) {
    return is_valid(*ix);
}

QUILLEX_MEMBER(bool, quillex_index_is_last, QUILLEX_TESS_STRIDE_IS_LAST, const Index* ix, int dim) {
    return max_index_of_dim(*ix, dim) == ix->indices[dim];
}

QUILLEX_MEMBER(int, quillex_index_max_of_dim, QUILLEX_TESS_STRIDE_MAX_INDEX_OF_DIM, const Index* ix,
               int dim) {
    return max_index_of_dim(*ix, dim);
}

QUILLEX_MEMBER(bool, quillex_index_add_offset, QUILLEX_TESS_STRIDE_ADD_OFFSET, Index* ix,
               int offset, int dim) {
    ix->indices[dim] += offset;
    set_t_from_indices(*ix);
    return is_valid(*ix);
}

QUILLEX_MEMBER(bool, quillex_index_increment, QUILLEX_TESS_STRIDE_INCREMENT, Index* ix) {
    for (int d = kDims - 1; d >= 0; --d) {
        if (max_index_of_dim(*ix, d) != ix->indices[d]) {
            ix->t += ix->map->t_increments[d];
            ++ix->indices[d];
            return true;
        }
        ix->t -= ix->map->t_increments[d] * ix->indices[d];
        ix->indices[d] = 0;
    }
    return false;
}

QUILLEX_MEMBER(bool, quillex_index_decrement, QUILLEX_TESS_STRIDE_DECREMENT, Index* ix) {
    for (int d = kDims - 1; d >= 0; --d) {
        if (ix->indices[d] > 0) {
            --ix->indices[d];
            // Another batch index can change the other dimensions' limits.
            if (d == kBatch)
                init_to_last_of_batch(*ix, ix->indices[kBatch]);
            else
                ix->t -= ix->map->t_increments[d];
            return true;
        }
        ix->indices[d] = max_index_of_dim(*ix, d);
        ix->t += ix->map->t_increments[d] * ix->indices[d];
    }
    return false;
}

QUILLEX_MEMBER(void, quillex_index_init_to_last_of_batch, QUILLEX_TESS_STRIDE_INIT_TO_LAST_OF_BATCH,
               Index* ix, int batch) {
    init_to_last_of_batch(*ix, batch);
}

QUILLEX_MEMBER(void, quillex_index_set_t, QUILLEX_TESS_STRIDE_SET_T_FROM_INDICES, Index* ix) {
    set_t_from_indices(*ix);
}

#undef QUILLEX_MEMBER
