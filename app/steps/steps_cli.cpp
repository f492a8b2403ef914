/*
 * Answers the command line's step requests by working on guide folders directly and returning
 * either a JSON value or a CliError. Requests that name a guide turn the id into a folder first,
 * then hold guide_lock() while they check and read or change what is in it. Delete and update call
 * the changed callback only once that lock is released, because the callback may want it too.
 * Export copies the guide under the lock, then renders the pictures into a temporary folder and
 * hands them to the writer for the chosen format. Capture actions bypass the folders and go to the
 * StepCapture they are given.
 */
#include "app/steps/steps_cli.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <mutex>

#include "app/steps/guide_export.hpp"
#include "app/steps/guide_exports.hpp"
#include "app/steps/guide_file.hpp"
#include "app/steps/guide_list.hpp"
#include "app/steps/guide_store.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/system.hpp"
#include "shared/file_names/output_file.hpp"
#include "shared/pdf/pdf_options.hpp"
#include "shared/text/text.hpp"

namespace quillex::steps {

namespace fs = std::filesystem;
using cli_ipc::CliError;
using cli_ipc::CliErrorCode;
using cli_ipc::CliOutcome;

namespace {

// The code tells the caller whose problem it is: failure by default, invalid_arguments when the
// request itself has to change.
std::unexpected<CliError> fail(std::string message, CliErrorCode code = CliErrorCode::failure) {
    return std::unexpected(CliError{std::move(message), code});
}
std::unexpected<CliError> invalid(std::string message) {
    return fail(std::move(message), CliErrorCode::invalid_arguments);
}
// An unknown id counts as a bad argument, not as a failure, so it carries the same code as a
// malformed one.
std::unexpected<CliError> not_found(std::string_view id) {
    return invalid(fmt::format("Step guide '{}' was not found.", id));
}

// Every request that takes an id comes through here before it touches the disk, so an id that
// guide_dir_for_id rejects, such as "x", never becomes part of a path that is read, written or
// deleted.
std::expected<fs::path, CliError> folder_for(const StepCliContext& context, std::string_view id) {
    auto folder = guide_dir_for_id(context.root, id);
    if (!folder) return invalid(std::string(invalid_guide_id_error));
    return *folder;
}

// The index must be the folder's own regular file: a missing one, a
// folder or a link in its place means there is no such guide. A guide
// folder that is itself a link would lead reads and writes out of the
// step-guides folder, so it is no guide either.
bool has_index(const fs::path& folder) {
    return platform::is_directory_no_link(folder) &&
           platform::is_regular_file_no_link(folder / "guide.json");
}

// The callback is optional, and without one no guide counts as capturing. It is asked afresh on
// each call, so two calls in one request can differ; cli_step_delete relies on that.
bool is_capturing(const StepCliContext& context, std::string_view id) {
    if (!context.capturing) return false;
    const auto current = context.capturing();
    return current && *current == id;
}

// An absent text becomes JSON null, so the key stays in the answer instead of disappearing.
json::Value optional_text(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value();
}

// Case is ignored, so "MD" and "md" both mean markdown. An unknown word gives nullopt, which
// cli_step_export turns into an argument error.
std::optional<ExportFormat> export_format(std::string_view word) {
    const std::string lower = text::lower_ascii(word);
    if (lower == "markdown" || lower == "md") return ExportFormat::markdown;
    if (lower == "html") return ExportFormat::html;
    if (lower == "images") return ExportFormat::images;
    if (lower == "pdf") return ExportFormat::pdf;
    return std::nullopt;
}

// A private folder in the system's temporary directory, gone with the object.
class TempFolder {
  public:
    static std::expected<TempFolder, std::string> make() {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string of our own, and afterwards it holds the real folder name.
        std::string pattern = (fs::temp_directory_path() / "quillex-step-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return std::unexpected(platform::IoError::from_errno(errno).text());
        return TempFolder(pattern);
    }
    // The source's path is cleared because its destructor still runs. make() returns through this
    // move, and a temporary that kept its path would delete the folder before the caller could use
    // it.
    TempFolder(TempFolder&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
    TempFolder& operator=(TempFolder&&) = delete;
    ~TempFolder() {
        // The error code overload keeps remove_all from reporting a failure by throwing, which
        // would end the program inside a destructor. A folder that can't be removed is left behind
        // silently.
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    explicit TempFolder(fs::path p) : path_(std::move(p)) {}
    fs::path path_;
};

// The picture of step i as the export shows it: the ring drawn at the
// click, or the stored file unchanged when the step has no click.
std::expected<void, std::string> render_step(const fs::path& source, const GuideStep& step,
                                             const fs::path& target) {
    // Without a click nothing has to be drawn, so the PNG is neither decoded nor encoded again and
    // the target has the same bytes as the source.
    if (!step.click) {
        if (auto copied = platform::copy_to_new_file(source, target); !copied)
            return std::unexpected(copied.error().text());
        return {};
    }
    // The limit is 2 to the power of 31 bytes, or 2 GiB. The shift is done in 64 bits because the
    // result doesn't fit a signed 32-bit int.
    auto bytes = platform::read_file_no_follow(source, std::uint64_t(1) << 31);
    if (!bytes) return std::unexpected(bytes.error().text());
    // This is only a view into bytes, which therefore has to stay alive until decoding is done.
    const std::span data(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
    auto picture = image::decode_image(data, image::Format::Png);
    if (!picture) return std::unexpected(picture.error().message);
    draw_click_ring(*picture, step.click->x, step.click->y, step.scale.value);
    auto png = image::encode_png(image::view_of(*picture));
    if (!png) return std::unexpected(png.error().message);
    const std::string_view text(reinterpret_cast<const char*>(png->data()), png->size());
    const std::array<std::string_view, 1> parts{text};
    // The target is a fresh name in the export's temporary folder, so there is nothing to replace,
    // and a file that is deleted when the export ends needs no flush to disk.
    auto written = platform::write_file_atomic(target, parts, {.replace = false, .durable = false});
    if (!written) return std::unexpected(written.error().error.text());
    return {};
}

// Splits the time since the epoch into whole seconds and the nanoseconds left over: 1.5 seconds
// gives 1 and 500000000. The remainder stays below one second, so it fits 32 bits.
pdf::PdfDateTime pdf_now() {
    using namespace std::chrono;
    const auto now = system_clock::now().time_since_epoch();
    const auto secs = duration_cast<seconds>(now);
    return {secs.count(),
            static_cast<std::uint32_t>(duration_cast<nanoseconds>(now - secs).count()), 0};
}

// Writes the document to a temporary file beside the output and renames it at the end, so the
// output name appears only with a finished PDF behind it. Each failure after the temporary file
// exists calls drop() first. Success returns an empty JSON value, which cli_step_export ignores.
CliOutcome write_pdf(const std::vector<StepPdfPage>& pages, const fs::path& output,
                     const std::string& title) {
    if (output.filename().empty()) return invalid(std::string(invalid_export_path_error));
    // The temporary file must be in the output's own folder, since a rename can't cross file
    // systems. A bare name such as "a.pdf" has an empty parent path, which stands for the current
    // folder.
    const fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
    auto temp = platform::create_temp_file(folder, ".quillex-step-");
    if (!temp) return fail(temp.error().text());
    platform::UniqueFd fd(temp->fd);
    const auto drop = [&] {
        std::error_code ec;
        fs::remove(temp->path, ec);
    };
    if (auto written = write_step_pages_pdf(pdf::PdfOptions{}, pages, fd.get(), title, pdf_now());
        !written) {
        drop();
        return fail(written.error().text());
    }
    // The data is flushed before the rename, so that the final name isn't given to contents that
    // are still waiting to be written.
    if (::fsync(fd.get()) != 0) {
        drop();
        return fail(platform::IoError::from_errno(errno).text());
    }
    (void)::fchmod(fd.get(), platform::user_file_mode());
    // The caller's earlier existence check can be out of date by now, so the rename itself refuses
    // a taken name. That case is reported as a bad argument, other rename errors as a failure.
    if (auto moved = platform::rename_no_replace(temp->path, output); !moved) {
        drop();
        file_names::PlacementError why = file_names::media_error_text(moved.error(), output);
        return fail(std::move(why.message),
                    why.target_taken ? CliErrorCode::invalid_arguments : CliErrorCode::failure);
    }
    return json::Value();
}

}  // namespace

// Visits the square of side 2 * outer + 1 around the click and blends the ring colour into the
// pixels whose distance lies between inner and outer, both included. Pixels outside the picture
// are skipped, so a click near or beyond an edge draws just the part that fits. The picture is
// expected to have four bytes a pixel, alpha last and not premultiplied.
void draw_click_ring(image::Image& picture, std::int32_t cx, std::int32_t cy, double scale) {
    // Infinity and NaN are replaced before the clamp, since NaN would pass through clamp unchanged
    // and llround has no useful result for it.
    const double s = std::clamp(std::isfinite(scale) ? scale : 1.0, 1.0, 8.0);
    // Rounding is to the nearest whole pixel with halves going up: scale 1.25 gives 22.5, so outer
    // is 23, thickness 5 and inner 18.
    const std::int64_t outer = std::llround(18 * s);
    const std::int64_t thickness = std::llround(4 * s);
    const double inner = static_cast<double>(outer - thickness);
    constexpr double ring_alpha = 235.0 / 255.0;
    constexpr double rest = 20.0 / 255.0;
    constexpr double ring[3] = {250.0 / 255.0, 95.0 / 255.0, 85.0 / 255.0};
    for (std::int64_t dy = -outer; dy <= outer; ++dy) {
        // The sum is done in 64 bits because dy is, so a coordinate near the 32-bit limit can't
        // overflow before the range check.
        const std::int64_t y = cy + dy;
        if (y < 0 || y >= picture.height) continue;
        for (std::int64_t dx = -outer; dx <= outer; ++dx) {
            const std::int64_t x = cx + dx;
            if (x < 0 || x >= picture.width) continue;
            const double d = std::sqrt(static_cast<double>(dx * dx + dy * dy));
            if (d < inner || d > static_cast<double>(outer)) continue;
            std::uint8_t* px = picture.row(static_cast<std::uint32_t>(y)) + x * 4;
            const double a = px[3] / 255.0;
            // Source-over blending: the old pixel counts for its own alpha times the 20/255 that
            // the ring lets through. The result is at least 235/255, so the division below never
            // meets zero, even on a fully transparent pixel.
            const double out_alpha = ring_alpha + a * rest;
            for (int c = 0; c < 3; ++c) {
                const double value = (ring[c] * ring_alpha + px[c] / 255.0 * a * rest) / out_alpha;
                px[c] = static_cast<std::uint8_t>(value * 255.0);
            }
            px[3] = static_cast<std::uint8_t>(out_alpha * 255.0);
        }
    }
}

// The "capturing" value is the running session's guide id, or null when there is no session or no
// callback to ask.
CliOutcome cli_step_list(const StepCliContext& context) {
    json::Value out = json::Value(json::Object{});
    out["guides"] = guide_summaries_to_json(list_step_guides(context.root));
    out["capturing"] = optional_text(context.capturing ? context.capturing() : std::nullopt);
    out["supported"] = true;
    return out;
}

// The lock spans both the index check and the read, so another holder of guide_lock() can't change
// or delete the guide between them.
CliOutcome cli_step_get(const StepCliContext& context, const cli_ipc::StepGet& request) {
    auto folder = folder_for(context, request.id);
    if (!folder) return std::unexpected(folder.error());
    std::lock_guard lock(guide_lock());
    if (!has_index(*folder)) return not_found(request.id);
    auto guide = read_step_guide(*folder);
    if (!guide) return fail(guide.error());
    json::Value out = json::Value(json::Object{});
    out["guide"] = step_guide_to_value(*guide);
    return out;
}

// Checks for a running capture twice: first for a quick answer without the lock, then again under
// it. Unlike the other requests it asks only for a real folder and not for a readable index, so a
// damaged guide can still be deleted.
CliOutcome cli_step_delete(const StepCliContext& context, const cli_ipc::StepDelete& request) {
    if (is_capturing(context, request.id)) return fail(context.still_capturing);
    auto folder = folder_for(context, request.id);
    if (!folder) return std::unexpected(folder.error());
    {
        std::lock_guard lock(guide_lock());
        // Only this check decides: the session may have started meanwhile.
        if (is_capturing(context, request.id)) return fail(context.still_capturing);
        if (!platform::is_directory_no_link(*folder)) return not_found(request.id);
        // Exports of this guide are cancelled before its files go, and still under the lock. The
        // pointer is used unchecked, so a context must always carry a table.
        context.exports->cancel_guide(request.id);
        std::error_code ec;
        fs::remove_all(*folder, ec);
        // A folder that has already vanished counts as deleted, since the result is what was asked
        // for.
        if (ec && ec != std::errc::no_such_file_or_directory)
            return fail(platform::IoError::from_errno(ec.value()).text());
    }
    if (context.changed) context.changed(request.id);
    json::Value out = json::Value(json::Object{});
    out["deleted"] = request.id;
    return out;
}

// Applies exactly one edit to a guide: read, change in memory and write back under a single hold
// of the lock, so no other holder's edit can be lost in between.
CliOutcome cli_step_update(const StepCliContext& context, const cli_ipc::StepUpdate& request) {
    std::vector<GuideChange> changes;
    if (request.title) changes.emplace_back(TitleChange{*request.title});
    // A caption step without a text sets an empty caption, which clears it. A text without a step
    // adds no change here and so ends in the error below.
    if (request.caption_step)
        changes.emplace_back(CaptionEdit{*request.caption_step, request.caption_text.value_or("")});
    if (request.delete_step) changes.emplace_back(DeleteChange{*request.delete_step});
    // None or several edits are refused as a whole: a title together with a step to delete gives
    // two changes, and neither is applied.
    if (changes.size() != 1) return invalid(std::string(invalid_guide_change_error));
    auto folder = folder_for(context, request.id);
    if (!folder) return std::unexpected(folder.error());
    // The window is told after the guide lock is released.
    const CliOutcome answer = [&]() -> CliOutcome {
        std::lock_guard lock(guide_lock());
        if (!has_index(*folder)) return not_found(request.id);
        auto guide = read_step_guide(*folder);
        if (!guide) return fail(guide.error());
        // A request without a base revision takes the one just read, so it can't be stale. With
        // one, an older number is refused: base 4 against a guide at revision 5 is a conflict.
        const std::uint64_t base = request.base_revision.value_or(guide->revision);
        const ChangeOutcome outcome =
            apply_guide_change(*guide, base, changes.front(), GuideEnvironment{}.now());
        if (std::holds_alternative<ChangeConflict>(outcome))
            return invalid(std::string(guide_conflict_error));
        if (std::holds_alternative<ChangeNotReady>(outcome)) return fail(context.still_capturing);
        if (const auto* refused = std::get_if<ChangeRefused>(&outcome))
            return invalid(refused->message);
        // The index is written before the removed step's files are deleted. If the write fails the
        // old index still names files that exist; in the reverse order it could point at a picture
        // that is gone.
        if (auto written = write_step_guide(*folder, *guide); !written)
            return fail(written.error());
        if (const auto& removed = std::get<ChangeApplied>(outcome).removed)
            remove_step_files(*folder, *removed);
        json::Value out = json::Value(json::Object{});
        out["result"] = "ok";
        out["guide"] = step_guide_to_value(*guide);
        return out;
    }();
    // Refused or failed edits tell the window nothing, since the answer then holds an error.
    if (answer && context.changed) context.changed(request.id);
    return answer;
}

// Checks run from cheap to costly: format, id, guide, output place and labels are all settled
// before a picture is rendered, so a refused request leaves no output behind.
CliOutcome cli_step_export(const StepCliContext& context, const cli_ipc::StepExport& request) {
    const auto format = export_format(request.format);
    if (!format) return invalid("Choose step export format: markdown, html, images, or pdf.");
    const std::string lang = request.lang.value_or(context.default_lang);
    const bool turkish = lang.size() >= 2 && lang.starts_with("tr");
    ExportLabels labels{turkish ? "Adım {n}" : "Step {n}", "", lang};

    auto folder = folder_for(context, request.id);
    if (!folder) return std::unexpected(folder.error());
    // The guide is moved out of the locked block, so the slow rendering below doesn't hold up
    // other users of the lock. The pictures are still read from the guide's folder later, and one
    // that is gone by then fails the export.
    StepGuide guide;
    {
        std::lock_guard lock(guide_lock());
        if (!has_index(*folder)) return not_found(request.id);
        auto read = read_step_guide(*folder);
        if (!read) return fail(read.error());
        guide = std::move(*read);
    }
    if (guide.state == GuideState::capturing)
        return fail("Finish capturing this step guide before exporting.");
    if (guide.steps.empty()) return fail("This step guide has no steps to export.");

    const fs::path& output = request.output;
    std::error_code ec;
    // HTML and PDF name a new file, while markdown and images name a folder that must already
    // exist. symlink_status looks at the link itself, so even a dangling link counts as a taken
    // name.
    if (*format == ExportFormat::html || *format == ExportFormat::pdf) {
        if (fs::exists(fs::symlink_status(output, ec)))
            return invalid(file_names::output_exists_text(output.string()));
    } else if (!platform::is_directory_no_link(output)) {
        return invalid(fmt::format("Output folder {} does not exist.", output.string()));
    }
    // The title is the requested one, else the guide's own, else a default in the document
    // language. A requested title is taken even when it is empty.
    labels.title = request.title          ? *request.title
                   : !guide.title.empty() ? guide.title
                   : turkish              ? "Adım kılavuzu"
                                          : "Step guide";
    if (auto ok = validate_export_labels(labels); !ok) return invalid(ok.error());

    // Has to live until the chosen writer is done, because the writers read the pictures from it.
    // Every return from here on removes it.
    auto work = TempFolder::make();
    if (!work) return fail(work.error());
    std::vector<fs::path> pictures;
    std::vector<std::string> captions;
    // Pictures are named by position, 0.png, 1.png and so on, and captions are pushed in the same
    // order, so entry i of both lists belongs to step i.
    for (std::size_t i = 0; i < guide.steps.size(); ++i) {
        const GuideStep& step = guide.steps[i];
        const fs::path target = work->path() / fmt::format("{}.png", i);
        if (auto rendered = render_step(*folder / step.image, step, target); !rendered)
            return fail(rendered.error());
        pictures.push_back(target);
        captions.push_back(step.caption);
    }

    fs::path written;
    switch (*format) {
        case ExportFormat::html: {
            // Never over a file that appeared since the check.
            auto page = write_html_export(pictures, captions, output, labels, false);
            if (!page) {
                // Looks again after a failure to tell a name taken in the meantime, which the user
                // can fix by choosing another, from a real write error.
                if (fs::exists(fs::symlink_status(output, ec)))
                    return invalid(file_names::output_exists_text(output.string()));
                return fail(page.error());
            }
            written = *page;
            break;
        }
        case ExportFormat::markdown:
        case ExportFormat::images: {
            auto tag = guide_id_from_random(GuideEnvironment{}.random_bytes());
            auto path = step_export_output_path(*format == ExportFormat::images, pictures, captions,
                                                output, tag, labels);
            if (!path) return fail(path.error());
            written = *path;
            break;
        }
        case ExportFormat::pdf: {
            // The PDF writer gets the folder instead of the picture list, so the file names made
            // in the loop above must stay in step with what pdf_page_list looks for.
            auto pdf = write_pdf(pdf_page_list(guide.steps, work->path()), output, labels.title);
            if (!pdf) return pdf;
            written = output;
            break;
        }
    }
    json::Value out = json::Value(json::Object{});
    out["path"] = written.string();
    // The format is echoed as the user typed it, so a request for "MD" is answered with "MD".
    out["format"] = request.format;
    return out;
}

// Start, status, pause and resume all answer with the plain status. Stop answers with an object
// that also holds the guide id, and it is the only action that uses open_window.
cli_ipc::CliOutcome cli_step_action(StepCapture& capture, std::string_view action,
                                    bool open_window) {
    const auto failed = [](std::string text) {
        return std::unexpected(CliError{std::move(text), CliErrorCode::failure});
    };
    // Starts out holding a default status, so a branch must either assign it or return; otherwise
    // an empty status would be reported as a success.
    std::expected<StepStatus, std::string> result;
    if (action == "start") {
        result = capture.start();
    } else if (action == "status") {
        result = capture.status();
    } else if (action == "pause") {
        result = capture.pause();
    } else if (action == "resume") {
        result = capture.resume();
    } else if (action == "stop") {
        auto stopped = capture.stop(std::nullopt, false, open_window);
        if (!stopped) return failed(stopped.error());
        return json::Value(json::Object{
            {"guideId", stopped->guide_id ? json::Value(*stopped->guide_id) : json::Value()},
            {"status", step_status_to_value(stopped->status)},
        });
    } else {
        return std::unexpected(
            CliError{"Unknown step capture action.", CliErrorCode::invalid_arguments});
    }
    if (!result) return failed(result.error());
    return step_status_to_value(*result);
}

}  // namespace quillex::steps
