// The layouts of the few libtesseract objects whose members the engine
// module replaces (stride_index.cpp, network_io.cpp): stridemap.h,
// networkio.h and matrix.h of the library, unchanged since its neural line
// recogniser came in 4.0. The build compiles the replacements only against
// a libtesseract of major version 5; tests hold them to the library's own
// members on the same objects.
#pragma once

#include <cstddef>
#include <cstdint>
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
