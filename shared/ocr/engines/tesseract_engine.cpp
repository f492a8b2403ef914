// Text recognition on Tesseract (libtesseract with Debian's language packs).
//
// Choices for screenshots of UI text:
// - Page segmentation "sparse text" (PSM 11): a screenshot is no page of
//   columns but scattered labels, buttons, menus and fields; the automatic
//   page layout drops many of those short pieces or merges neighbouring
//   widgets into one block, while sparse text finds every piece of text and
//   still reports it as lines of words.
// - Image limit 4,096 pixels per side, so that a 4K screen is one column:
//   tiles cut the words and lines that cross their borders (an address
//   longer than the overlap came back as "example.cor" and "le.com"), and
//   the overlaps are read twice. Larger images are read in tiles
//   overlapping by 256 pixels, on up to four threads with an engine each.
// - Images of more pixels than a full-HD screen are read in bands of the
//   whole width cut between lines of text, about a full-HD screen's pixels
//   each, on up to four threads: every line is read once and whole, as in
//   one read of the image, and the engine's memory stays bounded. The time
//   goes into the lines of text, not the pixels, so a full-HD screenshot is
//   read whole: four tiles of it were hardly faster.
// - Every ground made light first (on_light_ground): in sparse text mode
//   Tesseract drops text on a light panel inside a darker surround and reads
//   light-on-dark text poorly.
// - 96 dots per inch, the usual screen resolution; Tesseract otherwise guesses
//   one and warns on standard error for every image.
#include <fmt/format.h>
#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/publictypes.h>
#include <tesseract/resultiterator.h>

#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "shared/ocr/engines/engines.hpp"
#include "shared/ocr/ocr.hpp"
#include "shared/text/text.hpp"

namespace quillex::ocr::engines {
namespace {

constexpr std::uint32_t kMaxImageDimension = 4096;
constexpr std::uint64_t kBandPixels = 2048 * 1024;
// A full-HD screen's rows: a screen is still read whole, and a scrolling
// capture of a narrow window in bands of about this many rows.
constexpr std::uint32_t kBandRows = 1080;
constexpr int kScreenDpi = 96;
std::string trim_line_end(const char* text) {
    std::string s = text == nullptr ? std::string() : std::string(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// The lines of words under `it`, from its position on. On the page-order
// iterator a line's text is its words joined by spaces, as the engine joins
// them, and the walk gives up (nullopt) at a word that reads right to left.
template <class Iterator>
std::optional<std::vector<EngineLine>> walk_words(Iterator& it) {
    constexpr bool logical = std::is_same_v<Iterator, tesseract::ResultIterator>;
    std::vector<EngineLine> lines;
    EngineLine line;
    const auto close_line = [&] {
        if (!line.words.empty()) lines.push_back(std::move(line));
        line = EngineLine{};
    };
    do {
        if (it.IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
            close_line();
            if (it.Empty(tesseract::RIL_TEXTLINE)) continue;
            if constexpr (logical) {
                std::unique_ptr<char[]> line_text(it.GetUTF8Text(tesseract::RIL_TEXTLINE));
                line.text = text::to_valid_utf8(trim_line_end(line_text.get()));
            }
        }
        if (it.Empty(tesseract::RIL_WORD)) continue;
        if constexpr (!logical) {
            const tesseract::StrongScriptDirection direction = it.WordDirection();
            if (direction == tesseract::DIR_RIGHT_TO_LEFT || direction == tesseract::DIR_MIX)
                return std::nullopt;
        }
        std::unique_ptr<char[]> word_text(it.GetUTF8Text(tesseract::RIL_WORD));
        if (!word_text) continue;
        std::string word = text::to_valid_utf8(word_text.get());
        if constexpr (!logical) line.text += line.text.empty() ? word : " " + word;
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!it.BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
        line.words.push_back(
            {std::move(word), float(left), float(top), float(right - left), float(bottom - top)});
    } while (it.Next(tesseract::RIL_WORD));
    close_line();
    return lines;
}

class TesseractEngine final : public OcrEngine {
  public:
    TesseractEngine(std::unique_ptr<tesseract::TessBaseAPI> api, OcrConfig config,
                    std::string languages, const std::atomic<bool>* stop)
        : api_(std::move(api)),
          config_(std::move(config)),
          languages_(std::move(languages)),
          stop_(stop) {}
    ~TesseractEngine() override { api_->End(); }

    std::uint32_t max_image_dimension() const override { return kMaxImageDimension; }
    std::uint64_t band_pixels() const override { return kBandPixels; }
    std::uint32_t band_rows() const override { return kBandRows; }

    std::unique_ptr<OcrEngine> another() override {
        auto more = start_tesseract_engine(config_, languages_, stop_);
        return more ? std::move(*more) : nullptr;
    }

    std::expected<std::vector<EngineLine>, std::string> recognize(const GrayImage& image) override {
        if (stopped()) return std::unexpected(std::string(kStopped));
        const GrayImage prepared = on_light_ground(image);
        api_->SetImage(prepared.pixels.data(), static_cast<int>(prepared.width),
                       static_cast<int>(prepared.height), 1, static_cast<int>(prepared.width));
        api_->SetSourceResolution(kScreenDpi);
        // The engine asks between words whether to go on.
        tesseract::ETEXT_DESC monitor;
        monitor.cancel = [](void* self, int) {
            return static_cast<const TesseractEngine*>(self)->stopped();
        };
        monitor.cancel_this = this;
        const int recognised = api_->Recognize(&monitor);
        if (stopped()) {
            api_->Clear();
            return std::unexpected(std::string(kStopped));
        }
        if (recognised != 0)
            return std::unexpected(std::string("Tesseract could not recognise the image."));
        std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
        if (!it) return std::vector<EngineLine>{};
        // Lines that all read left to right come in the engine's order from
        // a walk along the page. The logical walk reorders right-to-left
        // runs, but it starts every line, every line text and every check
        // for a line's start again from the top of the page, which cost a
        // fifth of the whole read of a busy screen.
        tesseract::LTRResultIterator along(*it);
        along.Begin();
        auto lines = walk_words(along);
        if (!lines) lines = walk_words(*it);
        api_->Clear();
        return std::move(*lines);
    }

  private:
    static constexpr std::string_view kStopped = "Text recognition was stopped.";
    bool stopped() const { return stop_ != nullptr && stop_->load(); }

    std::unique_ptr<tesseract::TessBaseAPI> api_;
    OcrConfig config_;
    std::string languages_;
    const std::atomic<bool>* stop_;
};

}  // namespace

std::expected<std::unique_ptr<OcrEngine>, std::string> start_tesseract_engine(
    const OcrConfig& config, const std::string& joined, const std::atomic<bool>* stop) {
    // One thread per engine: tiles run on threads of their own, while the
    // engine's OpenMP teams (sized by the engine, not by us) spin for cores
    // that a busy machine does not have; a 1080p read took 20 times longer
    // under load. No other code of ours uses OpenMP. Where the module's own
    // entry points are the ones bound, regions run inline (serial_openmp.cpp).
    omp_set_max_active_levels(0);
    // The image library prints its own complaints (odd boxes of glyphs cut at
    // an image edge) on standard error, which belongs to the program. Set
    // once: tile engines start on several threads at a time.
    static const bool silenced = (setMsgSeverity(L_SEVERITY_NONE), true);
    (void)silenced;
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // The neural line recogniser only, whatever else a pack holds: the older
    // engine would need the ambiguity table this module leaves empty
    // (lstm_ambiguities.cpp).
    if (api->Init(config.tessdata.c_str(), joined.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
        return std::unexpected(
            ocr_engine_failure(fmt::format("Tesseract could not load {}", joined)));
    api->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
    // No stray debug files or console output from the engine.
    api->SetVariable("debug_file", "/dev/null");
    // Paragraphs from the layout alone: the paragraphs found again from the
    // recognised text walked the page's results once per line, a twentieth
    // of a busy screen's read, and nothing here reads them. Where the
    // module's own grouping is bound (layout_paragraphs.cpp) neither runs.
    api->SetVariable("paragraph_text_based", "false");
    // Every ground is made white and its text dark before the engine sees
    // the image (on_light_ground), so no line of it is light on dark: the
    // engine's second reading of each doubtful line, inverted, only ever
    // read its negative, and cost a sixth of a busy desktop's read.
    api->SetVariable("tessedit_do_invert", "false");
    return std::unique_ptr<OcrEngine>(new TesseractEngine(std::move(api), config, joined, stop));
}

}  // namespace quillex::ocr::engines
