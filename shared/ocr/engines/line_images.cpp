// Tesseract keeps the image of every text line it reads as a PNG file in
// memory (ImageData::SetPix) and decodes it again for the line recogniser
// (ImageData::GetPix): compressing those images took some 1.5 per cent of
// the processor time of reading a busy screen, though they never leave the
// process. Here a grey line image is kept as its rows as they are, behind a
// mark that tells them from a PNG file, and read back as the same image a
// decoded PNG gives (padding bits clear); any other image, and bytes without
// the mark, take leptonica's PNG path as before. Libraries loaded with this
// module find these definitions before libtesseract's own, as they do the
// OpenMP entry points (serial_openmp.cpp).
//
// The names are the C++ ones of tesseract::ImageData::SetPixInternal(Image,
// std::vector<char>*) and GetPixInternal(const std::vector<char>&), static
// members; tesseract::Image is one Pix pointer, passed and returned as such.
#include <leptonica/allheaders.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr char kMark[8] = {'Q', 'X', 'L', 'I', 'N', 'E', '8', '\0'};

struct Header {
    char mark[8];
    std::int32_t width, height, words_a_line, xres, yres;
};

bool kept_raw(PIX* pix) {
    return pixGetDepth(pix) == 8 && pixGetColormap(pix) == nullptr && pixGetSpp(pix) == 1;
}

void keep_as_png(PIX* pix, std::vector<char>& bytes) {
    l_uint8* data = nullptr;
    size_t size = 0;
    bytes.clear();
    if (pixWriteMem(&data, &size, pix, IFF_PNG) == 0 && data != nullptr)
        bytes.assign(reinterpret_cast<const char*>(data),
                     reinterpret_cast<const char*>(data) + size);
    lept_free(data);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void quillex_keep_line_image(
    PIX* pix,
    void* image_data) asm("_ZN9tesseract9ImageData14SetPixInternalENS_5ImageEPSt6vectorIcSaIcEE");
extern "C" __attribute__((visibility("default"))) PIX* quillex_line_image(
    const void* image_data) asm("_ZN9tesseract9ImageData14GetPixInternalERKSt6vectorIcSaIcEE");

void quillex_keep_line_image(PIX* pix, void* image_data) {
    auto& bytes = *static_cast<std::vector<char>*>(image_data);
    if (pix == nullptr) {
        bytes.clear();
        return;
    }
    if (!kept_raw(pix)) {
        keep_as_png(pix, bytes);
    } else {
        const Header header{{},
                            pixGetWidth(pix),
                            pixGetHeight(pix),
                            pixGetWpl(pix),
                            pixGetXRes(pix),
                            pixGetYRes(pix)};
        Header marked = header;
        std::memcpy(marked.mark, kMark, sizeof kMark);
        const std::size_t rows = std::size_t(header.words_a_line) * 4 * header.height;
        bytes.resize(sizeof(Header) + rows);
        std::memcpy(bytes.data(), &marked, sizeof(Header));
        std::memcpy(bytes.data() + sizeof(Header), pixGetData(pix), rows);
    }
    pixDestroy(&pix);
}

PIX* quillex_line_image(const void* image_data) {
    const auto& bytes = *static_cast<const std::vector<char>*>(image_data);
    if (bytes.empty()) return nullptr;
    Header header{};
    if (bytes.size() >= sizeof(Header)) std::memcpy(&header, bytes.data(), sizeof(Header));
    if (bytes.size() < sizeof(Header) || std::memcmp(header.mark, kMark, sizeof kMark) != 0)
        return pixReadMem(reinterpret_cast<const l_uint8*>(bytes.data()), bytes.size());
    PIX* pix = pixCreateNoInit(header.width, header.height, 8);
    const std::size_t rows = std::size_t(header.words_a_line) * 4 * header.height;
    if (pix == nullptr || pixGetWpl(pix) != header.words_a_line ||
        bytes.size() != sizeof(Header) + rows) {
        pixDestroy(&pix);
        return nullptr;
    }
    std::memcpy(pixGetData(pix), bytes.data() + sizeof(Header), rows);
    pixSetPadBits(pix, 0);
    pixSetResolution(pix, header.xres, header.yres);
    pixSetInputFormat(pix, IFF_PNG);
    return pix;
}
