// Text recognition: the lines and words of an image with their boxes in
// pixels of the image, read in overlapping tiles that the engine's size
// limit allows or in bands cut between lines, and the plain text of such a
// result.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quillex/platform/environment.hpp"
#include "shared/image/image.hpp"
#include "shared/ocr/gray_tiles.hpp"

namespace quillex::ocr {

struct OcrWord {
    std::string text;
    double x = 0, y = 0, width = 0, height = 0;
};

struct OcrLine {
    std::string text;
    std::vector<OcrWord> words;                  // at least one
    double x = 0, y = 0, width = 0, height = 0;  // the union of the word boxes
};

// What an engine reports for one grey image, boxes in its pixels.
struct EngineWord {
    std::string text;
    float x = 0, y = 0, width = 0, height = 0;
};
struct EngineLine {
    std::string text;
    std::vector<EngineWord> words;
};

class OcrEngine {
  public:
    virtual ~OcrEngine() = default;
    // The largest side of an image the engine is handed.
    virtual std::uint32_t max_image_dimension() const = 0;
    virtual std::expected<std::vector<EngineLine>, std::string> recognize(
        const GrayImage& image) = 0;
    // An image within the size limit of more pixels than this is read in
    // bands of whole rows, cut between lines of text (quiet_row_bands), one
    // band of about this many pixels for each; 0 reads it whole.
    virtual std::uint64_t band_pixels() const { return 0; }
    // The most rows of such a band (0: no bound). An image no wider than
    // max_image_dimension but of more rows is read in bands of about this
    // many rows however few pixels a row has: the engine's time on a band
    // grows much faster than its rows.
    virtual std::uint32_t band_rows() const { return 0; }
    // A further engine of the same kind for reading tiles on another thread
    // (called from that thread, several at once); null when the engine
    // reads on one thread only.
    virtual std::unique_ptr<OcrEngine> another() { return nullptr; }
};

// Where the engine finds its language data and which languages it reads.
struct OcrConfig {
    std::filesystem::path tessdata;
    // Tesseract language codes; English first, always.
    std::vector<std::string> languages;
};

// The Debian data folder (or TESSDATA_PREFIX), English and the first of the
// user's interface languages whose language pack is installed.
OcrConfig default_ocr_config(const platform::EnvironmentLookup& environment);
// default_ocr_config of the process environment.
OcrConfig system_ocr_config();

// A Tesseract engine over `config`, or "Could not start the OCR engine
// (Tesseract). Check its language data: ... (...)." when a language's data is
// missing or the engine does not start.
std::expected<std::unique_ptr<OcrEngine>, std::string> open_tesseract_engine(
    const OcrConfig& config);

// For the process's end: recognitions under way stop at their engine's next
// check, new engines fail to start, and the call waits up to `deadline`
// until every engine has ended, so that none holds the recogniser's shared
// dictionaries when the process exits. False when one is still running at
// the deadline (an engine still loading its language data ends only once it
// has loaded them).
bool close_ocr_engines(std::chrono::milliseconds deadline);
// Undoes close_ocr_engines, for a test that runs on after a program's end.
void open_ocr_engines();
// The engines alive now, tile engines included.
std::size_t live_ocr_engines();

// Recognises `image` tile by tile, or band by band, with `engine` (and the
// further engines it makes, on other threads). Images outside the shared
// size limit fail with its message before anything else.
std::expected<std::vector<OcrLine>, std::string> recognize_with_engine(const image::Image& image,
                                                                       OcrEngine& engine);
// recognize_with_engine on a Tesseract engine opened for this call.
std::expected<std::vector<OcrLine>, std::string> ocr_recognize(
    const image::Image& image, const OcrConfig& config = system_ocr_config());

// Thai, Lao, Myanmar, Khmer, CJK, kana, Bopomofo and full-width forms:
// scripts written without spaces between words (Hangul is not).
bool in_no_space_script(char32_t cp);

// "" between two characters of scripts written without spaces (Thai, Lao,
// Myanmar, Khmer, CJK, kana, full-width forms), else " ".
std::string_view ocr_word_separator(std::string_view before, std::string_view after);

// True when `line` continues the paragraph of `previous`: it lies lower, the
// gap between them is small and they overlap horizontally by at least half
// the narrower line.
bool ocr_lines_join(const OcrLine& previous, const OcrLine& line);

// One line of text per line, or with `join_paragraphs` the lines of one
// paragraph joined and paragraphs separated by a blank line.
std::string ocr_result_to_text(const std::vector<OcrLine>& lines, bool join_paragraphs);

namespace detail {

// A tile as the engine is handed it: possibly enlarged (scale 2) and placed
// at `offset` on a canvas of its background grey.
struct PreparedTile {
    GrayImage image;
    double scale = 1;
    std::uint32_t offset_x = 0, offset_y = 0;
};
PreparedTile prepare_tile(GrayImage tile, std::uint32_t max_dimension);

// Catmull-Rom enlargement to twice the size.
GrayImage enlarge_twice(const GrayImage& image);

}  // namespace detail
}  // namespace quillex::ocr
