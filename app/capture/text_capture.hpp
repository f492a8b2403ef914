// The text capture: the text inside a selected area of a capture's
// screenshot, read by the text recognition and put on the clipboard, and the
// notification that tells the user how it went.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

#include "app/capture/capture_geometry.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/image/image.hpp"

namespace quillex::capture {

inline constexpr i18n::TextId kTextCharactersCopied = 41;
inline constexpr i18n::TextId kTextNoTextFound = 42;
inline constexpr i18n::TextId kTextRecognitionFailed = 43;
inline constexpr i18n::TextId kTextCopyFailed = 44;

struct NoText {
    friend bool operator==(const NoText&, const NoText&) = default;
};
struct TextCopied {
    std::uint64_t count = 0;  // Unicode scalar values
    friend bool operator==(const TextCopied&, const TextCopied&) = default;
};
struct TextFailed {
    i18n::TextId text = kTextRecognitionFailed;
    friend bool operator==(const TextFailed&, const TextFailed&) = default;
};
using TextCaptureResult = std::variant<NoText, TextCopied, TextFailed>;

// What a text capture needs from the rest of the app; empty where the
// program has no text recognition.
struct TextCaptureServices {
    // The plain text of an image, its lines joined into paragraphs when
    // asked; the error is the engine's text.
    std::function<std::expected<std::string, std::string>(const image::Image& image,
                                                          bool join_paragraphs)>
        read_text;
    // Puts the text on the clipboard; false when the clipboard refuses it.
    std::function<bool(std::string_view text)> copy_text;
    // Tells the user the outcome (a desktop notification).
    std::function<void(std::string_view body)> tell;

    explicit operator bool() const { return read_text && copy_text; }
};

// The blocking job: crop, recognise, copy, count.
TextCaptureResult capture_text_job(const image::Image& image, const Rect& rect,
                                   bool join_paragraphs, const TextCaptureServices& services);

// The notification text of a result in the language of `native_text`.
std::string text_capture_notice(const TextCaptureResult& result,
                                const std::function<std::string(i18n::TextId)>& native_text);

// Each text capture takes a ticket when it is asked for and waits for its
// turn, so outcomes are told in that order (one queue per capture system).
struct TextCaptureTurns {
    std::mutex mutex;
    std::condition_variable turn;
    std::uint64_t next = 0;
    std::uint64_t serving = 0;
};

struct CaptureSystem;

// Runs the job on the blocking pool and tells the outcome; text captures run
// one after another, in the order they were asked for. Returns at once.
void run_text_capture_job(CaptureSystem& system, std::shared_ptr<const image::Image> image,
                          Rect rect, bool join_paragraphs);

}  // namespace quillex::capture
