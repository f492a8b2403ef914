// The engine module replaces a few of libtesseract's members (its tensor
// index, three per-time-step copies and the convolution's window) by ones
// written against the library's own layouts of those objects. Each must do
// exactly what the library's member does on the same object: the same
// indices, time steps and validity on every position of several batches,
// the same bytes for every value the recogniser can write, and the same
// convolution input with the same random fill. A layout that differs from
// the library's shows here as differing results, not as text read otherwise.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "quillex/platform/program_modules.hpp"
#include "shared/ocr/engines/engines.hpp"
#include "shared/ocr/engines/tesseract_layouts.hpp"

#ifdef QUILLEX_OWN_TENSOR_STEPS

namespace quillex::ocr {
namespace {

namespace layout = engines::tesseract_layout;

// The module's member and the library's own of one name.
template <class Fn>
struct Pair {
    Fn ours = nullptr;
    Fn theirs = nullptr;
};

std::string file_of(void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    return std::filesystem::path(info.dli_fname).filename().string();
}

// The library's own definition of `symbol` (loaded with the module), or
// null.
void* library_symbol(const char* symbol) {
    void* library = ::dlopen("libtesseract.so.5", RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return nullptr;
    void* found = ::dlsym(library, symbol);
    ::dlclose(library);
    return found;
}

template <class Fn>
Pair<Fn> both(const char* symbol) {
    Pair<Fn> pair;
    auto ours = platform::program_module_symbol(kOcrEngineModule, symbol);
    EXPECT_TRUE(ours.has_value()) << symbol << ": " << (ours ? "" : ours.error());
    if (!ours) return pair;
    EXPECT_EQ(file_of(*ours), std::string(kOcrEngineModule)) << symbol;
    void* theirs = library_symbol(symbol);
    EXPECT_NE(theirs, nullptr) << symbol;
    EXPECT_NE(theirs, *ours) << symbol;
    pair.ours = reinterpret_cast<Fn>(*ours);
    pair.theirs = reinterpret_cast<Fn>(theirs);
    return pair;
}

// A batch of lines of (height, width) as the library sets one up
// (StrideMap::SetStride), optionally scaled down as a pooling layer does.
layout::StrideMap stride_map(const std::vector<std::pair<int, int>>& lines, int x_factor = 1,
                             int y_factor = 1) {
    layout::StrideMap map{};
    int max_height = 0, max_width = 0;
    for (auto [height, width] : lines) {
        map.heights.push_back(height / y_factor);
        map.widths.push_back(width / x_factor);
        max_height = std::max(max_height, height);
        max_width = std::max(max_width, width);
    }
    map.shape[layout::kBatch] = int(lines.size());
    map.shape[layout::kHeight] = max_height / y_factor;
    map.shape[layout::kWidth] = max_width / x_factor;
    map.t_increments[layout::kDims - 1] = 1;
    for (int d = layout::kDims - 2; d >= 0; --d)
        map.t_increments[d] = map.t_increments[d + 1] * map.shape[d + 1];
    return map;
}

bool same(const layout::StrideIndex& a, const layout::StrideIndex& b) {
    return a.map == b.map && a.t == b.t && std::memcmp(a.indices, b.indices, sizeof a.indices) == 0;
}

std::string where(const layout::StrideIndex& ix) {
    return "t " + std::to_string(ix.t) + " at (" + std::to_string(ix.indices[0]) + ", " +
           std::to_string(ix.indices[1]) + ", " + std::to_string(ix.indices[2]) + ")";
}

TEST(TesseractSteps, TheTensorIndexStepsAsTheLibrarysOwn) {
    const auto is_valid = both<bool (*)(const layout::StrideIndex*)>(QUILLEX_TESS_STRIDE_IS_VALID);
    const auto is_last =
        both<bool (*)(const layout::StrideIndex*, int)>(QUILLEX_TESS_STRIDE_IS_LAST);
    const auto max_index =
        both<int (*)(const layout::StrideIndex*, int)>(QUILLEX_TESS_STRIDE_MAX_INDEX_OF_DIM);
    const auto add_offset =
        both<bool (*)(layout::StrideIndex*, int, int)>(QUILLEX_TESS_STRIDE_ADD_OFFSET);
    const auto increment = both<bool (*)(layout::StrideIndex*)>(QUILLEX_TESS_STRIDE_INCREMENT);
    const auto decrement = both<bool (*)(layout::StrideIndex*)>(QUILLEX_TESS_STRIDE_DECREMENT);
    const auto init_last =
        both<void (*)(layout::StrideIndex*, int)>(QUILLEX_TESS_STRIDE_INIT_TO_LAST_OF_BATCH);
    const auto set_t = both<void (*)(layout::StrideIndex*)>(QUILLEX_TESS_STRIDE_SET_T_FROM_INDICES);
    ASSERT_FALSE(::testing::Test::HasFailure());

    const struct {
        const char* name;
        layout::StrideMap map;
    } cases[] = {
        {"one line", stride_map({{36, 9}})},
        {"one pixel", stride_map({{1, 1}})},
        {"lines of other sizes", stride_map({{4, 6}, {2, 3}, {5, 1}, {4, 6}})},
        {"pooled by three", stride_map({{36, 20}, {36, 7}}, 3, 3)},
        // Limits from the shape where a line's own sizes are missing.
        {"sizes of fewer lines than the batch",
         [] {
             auto map = stride_map({{3, 4}, {2, 2}});
             map.heights.pop_back();
             map.widths.pop_back();
             return map;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const layout::StrideMap& map = c.map;
        const int batches = map.shape[layout::kBatch];
        // Every position in and around the shape, each member on it.
        for (int b = -1; b <= batches; ++b)
            for (int y = -2; y <= map.shape[layout::kHeight] + 1; ++y)
                for (int x = -2; x <= map.shape[layout::kWidth] + 1; ++x) {
                    layout::StrideIndex at{&map, 0, {b, y, x}};
                    set_t.theirs(&at);
                    layout::StrideIndex mine = at;
                    mine.t = -7;
                    set_t.ours(&mine);
                    ASSERT_TRUE(same(mine, at)) << where(at);
                    ASSERT_EQ(is_valid.ours(&at), is_valid.theirs(&at)) << where(at);
                    if (b < 0) continue;  // the library asserts a batch for the rest
                    for (int d = 0; d < layout::kDims; ++d) {
                        ASSERT_EQ(max_index.ours(&at, d), max_index.theirs(&at, d)) << where(at);
                        ASSERT_EQ(is_last.ours(&at, d), is_last.theirs(&at, d)) << where(at);
                        for (int offset = -2; offset <= 2; ++offset) {
                            layout::StrideIndex a = at, t = at;
                            ASSERT_EQ(add_offset.ours(&a, offset, d),
                                      add_offset.theirs(&t, offset, d))
                                << where(at) << " + " << offset << " in " << d;
                            ASSERT_TRUE(same(a, t)) << where(at) << " + " << offset;
                        }
                    }
                }
        // Whole walks forwards from the first position and backwards from
        // the last, step by step.
        layout::StrideIndex a{&map, 0, {0, 0, 0}}, t = a;
        int steps = 0;
        for (bool more = true; more; ++steps) {
            more = increment.ours(&a);
            ASSERT_EQ(more, increment.theirs(&t)) << "step " << steps;
            ASSERT_TRUE(same(a, t)) << "step " << steps << ": " << where(a) << " / " << where(t);
        }
        // One call per position: each line's own sizes where it has them.
        int positions = 0;
        for (int b = 0; b < batches; ++b) {
            const auto size = [&](const std::vector<int>& sizes, int dim) {
                const int whole = map.shape[dim];
                return std::size_t(b) < sizes.size() && sizes[b] <= whole ? sizes[b] : whole;
            };
            positions += size(map.heights, layout::kHeight) * size(map.widths, layout::kWidth);
        }
        EXPECT_EQ(steps, positions);
        init_last.ours(&a, batches - 1);
        init_last.theirs(&t, batches - 1);
        ASSERT_TRUE(same(a, t)) << where(a) << " / " << where(t);
        for (int back = 0, more = 1; more; ++back) {
            more = decrement.ours(&a);
            ASSERT_EQ(bool(more), decrement.theirs(&t)) << "step back " << back;
            ASSERT_TRUE(same(a, t)) << "step back " << back << ": " << where(a);
        }
    }
}

// The library's own tables of virtual members of its two arrays (a copy
// reads the source's rows through them), past their two leading words.
struct ArrayTables {
    void* floats = nullptr;
    void* bytes = nullptr;
};

ArrayTables array_tables() {
    const auto table = [](const char* symbol) -> void* {
        auto* start = static_cast<char*>(library_symbol(symbol));
        return start == nullptr ? nullptr : start + 2 * sizeof(void*);
    };
    return {table("_ZTVN9tesseract16GENERIC_2D_ARRAYIfEE"),
            table("_ZTVN9tesseract16GENERIC_2D_ARRAYIaEE")};
}

// A NetworkIO of `steps` time steps of `features` values, in either mode.
struct Steps {
    std::vector<float> floats;
    std::vector<std::int8_t> bytes;
    layout::NetworkIO io{};

    Steps(int steps, int features, bool int_mode, const ArrayTables& tables)
        : floats(std::size_t(steps) * features, -3.5f),
          bytes(std::size_t(steps) * features, std::int8_t(0x5a)) {
        io.f = {tables.floats, floats.data(), 0.0f, steps, features, steps * features};
        io.i = {tables.bytes, bytes.data(), 0, steps, features, steps * features};
        io.int_mode = int_mode;
    }
};

TEST(TesseractSteps, TimeStepsAreWrittenCopiedAndPooledAsByTheLibrarysOwn) {
    const auto write = both<void (*)(layout::NetworkIO*, int, int, int, const float*)>(
        QUILLEX_TESS_WRITE_TIME_STEP_PART);
    const auto copy =
        both<void (*)(layout::NetworkIO*, int, int, int, const layout::NetworkIO*, int, int)>(
            QUILLEX_TESS_COPY_TIME_STEP_GENERAL);
    const auto maxpool =
        both<void (*)(layout::NetworkIO*, int, const layout::NetworkIO*, int, int*)>(
            QUILLEX_TESS_MAXPOOL_TIME_STEP);
    const ArrayTables tables = array_tables();
    ASSERT_NE(tables.floats, nullptr);
    ASSERT_NE(tables.bytes, nullptr);
    ASSERT_FALSE(::testing::Test::HasFailure());

    // Values the rounding to a byte must treat alike: halves on either side
    // of each rounding edge, zeroes of both signs, the clipping limits and
    // beyond, infinities, not-a-number and values beyond the integers.
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 0.5f / 127,
                                 -0.5f / 127,
                                 std::nextafter(0.5f / 127, 0.0f),
                                 std::nextafter(-0.5f / 127, 0.0f),
                                 1.5f / 127,
                                 -1.5f / 127,
                                 1.0f,
                                 -1.0f,
                                 126.5f / 127,
                                 -126.5f / 127,
                                 1.01f,
                                 -1.01f,
                                 3e9f,
                                 -3e9f,
                                 -2147483648.0f / 127,
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN(),
                                 -std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::denorm_min(),
                                 -std::numeric_limits<float>::denorm_min()};
    std::uint32_t noise = 0x2545f491u;
    for (int i = 0; i < 4000; ++i) {
        noise = noise * 1664525u + 1013904223u;
        values.push_back((float(noise >> 8) / float(1u << 24)) * 2.4f - 1.2f);
    }
    constexpr int kFeatures = 64;
    for (bool int_mode : {true, false}) {
        SCOPED_TRACE(int_mode ? "bytes" : "floats");
        // Every length from none to a few past one block of four, at offsets
        // that leave the rest of the step as it was.
        for (int count = 0; count <= 13; ++count)
            for (int offset : {0, 1, 3, kFeatures - count}) {
                for (std::size_t first = 0; first + count <= values.size(); first += 61) {
                    Steps ours(3, kFeatures, int_mode, tables),
                        theirs(3, kFeatures, int_mode, tables);
                    write.ours(&ours.io, 1, offset, count, values.data() + first);
                    write.theirs(&theirs.io, 1, offset, count, values.data() + first);
                    ASSERT_EQ(ours.bytes, theirs.bytes)
                        << count << " at " << offset << " from " << first;
                    ASSERT_EQ(std::memcmp(ours.floats.data(), theirs.floats.data(),
                                          ours.floats.size() * sizeof(float)),
                              0)
                        << count << " at " << offset << " from " << first;
                }
            }
        // Copies of one value and of several, between and within steps.
        for (int count : {1, 2, 9, kFeatures - 5}) {
            Steps source(4, kFeatures, int_mode, tables);
            for (int t = 0; t < 4; ++t)
                write.theirs(&source.io, t, 0, kFeatures, values.data() + 100 * t);
            Steps ours(4, kFeatures, int_mode, tables), theirs(4, kFeatures, int_mode, tables);
            for (auto [dest_t, dest_offset, src_t, src_offset] :
                 {std::array{0, 0, 3, 5}, std::array{2, 4, 0, 0}, std::array{3, 5, 3, 0}}) {
                copy.ours(&ours.io, dest_t, dest_offset, count, &source.io, src_t, src_offset);
                copy.theirs(&theirs.io, dest_t, dest_offset, count, &source.io, src_t, src_offset);
            }
            ASSERT_EQ(ours.bytes, theirs.bytes) << count;
            ASSERT_EQ(std::memcmp(ours.floats.data(), theirs.floats.data(),
                                  ours.floats.size() * sizeof(float)),
                      0)
                << count;
        }
        // A pooling window of three steps into each step of another, for
        // widths of a few values, one block of sixteen and more, ties
        // included: the greatest values and the steps that held them.
        for (int features : {5, 16, 37, 64}) {
            Steps source(3, features, int_mode, tables);
            for (int t = 0; t < 3; ++t)
                write.theirs(&source.io, t, 0, features, values.data() + 700 + 50 * t);
            source.bytes[1] = source.bytes[features + 1];  // a tie between two steps
            Steps ours(2, features, int_mode, tables), theirs(2, features, int_mode, tables);
            write.theirs(&ours.io, 1, 0, features, values.data() + 3000);
            write.theirs(&theirs.io, 1, 0, features, values.data() + 3000);
            std::vector<int> our_steps(features, -1), their_steps(features, -1);
            for (int src_t = 0; src_t < 3; ++src_t)
                for (int dest_t = 0; dest_t < 2; ++dest_t) {
                    maxpool.ours(&ours.io, dest_t, &source.io, src_t, our_steps.data());
                    maxpool.theirs(&theirs.io, dest_t, &source.io, src_t, their_steps.data());
                }
            ASSERT_EQ(ours.bytes, theirs.bytes) << features;
            ASSERT_EQ(std::memcmp(ours.floats.data(), theirs.floats.data(),
                                  ours.floats.size() * sizeof(float)),
                      0)
                << features;
            ASSERT_EQ(our_steps, their_steps) << features;
        }
    }
}

// The library's own convolution layer, made and ended by the library.
struct ConvolveLayer {
    alignas(16) unsigned char storage[512] = {};
    void (*end)(void*) = nullptr;

    layout::Convolve* get() { return reinterpret_cast<layout::Convolve*>(storage); }
    ~ConvolveLayer() {
        if (end != nullptr) end(storage);
    }
};

void free_arrays(layout::NetworkIO& io) {
    delete[] io.f.array;
    delete[] io.i.array;
    io.f.array = nullptr;
    io.i.array = nullptr;
}

TEST(TesseractSteps, TheConvolutionGivesTheLibrarysOwnInputs) {
    using Forward = void (*)(layout::Convolve*, bool, const layout::NetworkIO*, const void*, void*,
                             layout::NetworkIO*);
    const auto forward = both<Forward>(QUILLEX_TESS_CONVOLVE_FORWARD);
    using Make = void (*)(void*, const std::string&, int, int, int);
    using SetRandomizer = void (*)(void*, std::minstd_rand*);
    using ResizeToMap = void (*)(layout::NetworkIO*, bool, const layout::StrideMap*, int);
    const auto make = reinterpret_cast<Make>(library_symbol(
        "_ZN9tesseract8ConvolveC1ERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEiii"));
    const auto end =
        reinterpret_cast<void (*)(void*)>(library_symbol("_ZN9tesseract8ConvolveD1Ev"));
    const auto set_randomizer = reinterpret_cast<SetRandomizer>(
        library_symbol("_ZN9tesseract7Network13SetRandomizerEPNS_5TRandE"));
    const auto resize = reinterpret_cast<ResizeToMap>(library_symbol(QUILLEX_TESS_RESIZE_TO_MAP));
    ASSERT_TRUE(make && end && set_randomizer && resize);
    const ArrayTables tables = array_tables();
    ASSERT_TRUE(tables.floats && tables.bytes);
    ASSERT_FALSE(::testing::Test::HasFailure());

    const struct {
        const char* name;
        std::vector<std::pair<int, int>> lines;
        int ni, half_x, half_y;
    } cases[] = {
        {"one grey line, 3 x 3", {{36, 20}}, 1, 1, 1},
        {"lines of other sizes", {{36, 20}, {30, 7}, {36, 1}, {2, 2}}, 1, 1, 1},
        {"several features, 5 x 3", {{12, 9}, {12, 4}}, 3, 2, 1},
        {"a window of one column", {{6, 5}}, 2, 0, 2},
    };
    for (const auto& c : cases)
        for (bool int_mode : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (int_mode ? ", bytes" : ", floats"));
            ConvolveLayer layer;
            make(layer.storage, "conv", c.ni, c.half_x, c.half_y);
            layer.end = end;
            std::minstd_rand ours_random(12345), theirs_random(12345);

            const layout::StrideMap map = stride_map(c.lines);
            layout::NetworkIO input{};
            input.f.vtable = tables.floats;
            input.i.vtable = tables.bytes;
            resize(&input, int_mode, &map, c.ni);
            std::uint32_t noise = 0x1234567u;
            const int values = map.shape[0] * map.t_increments[0] * c.ni;
            for (int v = 0; v < values; ++v) {
                noise = noise * 1664525u + 1013904223u;
                if (int_mode)
                    input.i.array[v] = std::int8_t(noise >> 24);
                else
                    input.f.array[v] = float(noise >> 8) / float(1u << 24) - 0.5f;
            }
            layout::NetworkIO ours{}, theirs{};
            for (layout::NetworkIO* io : {&ours, &theirs}) {
                io->f.vtable = tables.floats;
                io->i.vtable = tables.bytes;
            }
            set_randomizer(layer.storage, &ours_random);
            forward.ours(layer.get(), false, &input, nullptr, nullptr, &ours);
            set_randomizer(layer.storage, &theirs_random);
            forward.theirs(layer.get(), false, &input, nullptr, nullptr, &theirs);

            EXPECT_EQ(ours.int_mode, theirs.int_mode);
            EXPECT_EQ(ours.stride_map.heights, theirs.stride_map.heights);
            EXPECT_EQ(ours.stride_map.widths, theirs.stride_map.widths);
            const auto& kept = int_mode ? ours.i.dim2 : ours.f.dim2;
            EXPECT_EQ(kept, c.ni * (2 * c.half_x + 1) * (2 * c.half_y + 1));
            const std::size_t cells = std::size_t(int_mode ? theirs.i.dim1 * theirs.i.dim2
                                                           : theirs.f.dim1 * theirs.f.dim2);
            ASSERT_GT(cells, 0u);
            if (int_mode)
                EXPECT_EQ(std::memcmp(ours.i.array, theirs.i.array, cells), 0);
            else
                EXPECT_EQ(std::memcmp(ours.f.array, theirs.f.array, cells * sizeof(float)), 0);
            // As many random values drawn, in the same order.
            EXPECT_EQ(ours_random(), theirs_random());
            for (layout::NetworkIO* io : {&input, &ours, &theirs}) free_arrays(*io);
        }
}

}  // namespace
}  // namespace quillex::ocr

#endif  // QUILLEX_OWN_TENSOR_STEPS
