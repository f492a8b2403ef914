// The value enums of quillex-cli options: members in declaration order, each
// with its command-line word and any hidden alias. Matching is exact: letter
// case counts and nothing is trimmed.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/image/image_format.hpp"

namespace quillex::command_tree {

using ImageFormat = image::ImageFormat;
enum class SplitMode { Smart, Pages, Single };
enum class PageOrientation { Portrait, Landscape };
enum class BackgroundRatio { Free, Ratio1x1, Ratio16x9, Ratio4x5, Ratio9x16, Og };
// Literal has no word: the phrases of a scan come from their own option.
enum class SensitiveCategory { Secret, Email, Iban, Ip, Card, Phone, Face, Literal };
enum class RedactMode { Auto };
enum class VideoResolution { Native, P1080, P720 };
enum class VideoCodec { H264, Hevc };
enum class RecordingQuality { Sharp, Balanced, Small };
enum class ColorFormat { Hex, Rgb, Hsl, Oklch };
enum class StepExportFormat { Markdown, Html, Images, Pdf };

// The word of member i is words[i]; an alias is accepted but never shown.
struct EnumWord {
    std::string_view word;
    std::string_view alias;  // empty when the member has none
};

template <class E>
struct ValueEnum;

#define QUILLEX_VALUE_ENUM(Type, ...)                      \
    template <>                                            \
    struct ValueEnum<Type> {                               \
        static constexpr EnumWord words[] = {__VA_ARGS__}; \
    }

QUILLEX_VALUE_ENUM(ImageFormat, {"png", ""}, {"jpeg", "jpg"}, {"webp", ""});
QUILLEX_VALUE_ENUM(SplitMode, {"smart", ""}, {"pages", ""}, {"single", ""});
QUILLEX_VALUE_ENUM(PageOrientation, {"portrait", ""}, {"landscape", ""});
QUILLEX_VALUE_ENUM(BackgroundRatio, {"free", ""}, {"1:1", ""}, {"16:9", ""}, {"4:5", ""},
                   {"9:16", ""}, {"og", ""});
QUILLEX_VALUE_ENUM(SensitiveCategory, {"secret", ""}, {"email", ""}, {"iban", ""}, {"ip", ""},
                   {"card", ""}, {"phone", ""}, {"face", ""});
QUILLEX_VALUE_ENUM(RedactMode, {"auto", ""});
QUILLEX_VALUE_ENUM(VideoResolution, {"native", ""}, {"1080p", ""}, {"720p", ""});
QUILLEX_VALUE_ENUM(VideoCodec, {"h264", ""}, {"hevc", ""});
QUILLEX_VALUE_ENUM(RecordingQuality, {"sharp", ""}, {"balanced", ""}, {"small", ""});
QUILLEX_VALUE_ENUM(ColorFormat, {"hex", ""}, {"rgb", ""}, {"hsl", ""}, {"oklch", ""});
QUILLEX_VALUE_ENUM(StepExportFormat, {"markdown", ""}, {"html", ""}, {"images", ""}, {"pdf", ""});

#undef QUILLEX_VALUE_ENUM

// The member whose word or alias equals `text`, byte for byte.
template <class E>
std::optional<E> parse_value_enum(std::string_view text) {
    const auto& words = ValueEnum<E>::words;
    for (std::size_t i = 0; i < std::size(words); ++i) {
        if (text == words[i].word || (!words[i].alias.empty() && text == words[i].alias))
            return static_cast<E>(i);
    }
    return std::nullopt;
}

// The command-line word of `value`; empty for a member without one.
template <class E>
std::string_view value_word(E value) {
    const auto i = static_cast<std::size_t>(value);
    return i < std::size(ValueEnum<E>::words) ? ValueEnum<E>::words[i].word : std::string_view{};
}

// The words listed in help and in a rejection, in declaration order.
template <class E>
std::vector<std::string> shown_values() {
    std::vector<std::string> shown;
    for (const EnumWord& w : ValueEnum<E>::words) shown.emplace_back(w.word);
    return shown;
}

}  // namespace quillex::command_tree
