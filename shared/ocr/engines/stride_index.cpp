// The line recogniser walks its tensors with a small index class
// (tesseract::StrideMap::Index) whose every step is a call into the library:
// AddOffset calls SetTFromIndices and IsValid, which calls MaxIndexOfDim
// once per dimension, each through the library's own procedure linkage
// table. A convolution stepped that way to each of its nine neighbours of
// every time step, and those calls took some 17 per cent of the processor
// time of reading a busy screen, more than the convolution's arithmetic.
// Here the same members do the same steps with their helpers inlined
// (tesseract_layouts.hpp), for the pooling layers and the rest; the
// convolution runs them inline (network_io.cpp). Libraries loaded with this
// module find these definitions before libtesseract's own, as they do the
// OpenMP entry points (serial_openmp.cpp).
//
// The layouts are the library's (tesseract_layouts.hpp). The names are the
// C++ ones of the members; the first argument is the object, an enum is
// passed as an int.
#include <cstddef>
#include <vector>

#include "shared/ocr/engines/tesseract_layouts.hpp"

using namespace quillex::ocr::engines::tesseract_layout;
using Index = StrideIndex;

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
    return add_offset(*ix, offset, dim);
}

QUILLEX_MEMBER(bool, quillex_index_increment, QUILLEX_TESS_STRIDE_INCREMENT, Index* ix) {
    return increment(*ix);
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
