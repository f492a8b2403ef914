// The image formats a capture is saved, sent or encoded in: one vocabulary
// for the tool's options, the request wire, capture saving and the settings.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quillex::image {

// In this order everywhere a list of them is shown or numbered.
enum class ImageFormat : std::uint8_t { png = 0, jpeg = 1, webp = 2 };

inline constexpr std::array<ImageFormat, 3> image_formats{ImageFormat::png, ImageFormat::jpeg,
                                                          ImageFormat::webp};

// "png", "jpeg", "webp": the word of settings, options and the wire.
constexpr std::string_view image_format_name(ImageFormat format) {
    switch (format) {
        case ImageFormat::jpeg:
            return "jpeg";
        case ImageFormat::webp:
            return "webp";
        case ImageFormat::png:
            break;
    }
    return "png";
}

// The file name extension a file of this format gets, without the dot.
constexpr std::string_view image_format_extension(ImageFormat format) {
    return format == ImageFormat::jpeg ? "jpg" : image_format_name(format);
}

// By name, exactly as image_format_name writes it.
constexpr std::optional<ImageFormat> image_format_from_name(std::string_view name) {
    for (const ImageFormat format : image_formats)
        if (image_format_name(format) == name) return format;
    return std::nullopt;
}

// The format a settings word picks: only the exact words "jpeg" and "webp"
// pick another than PNG ("jpg", "JPEG" and unknown words keep PNG).
constexpr ImageFormat image_format_from_word(std::string_view word) {
    return image_format_from_name(word).value_or(ImageFormat::png);
}

// By a file name extension without the dot, in any letter case: png, jpg,
// jpeg or webp.
constexpr std::optional<ImageFormat> image_format_from_extension(std::string_view extension) {
    auto same = [extension](std::string_view word) {
        if (word.size() != extension.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i) {
            char c = extension[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != word[i]) return false;
        }
        return true;
    };
    if (same("jpg")) return ImageFormat::jpeg;
    for (const ImageFormat format : image_formats)
        if (same(image_format_name(format))) return format;
    return std::nullopt;
}

}  // namespace quillex::image
