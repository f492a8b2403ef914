// Text recognition on Tesseract (libtesseract with Debian's language packs).
//
// Choices for screenshots of UI text:
// - Page segmentation "sparse text" (PSM 11): a screenshot is no page of
//   columns but scattered labels, buttons, menus and fields; the automatic
//   page layout drops many of those short pieces or merges neighbouring
//   widgets into one block, while sparse text finds every piece of text and
//   still reports it as lines of words.
// - Image limit 1,024 pixels per side: a 1920 x 1080 screenshot is read as
//   four tiles overlapping by 128 pixels, on four threads with an engine
//   each, which keeps the engine's memory bounded and reads the screenshot in
//   a quarter of the time; lines cut by a tile border are stitched back.
// - 96 dots per inch, the usual screen resolution; Tesseract otherwise guesses
//   one and warns on standard error for every image.
#include <fmt/format.h>
#include <omp.h>
#include <sys/stat.h>
#include <tesseract/baseapi.h>
#include <tesseract/publictypes.h>
#include <tesseract/resultiterator.h>

#include <cerrno>
#include <memory>
#include <string>

#include "quillex/platform/files.hpp"
#include "quillex/platform/system.hpp"
#include "shared/ocr/ocr.hpp"
#include "shared/text/text.hpp"

namespace quillex::ocr {
namespace {

constexpr std::uint32_t kMaxImageDimension = 1024;
constexpr int kScreenDpi = 96;
constexpr std::string_view kDebianTessdata = "/usr/share/tesseract-ocr/5/tessdata";

std::string engine_failure(std::string_view detail) {
    return fmt::format("Could not start Windows OCR. Check the installed OCR languages ({}).",
                       detail);
}

// Interface language tags to Tesseract's language data names.
std::string tesseract_language(std::string_view tag) {
    struct Entry {
        std::string_view tag, code;
    };
    static constexpr Entry kTable[] = {
        {"zh-TW", "chi_tra"}, {"zh-HK", "chi_tra"}, {"zh", "chi_sim"}, {"ar", "ara"}, {"bg", "bul"},
        {"ca", "cat"},        {"cs", "ces"},        {"da", "dan"},     {"de", "deu"}, {"el", "ell"},
        {"en", "eng"},        {"es", "spa"},        {"et", "est"},     {"fi", "fin"}, {"fr", "fra"},
        {"he", "heb"},        {"hi", "hin"},        {"hr", "hrv"},     {"hu", "hun"}, {"id", "ind"},
        {"it", "ita"},        {"ja", "jpn"},        {"ko", "kor"},     {"lt", "lit"}, {"lv", "lav"},
        {"nb", "nor"},        {"nl", "nld"},        {"no", "nor"},     {"pl", "pol"}, {"pt", "por"},
        {"ro", "ron"},        {"ru", "rus"},        {"sk", "slk"},     {"sl", "slv"}, {"sr", "srp"},
        {"sv", "swe"},        {"th", "tha"},        {"tr", "tur"},     {"uk", "ukr"}, {"vi", "vie"},
    };
    for (const auto& e : kTable)
        if (tag == e.tag) return std::string(e.code);
    const std::string_view primary = tag.substr(0, tag.find('-'));
    for (const auto& e : kTable)
        if (primary == e.tag) return std::string(e.code);
    return {};
}

std::filesystem::path language_file(const std::filesystem::path& tessdata, std::string_view code) {
    return tessdata / (std::string(code) + ".traineddata");
}

std::string trim_line_end(const char* text) {
    std::string s = text == nullptr ? std::string() : std::string(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

class TesseractEngine final : public OcrEngine {
  public:
    TesseractEngine(std::unique_ptr<tesseract::TessBaseAPI> api, OcrConfig config)
        : api_(std::move(api)), config_(std::move(config)) {}
    ~TesseractEngine() override { api_->End(); }

    std::uint32_t max_image_dimension() const override { return kMaxImageDimension; }

    std::unique_ptr<OcrEngine> another() override {
        auto more = open_tesseract_engine(config_);
        return more ? std::move(*more) : nullptr;
    }

    std::expected<std::vector<EngineLine>, std::string> recognize(const GrayImage& image) override {
        api_->SetImage(image.pixels.data(), static_cast<int>(image.width),
                       static_cast<int>(image.height), 1, static_cast<int>(image.width));
        api_->SetSourceResolution(kScreenDpi);
        if (api_->Recognize(nullptr) != 0)
            return std::unexpected(std::string("Tesseract could not recognise the image."));
        std::vector<EngineLine> lines;
        std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
        if (!it) return lines;
        do {
            if (it->Empty(tesseract::RIL_TEXTLINE)) continue;
            EngineLine line;
            std::unique_ptr<char[]> line_text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            line.text = text::to_valid_utf8(trim_line_end(line_text.get()));
            do {
                if (it->Empty(tesseract::RIL_WORD)) continue;
                std::unique_ptr<char[]> word_text(it->GetUTF8Text(tesseract::RIL_WORD));
                int left = 0, top = 0, right = 0, bottom = 0;
                if (!word_text ||
                    !it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom))
                    continue;
                line.words.push_back({text::to_valid_utf8(word_text.get()), float(left), float(top),
                                      float(right - left), float(bottom - top)});
            } while (!it->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD) &&
                     it->Next(tesseract::RIL_WORD));
            if (!line.words.empty()) lines.push_back(std::move(line));
        } while (it->Next(tesseract::RIL_TEXTLINE));
        api_->Clear();
        return lines;
    }

  private:
    std::unique_ptr<tesseract::TessBaseAPI> api_;
    OcrConfig config_;
};

}  // namespace

OcrConfig default_ocr_config(const platform::EnvironmentLookup& environment) {
    OcrConfig config;
    if (auto prefix = environment("TESSDATA_PREFIX"); prefix && !prefix->empty())
        config.tessdata = *prefix;
    else
        config.tessdata = std::string(kDebianTessdata);
    config.languages.push_back("eng");
    for (const auto& tag : platform::preferred_ui_languages(environment)) {
        const std::string code = tesseract_language(tag);
        if (code.empty() || code == "eng") continue;
        // Only a pack that is installed; English alone reads Latin text well
        // enough that a missing second pack is no failure.
        std::error_code error;
        if (std::filesystem::is_regular_file(language_file(config.tessdata, code), error))
            config.languages.push_back(code);
        break;
    }
    return config;
}

OcrConfig system_ocr_config() { return default_ocr_config(platform::process_environment()); }

std::expected<std::unique_ptr<OcrEngine>, std::string> open_tesseract_engine(
    const OcrConfig& config) {
    if (config.languages.empty()) return std::unexpected(engine_failure("no OCR language"));
    std::string joined;
    for (const auto& code : config.languages) {
        const auto file = language_file(config.tessdata, code);
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0)
            return std::unexpected(engine_failure(
                fmt::format("{}: {}", file.string(), platform::IoError::from_errno(errno).text())));
        if (!S_ISREG(st.st_mode))
            return std::unexpected(engine_failure(fmt::format("{}: not a file", file.string())));
        if (!joined.empty()) joined += '+';
        joined += code;
    }
    // One thread per engine: tiles run on threads of their own, while the
    // engine's OpenMP teams (sized by the engine, not by us) spin for cores
    // that a busy machine does not have; a 1080p read took 20 times longer
    // under load. No other code of ours uses OpenMP.
    omp_set_max_active_levels(0);
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    if (api->Init(config.tessdata.c_str(), joined.c_str(), tesseract::OEM_DEFAULT) != 0)
        return std::unexpected(engine_failure(fmt::format("Tesseract could not load {}", joined)));
    api->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
    // No stray debug files or console output from the engine.
    api->SetVariable("debug_file", "/dev/null");
    return std::unique_ptr<OcrEngine>(new TesseractEngine(std::move(api), config));
}

}  // namespace quillex::ocr
