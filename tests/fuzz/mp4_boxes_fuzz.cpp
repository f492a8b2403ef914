// The MP4 box reader over one file's bytes: the in-memory walk and the walk
// of the file find the same boxes, each inside its parent and past the one
// before, and the file's bodies are its bytes; the studio's probe, the
// display size, the clip's track tables and the preview's fragment check
// read the file without a fault, and a probe that succeeds gives usable
// facts.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/encoding/mp4_box_reader.hpp"
#include "app/encoding/source_probe.hpp"
#include "app/media_preview/media_thumbnail.hpp"
#include "app/media_review/clip_filters.hpp"
#include "tests/fuzz/fuzz_check.hpp"
#include "tests/fuzz/scratch_folder.hpp"

using namespace quillex;
namespace fs = std::filesystem;

namespace {

using Box = std::tuple<std::string, std::uint64_t, std::uint64_t>;  // type, body, end

// Every box of [begin, end) and, below the ones that hold boxes, theirs.
void walk_memory(std::string_view data, std::uint64_t begin, std::uint64_t end, int depth,
                 std::vector<Box>& out) {
    std::uint64_t at = begin;
    for (;;) {
        auto box = encoding::mp4::read_box_header(data, at, end);
        if (!box) return;
        QUILLEX_FUZZ_CHECK(box->start == at);
        QUILLEX_FUZZ_CHECK(box->body > box->start && box->body <= box->end && box->end <= end);
        out.emplace_back(std::string(box->name()), box->body, box->end);
        if (depth < 4 &&
            (box->is("moov") || box->is("trak") || box->is("mdia") || box->is("minf") ||
             box->is("stbl") || box->is("moof") || box->is("traf") || box->is("mvex")))
            walk_memory(data, box->body, box->end, depth + 1, out);
        at = box->end;
    }
}

std::vector<Box> top_level_memory(std::string_view data) {
    std::vector<Box> out;
    for (std::uint64_t at = 0;;) {
        auto box = encoding::mp4::read_box_header(data, at, data.size());
        if (!box) return out;
        out.emplace_back(std::string(box->name()), box->body, box->end);
        at = box->end;
    }
}

std::vector<Box> top_level_file(const fs::path& path, const std::string& data) {
    std::vector<Box> out;
    const auto file = encoding::mp4::BoxFile::open(path);
    QUILLEX_FUZZ_CHECK(file && file->size() == data.size());
    std::uint64_t listed_to = 0;
    const bool listed = file->each_box(0, file->size(), [&](const encoding::mp4::BoxHeader& box) {
        QUILLEX_FUZZ_CHECK(box.body > box.start && box.body <= box.end && box.end <= data.size());
        out.emplace_back(std::string(box.name()), box.body, box.end);
        auto body = file->read_body(box, data.size());
        QUILLEX_FUZZ_CHECK(body && body->size() == box.end - box.body);
        QUILLEX_FUZZ_CHECK(data.compare(box.body, body->size(), *body) == 0);
        listed_to = box.end;
        return true;
    });
    // A read fails only where a 64-bit size is cut short by the file's end;
    // in memory that ends the list the same way.
    if (!listed)
        QUILLEX_FUZZ_CHECK(data.size() - listed_to < 16 &&
                           encoding::mp4::read_u32(reinterpret_cast<const unsigned char*>(
                               data.data() + listed_to)) == 1);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    std::vector<Box> nested;
    walk_memory(bytes, 0, bytes.size(), 0, nested);
    const std::vector<Box> memory = top_level_memory(bytes);
    std::vector<std::string> children;
    encoding::mp4::each_box(bytes, 0, bytes.size(),
                            [&](std::string_view type, std::size_t body, std::size_t end) {
                                QUILLEX_FUZZ_CHECK(body <= end && end <= bytes.size());
                                children.emplace_back(type);
                                return true;
                            });
    QUILLEX_FUZZ_CHECK(children.size() == memory.size());

    // The studio keeps facts by path, size and time: a new name each run.
    static std::uint64_t runs = 0;
    const fs::path file = fuzz::scratch_folder() / ("video-" + std::to_string(runs++) + ".mp4");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        QUILLEX_FUZZ_CHECK(out.good());
    }
    QUILLEX_FUZZ_CHECK(top_level_file(file, bytes) == memory);
    (void)media_preview::mp4_fragmented_from_start(file);
    (void)media_review::read_video_tables(file);
    // The probe's size is the display size read on its own.
    const encoding::DisplaySize shown = encoding::mp4_display_size(file);
    if (auto facts = encoding::probe_source(file)) {
        QUILLEX_FUZZ_CHECK(std::isfinite(facts->duration) && facts->duration > 0);
        QUILLEX_FUZZ_CHECK(std::isfinite(facts->frame_rate) && facts->frame_rate > 0);
        QUILLEX_FUZZ_CHECK(facts->width > 0 && facts->height > 0);
        QUILLEX_FUZZ_CHECK(facts->width == shown.width && facts->height == shown.height);
    }
    std::error_code ignored;
    fs::remove(file, ignored);
    return 0;
}
