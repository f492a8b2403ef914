// The OCR library's entry points over the engines module: language and data
// choices here, the engines themselves loaded on first use.
#include <fmt/format.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "quillex/platform/files.hpp"
#include "quillex/platform/process.hpp"
#include "quillex/platform/program_modules.hpp"
#include "quillex/platform/system.hpp"
#include "shared/ocr/engines/engines.hpp"

namespace quillex::ocr {
namespace {

constexpr std::string_view kDebianTessdata = "/usr/share/tesseract-ocr/5/tessdata";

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
    // The full tag goes first, so that "zh-TW" gives "chi_tra" before its primary part "zh" could
    // give "chi_sim".
    for (const auto& e : kTable)
        if (tag == e.tag) return std::string(e.code);
    // Without a '-' the find gives npos and the whole tag is kept. "pt-BR" has no entry of its
    // own, becomes "pt" here and gives "por".
    const std::string_view primary = tag.substr(0, tag.find('-'));
    for (const auto& e : kTable)
        if (primary == e.tag) return std::string(e.code);
    // An empty result means no known language data; default_ocr_config passes over such a tag.
    return {};
}

std::filesystem::path language_file(const std::filesystem::path& tessdata, std::string_view code) {
    return tessdata / (std::string(code) + ".traineddata");
}

// A module's entry points, or why it did not load.
template <class Entry>
struct LoadedModule {
    // Null exactly when the symbol lookup failed, with `error` then holding the reason; callers
    // test this before they use the table.
    const Entry* entry = nullptr;
    std::string error;
};

template <class Entry>
LoadedModule<Entry> load_module(const char* file_name, const char* symbol) {
    LoadedModule<Entry> result;
    auto found = platform::program_module_symbol(file_name, symbol);
    if (!found) {
        result.error = std::move(found.error());
        return result;
    }
    // The symbol is a function that returns the module's table. The cast is unchecked, so `Entry`
    // has to be the type that the function behind `symbol` really returns.
    result.entry = reinterpret_cast<const Entry* (*)()>(*found)();
    return result;
}

// Each loaded once and kept for the process.
const LoadedModule<engines::EntryPoints>& loaded_engines() {
    // A failed load is kept too: later calls get the same error without another try. Threads that
    // arrive together wait for the one initialisation.
    static const auto loaded =
        load_module<engines::EntryPoints>(kOcrEngineModule, kOcrEngineEntrySymbol);
    return loaded;
}
const LoadedModule<engines::FaceEntryPoints>& loaded_face_detector() {
    static const auto loaded =
        load_module<engines::FaceEntryPoints>(kFaceDetectorModule, kFaceDetectorEntrySymbol);
    return loaded;
}

// The engines alive in this process, and whether new ones may start. Never
// destroyed: an engine may end on a thread that outlives the statics.
struct EngineRegister {
    std::mutex mutex;
    std::condition_variable changed;
    // Guarded by `mutex`, as is `closed`; `stop` is atomic because engines read it without the
    // lock.
    std::size_t live = 0;
    bool closed = false;
    // What every engine checks between words; set while closed.
    std::atomic<bool> stop{false};

    // Counts an engine about to start; false once closed.
    bool enter() {
        std::lock_guard lock(mutex);
        if (closed) return false;
        ++live;
        return true;
    }
    // Pairs with one enter() that returned true. The count is unsigned, so an extra call at zero
    // would wrap it and close_ocr_engines would wait out its deadline.
    void leave() {
        std::lock_guard lock(mutex);
        --live;
        changed.notify_all();
    }
};

EngineRegister& engine_register() {
    static auto* the_register = new EngineRegister;
    return *the_register;
}

// An engine counted from before it starts until it has ended, with the
// tile engines it makes.
class CountedEngine final : public OcrEngine {
  public:
    explicit CountedEngine(std::unique_ptr<OcrEngine> engine) : engine_(std::move(engine)) {}
    ~CountedEngine() override {
        // Members are destroyed only after this body, so the engine is ended by hand first;
        // otherwise the count could reach zero while the engine was still shutting down.
        engine_.reset();
        engine_register().leave();
    }
    CountedEngine(const CountedEngine&) = delete;
    CountedEngine& operator=(const CountedEngine&) = delete;

    std::uint32_t max_image_dimension() const override { return engine_->max_image_dimension(); }
    std::uint64_t band_pixels() const override { return engine_->band_pixels(); }
    std::uint32_t band_rows() const override { return engine_->band_rows(); }
    std::expected<std::vector<EngineLine>, std::string> recognize(const GrayImage& image) override {
        return engine_->recognize(image);
    }
    std::unique_ptr<OcrEngine> another() override {
        // The new engine takes a count of its own, before it starts. Null means either that the
        // register is closed or that the inner engine could not make another.
        if (!engine_register().enter()) return nullptr;
        auto more = engine_->another();
        if (!more) {
            engine_register().leave();
            return nullptr;
        }
        return std::make_unique<CountedEngine>(std::move(more));
    }

  private:
    std::unique_ptr<OcrEngine> engine_;
};

}  // namespace

bool close_ocr_engines(std::chrono::milliseconds deadline) {
    EngineRegister& engines = engine_register();
    std::unique_lock lock(engines.mutex);
    // Set under the same lock as enter(): an engine either got its count before this and is waited
    // for below, or is refused.
    engines.closed = true;
    engines.stop = true;
    // The wait releases the lock, so that leave() can get in. With no live engine it returns true
    // at once; at the deadline it returns false, and the register stays closed either way until
    // open_ocr_engines.
    return engines.changed.wait_for(lock, deadline, [&] { return engines.live == 0; });
}

void open_ocr_engines() {
    EngineRegister& engines = engine_register();
    std::lock_guard lock(engines.mutex);
    engines.closed = false;
    engines.stop = false;
}

std::size_t live_ocr_engines() {
    EngineRegister& engines = engine_register();
    std::lock_guard lock(engines.mutex);
    return engines.live;
}

OcrConfig default_ocr_config(const platform::EnvironmentLookup& environment) {
    OcrConfig config;
    // A variable that is set but empty counts as unset.
    if (auto prefix = environment("TESSDATA_PREFIX"); prefix && !prefix->empty())
        config.tessdata = *prefix;
    else
        config.tessdata = std::string(kDebianTessdata);
    // English comes first and is not checked for here; if its file is missing,
    // open_tesseract_engine reports it.
    config.languages.push_back("eng");
    for (const auto& tag : platform::preferred_ui_languages(environment)) {
        const std::string code = tesseract_language(tag);
        // English and unknown tags don't use up the one extra language: "en-GB" then "fr" still
        // reaches "fra".
        if (code.empty() || code == "eng") continue;
        // Only a pack that is installed; English alone reads Latin text well
        // enough that a missing second pack is no failure.
        std::error_code error;
        if (std::filesystem::is_regular_file(language_file(config.tessdata, code), error))
            config.languages.push_back(code);
        // The first other language with a known code decides, installed or not. With "de" then
        // "fr" and no "deu" file, the result is English alone.
        break;
    }
    return config;
}

OcrConfig system_ocr_config() { return default_ocr_config(platform::process_environment()); }

std::expected<std::unique_ptr<OcrEngine>, std::string> open_tesseract_engine(
    const OcrConfig& config) {
    if (config.languages.empty()) return std::unexpected(ocr_engine_failure("no OCR language"));
    std::string joined;
    for (const auto& code : config.languages) {
        const auto file = language_file(config.tessdata, code);
        struct stat st {};
        // Checked before the module is loaded, so that missing language data is reported by path
        // and system error without loading it.
        if (::stat(file.c_str(), &st) != 0)
            return std::unexpected(ocr_engine_failure(
                fmt::format("{}: {}", file.string(), platform::IoError::from_errno(errno).text())));
        if (!S_ISREG(st.st_mode))
            return std::unexpected(
                ocr_engine_failure(fmt::format("{}: not a file", file.string())));
        // The codes "eng" and "deu" become "eng+deu", the form that the engine's start function
        // takes.
        if (!joined.empty()) joined += '+';
        joined += code;
    }
    const auto& loaded = loaded_engines();
    if (loaded.entry == nullptr) return std::unexpected(ocr_engine_failure(loaded.error));
    EngineRegister& engines = engine_register();
    // Counted before the start, so that a close during it waits for this engine too.
    if (!engines.enter()) return std::unexpected(ocr_engine_failure("the program is ending"));
    // The engine keeps the address of `stop`, which stays valid because the register is never
    // destroyed.
    auto started = loaded.entry->tesseract(config, joined, &engines.stop);
    if (!started) {
        // No CountedEngine exists yet to give the count back, so it is done here.
        engines.leave();
        return std::unexpected(std::move(started.error()));
    }
    // From here the wrapper owns the count, and its destructor gives it back.
    return std::unique_ptr<OcrEngine>(std::make_unique<CountedEngine>(std::move(*started)));
}

std::filesystem::path default_face_cascade_path() {
    return "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";
}

std::expected<std::unique_ptr<FaceDetector>, std::string> open_face_detector(
    const std::filesystem::path& cascade) {
    const auto& loaded = loaded_face_detector();
    if (loaded.entry == nullptr) return std::unexpected(loaded.error);
    return loaded.entry->face_detector(cascade);
}

// Scans take no count in the register, so close_ocr_engines neither refuses nor waits for them. A
// load error is passed on as it is, without the language data advice of ocr_engine_failure.
std::expected<std::vector<Barcode>, std::string> read_barcodes(const image::Image& image) {
    const auto& loaded = loaded_engines();
    if (loaded.entry == nullptr) return std::unexpected(loaded.error);
    return loaded.entry->barcodes(image);
}

}  // namespace quillex::ocr
