#include "app/capture/capture_save.hpp"

#include <unistd.h>

#include "quillex/platform/files.hpp"
#include "shared/file_names/output_file.hpp"

namespace quillex::capture {
namespace {

namespace fs = std::filesystem;

std::expected<image::Image, std::string> decode_payload(image::ImagePayload payload) {
    if (auto* pixels = std::get_if<image::Image>(&payload)) {
        if (auto refused = image::image_size_limit_error(pixels->width, pixels->height))
            return std::unexpected(*refused);
        return std::move(*pixels);
    }
    if (auto* png = std::get_if<image::PngBytes>(&payload))
        return image::decode_png_within_limits(png->bytes);
    return std::unexpected(
        std::string(kNotAvailable));  // data URLs arrive only through the shell's commands
}

// Writes the bytes to a new hidden file in `folder`, flushed to disk.
std::expected<fs::path, std::string> stage_bytes(const fs::path& folder,
                                                 std::span<const std::uint8_t> bytes) {
    auto temp = platform::create_temp_file(folder, ".quillex-export-");
    if (!temp) return std::unexpected(temp.error().text());
    platform::UniqueFd fd(temp->fd);
    auto fail = [&](const platform::IoError& error) -> std::expected<fs::path, std::string> {
        std::error_code ignored;
        fs::remove(temp->path, ignored);
        return std::unexpected(error.text());
    };
    if (auto written = platform::write_all(temp->fd, bytes); !written) return fail(written.error());
    if (::fsync(temp->fd) != 0) return fail(platform::IoError::from_errno(errno));
    return temp->path;
}

}  // namespace

OutputChoice output_choice(std::string_view format_setting) {
    if (format_setting == "jpeg") return {OutputFormat::jpeg, "jpg"};
    if (format_setting == "webp") return {OutputFormat::webp, "webp"};
    return {OutputFormat::png, "png"};
}

std::expected<EncodedCapture, std::string> load_capture_image_checked(image::ImagePayload payload,
                                                                      OutputFormat format,
                                                                      std::uint8_t quality) {
    if (format == OutputFormat::png) {
        if (auto* png = std::get_if<image::PngBytes>(&payload)) {
            auto size = image::check_image_within_limits(png->bytes);
            if (!size) return std::unexpected(size.error());
            return EncodedCapture{std::move(png->bytes), size->width, size->height};
        }
    }
    auto decoded = decode_payload(std::move(payload));
    if (!decoded) return std::unexpected(decoded.error());
    const image::ImageView view = image::view_of(*decoded);
    image::Result<std::vector<std::uint8_t>> encoded;
    switch (format) {
        case OutputFormat::png:
            encoded = image::encode_png(view);
            break;
        case OutputFormat::jpeg:
            encoded = image::encode_jpeg(view, {.quality = quality == 0 ? 1 : quality});
            break;
        case OutputFormat::webp:
            encoded = image::encode_webp(view);
            break;
    }
    if (!encoded) return std::unexpected(encoded.error().message);
    return EncodedCapture{std::move(*encoded), decoded->width, decoded->height};
}

std::expected<std::optional<SavedCapture>, std::string> save_capture_file(
    CaptureHost& host, CaptureSaveRequest request) {
    const settings::Settings settings = host.settings();
    const OutputChoice choice = output_choice(settings.format);
    const platform::LocalTime local_time = host.clock().local_now();
    auto encoded =
        load_capture_image_checked(std::move(request.image), choice.format, settings.jpeg_quality);
    if (!encoded) return std::unexpected(encoded.error());
    auto data_folder = host.data_folder();
    if (!data_folder) return std::unexpected(data_folder.error());

    const std::string stem = file_names::timestamp_file_stem(local_time, false);
    const file_names::FileNameRequest naming{
        settings.image_name_template, stem,           std::string(choice.extension),
        request.capture_type,         encoded->width, encoded->height};
    SaveTarget destination = request.target.value_or(SaveTarget::folder);
    if (!request.target) {
        switch (settings.image_destination) {
            case settings::ImageDestination::folder:
                destination = SaveTarget::folder;
                break;
            case settings::ImageDestination::ask:
                destination = SaveTarget::ask;
                break;
            case settings::ImageDestination::clipboard:
                destination = SaveTarget::clipboard;
                break;
        }
    }

    std::optional<fs::path> chosen;
    if (destination != SaveTarget::folder) {
        auto proposed = file_names::render_name_template(*data_folder, local_time, naming);
        if (!proposed) return std::unexpected(proposed.error());
        auto start = host.output_folder();
        const std::string parent =
            request.parent_window.empty() ? std::string(kCaptureWindow) : request.parent_window;
        if (!host.window_exists(parent))
            return std::unexpected(std::string(kCaptureWindowNotReady));
        CaptureHost::SaveDialog dialog{host.native_text(kTextSaveScreenshot),
                                       host.native_text(kTextImageFilter),
                                       std::string(choice.extension),
                                       *proposed,
                                       start.value_or(fs::path()),
                                       parent};
        auto answer = host.save_dialog(dialog);
        if (!answer) return std::unexpected(answer.error());
        if (!*answer) {
            if (host.window_visible(parent).value_or(false)) host.focus_window(parent);
            return std::optional<SavedCapture>();
        }
        chosen = std::move(**answer);
    }

    fs::path folder;
    std::optional<std::string> user_name;
    if (chosen) {
        if (!chosen->has_parent_path() || !chosen->is_absolute())
            return std::unexpected(std::string(kNeedsParentFolder));
        if (!chosen->has_filename()) return std::unexpected(std::string(kChooseValidName));
        folder = chosen->parent_path();
        user_name = chosen->filename().string();
    } else {
        auto output = host.output_folder();
        if (!output) return std::unexpected(output.error());
        folder = *output;
    }
    if (auto made = platform::create_folders(folder); !made)
        return std::unexpected(made.error().text());
    auto staged = stage_bytes(folder, encoded->bytes);
    if (!staged) return std::unexpected(staged.error());
    auto placed = file_names::reserve_output_file(
        *data_folder, file_names::StagedFile{*staged, false, std::nullopt}, folder, local_time,
        naming, user_name);
    if (!placed) return std::unexpected(placed.error().text());
    return SavedCapture{*placed, encoded->width, encoded->height};
}

}  // namespace quillex::capture
