// Words read off the screen by the app's own OCR, for tests that find a
// button or a message where the user would see it.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/ocr/ocr.hpp"
#include "tests/desktop_flow/running_app.hpp"

namespace quillex::testing {

// The lines the app's OCR reads off `area` of the screen, the grab kept as
// `file`; none when it reads nothing.
inline std::vector<ocr::OcrLine> read_words(Display* display, Rect area, const char* file) {
    auto lines = ocr::ocr_recognize(grab_screen(display, area, file).picture);
    return lines ? *lines : std::vector<ocr::OcrLine>{};
}

// The centre of the first word `first` followed on its line by a word that
// begins with `second`.
inline std::optional<std::pair<int, int>> find_words(const std::vector<ocr::OcrLine>& lines,
                                                     std::string_view first,
                                                     std::string_view second) {
    for (const ocr::OcrLine& line : lines)
        for (std::size_t i = 0; i + 1 < line.words.size(); ++i)
            if (line.words[i].text == first && line.words[i + 1].text.starts_with(second))
                return std::pair{static_cast<int>(line.words[i].x + line.words[i].width / 2),
                                 static_cast<int>(line.words[i].y + line.words[i].height / 2)};
    return std::nullopt;
}

}  // namespace quillex::testing
