// Image files for process tests of the local image commands: the PNG bytes
// of an image, a file's bytes, and decoding them back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>

#include "shared/image/image.hpp"

namespace quillex::cli_testing {

inline std::string png_of(const image::Image& img) {
    auto bytes = image::encode_png(image::view_of(img));
    EXPECT_TRUE(bytes.has_value());
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

inline std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline image::Image decode(const std::string& bytes) {
    auto decoded = image::decode_checked(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(decoded.has_value()) << (decoded ? "" : decoded.error().message);
    return decoded ? std::move(decoded->image) : image::Image{};
}

}  // namespace quillex::cli_testing
