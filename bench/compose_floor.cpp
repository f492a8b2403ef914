// compose_floor OUT FILE...: the least work `document compose` can do for
// image files that are not JPEG, in one process: each file read and decoded
// as the PDF writer reads it, and its pixels stored as the writer stores a
// page image (its rows and one more, flattened, filtered "Up", one zlib
// stream at level 1), by the writer's own encoder. The streams go to OUT one
// after another, so that their bytes can be set beside the PDF's.
// cli_compose.sh times it beside compose: what compose takes beyond it is
// its start, its arguments, its layout and the PDF's objects. It uses as
// many threads as compose reads ahead on; its CPU time counts them all.
#include <algorithm>
#include <array>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "shared/image/band_threads.hpp"
#include "shared/image/limits.hpp"
#include "shared/pdf/pdf_writer.hpp"

namespace {

namespace image = quillex::image;
namespace pdf = quillex::pdf;

// The background of compose's default options, "#ffffff".
constexpr std::array<std::uint8_t, 3> kWhite{255, 255, 255};

struct Job {
    std::vector<std::filesystem::path> files;
    std::vector<std::expected<std::string, std::string>> streams;
};

void encode_file(void* context, std::size_t i) {
    auto& job = *static_cast<Job*>(context);
    auto decoded = image::read_image_input_file(job.files[i]);
    if (!decoded) {
        job.streams[i] = std::unexpected(decoded.error());
        return;
    }
    job.streams[i] = pdf::flate_image_strip(*decoded, 0, decoded->height, kWhite);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: compose_floor OUT FILE...\n");
        return 2;
    }
    Job job;
    job.files.assign(argv + 2, argv + argc);
    job.streams.resize(job.files.size());
    // As many as compose reads ahead on (document_command.cpp).
    const unsigned threads = std::min(8u, image::detail::band_thread_limit());
    image::detail::run_on_band_threads(job.files.size(), threads, encode_file, &job);

    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    int status = 0;
    for (std::size_t i = 0; i < job.streams.size() && status == 0; ++i) {
        if (!job.streams[i]) {
            std::fprintf(stderr, "%s: %s\n", job.files[i].c_str(), job.streams[i].error().c_str());
            status = 1;
        } else if (std::fwrite(job.streams[i]->data(), 1, job.streams[i]->size(), out) !=
                   job.streams[i]->size()) {
            std::perror(argv[1]);
            status = 1;
        }
    }
    if (std::fclose(out) != 0 && status == 0) {
        std::perror(argv[1]);
        status = 1;
    }
    return status;
}
