// What document review needs from the running app: its state, the data
// folder, the review window, events, the blocking pool, the settings it
// reads and the PDF worker it starts. The shell implements it; tests give
// their own.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app/document_review/review_state.hpp"
#include "quillex/platform/clock.hpp"
#include "quillex/platform/webview.hpp"
#include "shared/image/image.hpp"
#include "shared/json/json.hpp"
#include "shared/pdf/pdf_options.hpp"
#include "shared/pdf/pdf_worker_client.hpp"
#include "shared/pdf/pdf_writer.hpp"

namespace quillex::document_review {

// The settings an export reads, taken together from one snapshot.
struct ExportSettings {
    std::string format;  // "png", "jpeg", "webp"
    std::uint8_t jpeg_quality = 90;
    std::string image_name_template;
    bool pdf_to_folder = false;  // imageDestination "folder": no save dialog
    pdf::PdfOptions pdf;
};

class ReviewApp {
  public:
    virtual ~ReviewApp() = default;

    virtual ReviewState& review_state() = 0;
    // The app's data folder; the error is a display text.
    virtual std::expected<std::filesystem::path, std::string> data_folder() = 0;
    // Creates the window when no window of its label exists, then restores
    // (errors ignored), shows and focuses it.
    virtual std::expected<void, std::string> open_or_raise_window(
        const platform::WindowOptions& options) = 0;
    // Destroys the window of `label` when it exists.
    virtual void destroy_window(std::string_view label) = 0;
    // Delivers the event (its payload as JSON text) to the windows of
    // `label`; no window is no failure.
    virtual void emit_to(std::string_view label, std::string_view event,
                         std::string_view payload) = 0;
    // Runs `job` on the blocking pool, not waiting for it.
    virtual void run_blocking(std::function<void()> job) = 0;
    // The settings object `document`: its resolution and PDF options.
    virtual std::uint32_t document_dpi() = 0;
    virtual pdf::PdfOptions pdf_options() = 0;
    // The PDF render worker to start (empty path: this program's own mode).
    virtual pdf::WorkerProgram pdf_worker_program() = 0;
    // 32 lowercase hexadecimal digits of a new random version 4 UUID.
    virtual std::string new_session_id() = 0;

    // Exports --------------------------------------------------------------
    virtual ExportSettings export_settings() = 0;
    // The image output folder (created when it is the default one).
    virtual std::expected<std::filesystem::path, std::string> image_folder() = 0;
    // The PDF save dialog with the proposed name: a path, none when
    // cancelled, or the error {failure|io, message}.
    virtual std::expected<std::optional<std::filesystem::path>, ReviewError> choose_pdf_save_path(
        const std::string& proposed) = 0;
    // Records a saved file in the capture history (with a PDF's thumbnail).
    virtual void record_saved(const std::filesystem::path& path,
                              const std::optional<image::Image>& thumbnail) = 0;
    virtual pdf::OcrRecognizer text_recognizer() = 0;
    virtual platform::LocalTime local_now() = 0;
    virtual platform::SystemTime now() = 0;
};

}  // namespace quillex::document_review
