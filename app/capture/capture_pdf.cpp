/*
 * Turns a capture's pixels into a one-page PDF and gives it a name in the target folder.
 * save_capture_pdf_task checks the capture, decodes it and hands a CapturePdfInput to
 * write_capture_pdf, which settles the options and naming and asks for a path where needed. The
 * resulting PdfJob goes to capture_pdf_job, which writes a temporary file, flushes it, names it
 * and then records it in the history. Errors travel back as text, and a cancelled dialog as an
 * empty optional, so callers must tell three outcomes apart.
 */
#include "app/capture/capture_pdf.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "app/capture/capture_save.hpp"
#include "app/capture/capture_source.hpp"
#include "app/document/document_spool.hpp"
#include "quillex/platform/files.hpp"
#include "shared/file_names/output_file.hpp"
#include "shared/text/text.hpp"

namespace quillex::capture {
namespace {

namespace fs = std::filesystem;

std::string_view warning_name(pdf::PdfWarning warning) { return pdf::pdf_warning_name(warning); }

// Searching resumes at the erased position, so neighbouring pieces both go: "{title}{title}cap"
// becomes "cap". The piece must not be empty, since find would then match forever.
std::string without_all(std::string text, std::string_view piece) {
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at))
        text.erase(at, piece.size());
    return text;
}

// Everything one write needs, so that it depends on no later change of settings. chosen and
// proposed are set together after the dialog; while both are empty, the host's output folder and
// the template decide the path.
struct PdfJob {
    image::Image image;
    file_names::FileNameRequest naming;
    pdf::PdfOptions options;
    platform::LocalTime local_time;
    std::optional<fs::path> chosen;
    std::optional<std::string> proposed;
    std::optional<CaptureOrigin> origin;
    std::optional<CaptureQuickAccess> quick_access;
};

// The name typed in the dialog, or nothing when the user kept the proposal
// (with or without its extension): then the template names the file again
// with the counter of the moment of writing.
std::optional<std::string> explicit_name(const std::string& chosen,
                                         const std::optional<std::string>& proposed) {
    if (!proposed) return chosen;
    if (chosen == *proposed) return std::nullopt;
    // The suffix test has to come first: it guarantees at least four characters, so size() - 4
    // cannot wrap around. With "cap-region.pdf" proposed, "cap-region" counts as kept and
    // "mine.pdf" as typed.
    if (proposed->ends_with(".pdf") &&
        chosen == std::string_view(*proposed).substr(0, proposed->size() - 4))
        return std::nullopt;
    return chosen;
}

// Nothing gets its final name before the PDF is complete and flushed, and the history hears of it
// only after that. Consumes the job: its image is moved into the writer halfway through.
std::expected<CapturePdfResult, std::string> capture_pdf_job(CaptureHost& host, PdfJob job) {
    auto data_folder = host.data_folder();
    if (!data_folder) return std::unexpected(data_folder.error());
    fs::path folder;
    std::optional<std::string> user_name;
    if (job.chosen) {
        // A path such as "/tmp/" passes this check but has an empty file name, which the next
        // check turns away.
        if (!job.chosen->is_absolute() || !job.chosen->has_parent_path())
            return std::unexpected(std::string(kNeedsParentFolder));
        const std::string name = job.chosen->filename().string();
        if (name.empty() || !text::is_valid_utf8(name))
            return std::unexpected(std::string(kChooseValidName));
        folder = job.chosen->parent_path();
        user_name = explicit_name(name, job.proposed);
    } else {
        auto output = host.output_folder();
        if (!output) return std::unexpected(output.error());
        folder = *output;
    }

    // The temporary file is created in the target folder itself, so the finished PDF need not move
    // between file systems to get its name.
    auto temp = platform::create_temp_file(folder, kExportTempPrefix);
    if (!temp) return std::unexpected(fmt::format("{}: {}", folder.string(), temp.error().text()));
    // Holds temp by reference and so sees its current descriptor: once fd is -1, the file is
    // unlinked without a second close.
    auto discard = [&temp] {
        if (temp->fd >= 0) ::close(temp->fd);
        temp->fd = -1;
        ::unlink(temp->path.c_str());
    };
    const pdf::PdfDocumentInfo info{std::nullopt, std::nullopt,
                                    pdf_time_of(host.clock().now(), host.clock().local_now())};
    // The history entry's thumbnail, made before the pixels go to the writer.
    const image::Image thumbnail = document::thumbnail_fit_240(job.image);
    pdf::PdfPageInput page;
    page.image = tight_pixels(std::move(job.image));
    auto written = pdf::write_single_page_pdf(job.options, info, std::move(page), temp->fd,
                                              host.pdf_text_recognizer());
    if (!written) {
        discard();
        return std::unexpected(written.error().text());
    }
    // Write errors may surface as late as fsync or close, so both must succeed before the file
    // gets a visible name. errno is saved first because the unlink in discard() can overwrite it.
    if (::fsync(temp->fd) != 0 || ::close(temp->fd) != 0) {
        const int code = errno;
        temp->fd = -1;
        discard();
        return std::unexpected(pdf::PdfWriteError{
            pdf::PdfWriteError::Kind::Io, {}, 0, platform::IoError::from_errno(code)}
                                   .text());
    }
    temp->fd = -1;

    fs::path placed;
    // A symbolic link or a path that does not exist yet fails this test and takes the other
    // branch, where a free name is reserved.
    if (job.chosen && file_names::is_plain_file_with_extension(*job.chosen, "pdf")) {
        // The user chose an existing PDF: it is replaced, and the counter
        // value the proposal showed is used up.
        if (auto moved =
                file_names::replace_chosen_file_counted(*data_folder, temp->path, *job.chosen);
            !moved) {
            ::unlink(temp->path.c_str());
            return std::unexpected(moved.error());
        }
        placed = *job.chosen;
    } else {
        // Without a user_name the naming request decides the name. A taken name gets a number:
        // "cap-region.pdf" leads to "cap-region-1.pdf".
        auto reserved = file_names::reserve_output_file(
            *data_folder, file_names::StagedFile{temp->path, false, std::nullopt}, folder,
            job.local_time, job.naming, user_name);
        if (!reserved) return std::unexpected(reserved.error().text());
        placed = std::move(*reserved);
    }

    // The result carries the path as valid UTF-8 text, which may differ from the bytes on disk.
    // The calls below that open or show the file therefore use placed.
    CapturePdfResult result{text::to_valid_utf8(placed.native()),
                            export_warning_texts(written->warnings)};
    // A failed entry is reported to the windows and never fails the save.
    auto entry = record_history_entry(host, "save", result.path, std::nullopt,
                                      job.origin ? &*job.origin : nullptr);
    if (entry) host.keep_document_thumbnail(*entry, placed, thumbnail);
    // The shutter sound and the quick access card of the capture.
    if (job.quick_access) present_saved_capture(host, job.quick_access->request, placed, entry);
    return result;
}

}  // namespace

// Takes the image by value so that a buffer without gaps can be moved instead of copied. Otherwise
// the first width * 4 bytes of each row are kept: at width 8 and stride 40, 32 bytes stay and 8
// are dropped.
pdf::RgbaPixels tight_pixels(image::Image image) {
    pdf::RgbaPixels out{image.width, image.height, {}};
    // Widened before multiplying, so that a large width cannot overflow 32 bits.
    const std::size_t row = std::size_t(image.width) * 4;
    if (image.stride == row) {
        out.pixels = std::move(image.pixels);
        return out;
    }
    out.pixels.reserve(row * image.height);
    for (std::uint32_t y = 0; y < image.height; ++y)
        out.pixels.insert(out.pixels.end(), image.row(y), image.row(y) + row);
    return out;
}

pdf::PdfDateTime pdf_time_of(platform::SystemTime now, const platform::LocalTime& local) {
    const auto since = now.time_since_epoch();
    // floor, not a truncating cast, keeps the remainder non-negative for times before 1970: -0.25
    // s becomes -1 s plus 750000000 ns, which fits the unsigned field.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    return {seconds.count(),
            static_cast<std::uint32_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count()),
            local.utc_offset_seconds};
}

// Drops the number paired with each warning and keeps order and repeats, so the output has as many
// entries as the input.
std::vector<std::string> export_warning_texts(
    const std::vector<std::pair<std::uint32_t, pdf::PdfWarning>>& warnings) {
    std::vector<std::string> out;
    out.reserve(warnings.size());
    for (const auto& entry : warnings) out.emplace_back(warning_name(entry.second));
    return out;
}

std::expected<std::optional<CapturePdfResult>, std::string> write_capture_pdf(
    CaptureHost& host, CapturePdfInput input) {
    const settings::Settings settings = host.settings();
    pdf::PdfOptions options = settings.document.pdf;
    if (!input.text_allowed) options.text_layer = pdf::PdfTextLayer::none;
    // Read once and used for both the proposed and the final name, so a dialog left open for long
    // does not shift the time in the name.
    const platform::LocalTime local_time = host.clock().local_now();
    // Must be built before the image is moved into the job, as it reads the width and height. The
    // title and domain placeholders are removed, not filled: "{title}cap-{type}" becomes
    // "cap-{type}".
    const file_names::FileNameRequest naming{
        without_all(without_all(settings.image_name_template, "{title}"), "{domain}"),
        file_names::timestamp_file_stem(local_time, input.kind == "edit"),
        "pdf",
        input.kind,
        input.image.width,
        input.image.height};
    PdfJob job{std::move(input.image),
               naming,
               std::move(options),
               local_time,
               {},
               {},
               std::move(input.origin),
               std::move(input.quick_access)};

    // Every destination other than folder leads to the dialog, the clipboard included, because a
    // PDF saved here always becomes a file.
    if (input.ask || settings.image_destination != settings::ImageDestination::folder) {
        auto data_folder = host.data_folder();
        if (!data_folder) return std::unexpected(data_folder.error());
        auto proposed = file_names::render_name_template(*data_folder, local_time, naming);
        if (!proposed) return std::unexpected(proposed.error());
        // The dialog belongs to the window only while that window shows.
        std::string parent;
        // An error while asking for the visibility counts as hidden, and the dialog then opens
        // without an owner.
        if (!input.parent_window.empty() &&
            host.window_visible(input.parent_window).value_or(false))
            parent = input.parent_window;
        // An unavailable output folder merely costs the dialog its starting place here; without a
        // dialog the same error ends the save.
        CaptureHost::SaveDialog dialog{
            "", "PDF", "pdf", *proposed, host.output_folder().value_or(fs::path()), parent};
        auto answer = host.save_dialog(dialog);
        if (!answer) return std::unexpected(answer.error());
        // The outer layer holds a dialog failure, the inner one a cancel. Cancelling is a success
        // without a result, and no temporary file exists yet.
        if (!*answer) return std::optional<CapturePdfResult>();
        job.chosen = std::move(**answer);
        job.proposed = std::move(*proposed);
    }
    auto saved = capture_pdf_job(host, std::move(job));
    if (!saved) return std::unexpected(saved.error());
    return std::optional(std::move(*saved));
}

std::expected<std::optional<CapturePdfResult>, std::string> save_capture_pdf_task(
    CaptureSystem& system, CapturePdfRequest request) {
    // Comes before decoding, so a request for a capture that is no longer open ends without that
    // work.
    auto access = quick_access_request_for_capture(system, request.capture_id, request.center,
                                                   request.automatic);
    if (!access) return std::unexpected(access.error());
    auto decoded = run_blocking_and_wait(system.host, [&request] { return request.decode(); });
    if (!decoded) return std::unexpected(decoded.error());
    using Result = std::expected<std::optional<CapturePdfResult>, std::string>;
    // The annotations are copied, not moved, because the whole draft is still needed to finish the
    // capture below.
    CaptureOrigin origin{capture_source_window(access->windows, request.draft.selection),
                         request.draft.annotations, std::chrono::system_clock::now()};
    // A request without a target compares unequal to ask, which leaves the choice of a dialog to
    // the destination setting.
    CapturePdfInput input{std::move(*decoded),
                          access->capture_type,
                          *access,
                          std::string(kCaptureWindow),
                          request.target == SaveTarget::ask,
                          true,
                          std::move(origin)};
    auto saved = run_blocking_and_wait(system.host, [&system, &input]() -> Result {
        return write_capture_pdf(system.host, std::move(input));
    });
    // Failure and cancel both return here, before anything could close the capture.
    if (!saved || !*saved) return saved;
    // Warnings keep the capture open so that its window can show them.
    if ((*saved)->warnings.empty()) {
        auto ended = finish_capture_on_main(system, request.capture_id, std::move(request.draft));
        if (!ended) return std::unexpected(ended.error());
    }
    return saved;
}

}  // namespace quillex::capture
