/*
 * Wraps ocr_recognize as the callback the PDF writer takes, handing its error on to the caller.
 */
#include "shared/ocr/pdf_recognizer.hpp"

#include "shared/ocr/ocr.hpp"

namespace quillex::ocr {

pdf::OcrRecognizer pdf_text_recognizer() {
    return [](const image::Image& image) -> std::expected<std::vector<pdf::OcrLine>, std::string> {
        auto lines = ocr_recognize(image);
        if (!lines) return std::unexpected(lines.error());
        std::vector<pdf::OcrLine> out;
        out.reserve(lines->size());
        // The braces fill pdf::OcrLine by position, so this order must follow its declaration.
        for (const OcrLine& line : *lines)
            out.push_back({line.text, line.x, line.y, line.width, line.height});
        // A successful read without lines gives an empty vector, not an error.
        return out;
    };
}

}  // namespace quillex::ocr
