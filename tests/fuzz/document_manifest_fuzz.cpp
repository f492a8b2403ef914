// A document folder's manifest.json, through the real file reader and
// writer: a manifest the reader accepts is written again by the writer, and
// that file loads as the same manifest.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/document/document_manifest.hpp"
#include "tests/fuzz/fuzz_check.hpp"
#include "tests/fuzz/scratch_folder.hpp"

using namespace quillex;
namespace fs = std::filesystem;

namespace {

// The id every seed names, so the reader gets as far as the id check.
constexpr std::string_view kId = "0123456789abcdef0123456789abcdef";

const fs::path& documents_folder() {
    static const fs::path folder = [] {
        const fs::path documents = fuzz::scratch_folder() / "documents";
        fs::create_directories(documents / kId);
        return documents;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& documents = documents_folder();
    const fs::path folder = documents / kId;
    {
        std::ofstream out(folder / "manifest.json", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        QUILLEX_FUZZ_CHECK(out.good());
    }
    auto manifest = document::load_document_manifest(documents, kId);
    if (!manifest) return 0;
    auto written = document::write_document_manifest(folder, *manifest);
    QUILLEX_FUZZ_CHECK(written.has_value(), written.error().message);
    auto again = document::load_document_manifest(documents, kId);
    QUILLEX_FUZZ_CHECK(again.has_value(), again.error().message);
    QUILLEX_FUZZ_CHECK(*again == *manifest);
    return 0;
}
