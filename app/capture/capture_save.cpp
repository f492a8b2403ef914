/*
 * Turns a capture into a file: the image is checked and encoded, a destination is settled, and the
 * bytes are staged in the target folder before they get a name. save_capture_file leads the whole
 * path and hands the last part to write_capture_file, which can also be called alone. Encoding
 * comes before the dialog, so a bad image fails before the user is asked anything. Failures travel
 * back as message texts, while a cancelled dialog is an empty result and not an error.
 * remove_stale_exports works apart from this and clears staged files that an interrupted save left
 * under their temporary names.
 */
#include "app/capture/capture_save.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "quillex/platform/files.hpp"
#include "quillex/platform/unnamed_files.hpp"
#include "shared/file_names/output_file.hpp"
#include "shared/file_names/unnamed_output.hpp"

namespace quillex::capture {
namespace {

namespace fs = std::filesystem;

std::expected<image::Image, std::string> decode_payload(image::ImagePayload payload) {
    if (auto* pixels = std::get_if<image::Image>(&payload)) {
        // Raw pixels have not passed a decoder that checks the limits, so their size is checked
        // here.
        if (auto refused = image::image_size_limit_error(pixels->width, pixels->height))
            return std::unexpected(*refused);
        // The payload was passed by value, so its pixels can be moved out without a copy.
        return std::move(*pixels);
    }
    if (auto* png = std::get_if<image::PngBytes>(&payload))
        return image::decode_png_within_limits(png->bytes);
    return std::unexpected(
        std::string(kNotAvailable));  // data URLs arrive only through the shell's commands
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_capture(const image::Image& pixels,
                                                                     OutputFormat format,
                                                                     std::uint8_t quality,
                                                                     const image::PngOptions& png) {
    const image::ImageView view = image::view_of(pixels);
    image::Result<std::vector<std::uint8_t>> encoded;
    switch (format) {
        case OutputFormat::png:
            encoded = image::encode_png(view, png);
            break;
        case OutputFormat::jpeg:
            encoded = image::encode_jpeg(view, {.quality = quality == 0 ? 1 : quality});
            break;
        case OutputFormat::webp:
            encoded = image::encode_webp(view);
            break;
    }
    if (!encoded) return std::unexpected(encoded.error().message);
    return std::move(*encoded);
}

std::expected<fs::path, std::string> write_capture_file(const fs::path& data_folder,
                                                        const fs::path& folder,
                                                        std::span<const std::uint8_t> bytes,
                                                        const platform::LocalTime& local_time,
                                                        const file_names::FileNameRequest& naming,
                                                        std::optional<std::string> user_name) {
    // Whoever saves (the editor, a review, the command line) names the folder
    // in the same words.
    const auto failed = [&folder](const std::string& reason) {
        return std::unexpected(
            i18n::cannot_save_in(i18n::interface_language(), folder.string(), reason));
    };
    // The image has no name until it gets its own, so that a save killed on
    // the way leaves nothing in the user's folder.
    auto temp = platform::create_unnamed_file(folder, kExportTempPrefix);
    if (!temp) return failed(temp.error().text());
    // A named stand-in, where the file system has no unnamed files, is
    // removed here until the reservation takes it over.
    struct Closed {
        // A reference, so `temp` must be declared before this guard and outlive it.
        platform::TempFile& file;
        // Once true, the destructor still closes the descriptor but leaves the path to the
        // reservation.
        bool handed = false;
        ~Closed() {
            ::close(file.fd);
            if (!handed && !file.path.empty()) ::unlink(file.path.c_str());
        }
    } closed{*temp};
    if (auto written = platform::write_all(temp->fd, bytes); !written)
        return failed(written.error().text());
    // Flushed before the file gets its name, so that a crash right after the naming does not leave
    // a named file with missing contents. errno is read at once, before another call can change
    // it.
    if (::fsync(temp->fd) != 0) return failed(platform::IoError::from_errno(errno).text());
    // Set before the reservation and not after it, because from here on the reservation owns the
    // staged path whether it succeeds or fails.
    closed.handed = true;
    // An empty path means the file exists only through its descriptor, which therefore stays open
    // until the reservation has returned. A file with a path is handed over by that path instead.
    auto placed = temp->path.empty()
                      ? file_names::reserve_unnamed_output_file(data_folder, temp->fd, folder,
                                                                local_time, naming, user_name)
                      : file_names::reserve_output_file(
                            data_folder, file_names::StagedFile{temp->path, false, std::nullopt},
                            folder, local_time, naming, user_name);
    // The name is taken with the data folder's file counter: what fails
    // there is not the save folder's, so it is told as it is.
    if (!placed) return std::unexpected(placed.error().text());
    return *placed;
}

std::optional<std::string> remove_stale_exports(const fs::path& folder, platform::SystemTime now,
                                                std::chrono::seconds min_age) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A folder that does not exist has nothing to clean and counts as success; any other failure
    // to open it is returned with the folder's name.
    if (ec)
        return ec == std::errc::no_such_file_or_directory
                   ? std::nullopt
                   : std::optional(folder.string() + ": " + ec.message());
    std::optional<std::string> first_failure;
    const uid_t me = ::geteuid();
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path path = it->path();
        // The name is checked first, so other files in the user's folder are not even looked up.
        if (!path.filename().string().starts_with(kExportTempPrefix)) continue;
        struct stat st {};
        // lstat does not follow links, so a symbolic link with the prefix is seen as a link and
        // skipped, as are folders and files of other users.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != me) continue;
        const auto modified =
            platform::SystemTime(std::chrono::duration_cast<platform::SystemTime::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec) +
                std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        // A file exactly `min_age` old is removed. A modification time in the future gives a
        // negative age, so that file stays.
        if (now - modified < min_age) continue;
        // ENOENT means that the file went away in the meantime, which is the wanted outcome. After
        // another failure the loop goes on, and the first text is kept.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT && !first_failure)
            first_failure = path.string() + ": " + platform::IoError::from_errno(errno).text();
    }
    return first_failure;
}

OutputChoice output_choice(std::string_view format_setting) {
    // The extension follows from the parsed format and not from the setting's word, so the two
    // agree: "jpeg" gives "jpg", and "JPEG", which is not recognised, gives PNG with "png".
    const OutputFormat format = image::image_format_from_word(format_setting);
    return {format, image::image_format_extension(format)};
}

std::expected<EncodedCapture, std::string> load_capture_image_checked(
    image::ImagePayload payload, OutputFormat format, std::uint8_t quality,
    const image::PngOptions& png_options) {
    // PNG to PNG needs no new encoding: the bytes are checked against the limits and moved
    // through, and `png_options` has no effect on them. Raw pixels fall through to the encoder
    // even when the format is PNG.
    if (format == OutputFormat::png) {
        if (auto* png = std::get_if<image::PngBytes>(&payload)) {
            auto size = image::check_image_within_limits(png->bytes);
            if (!size) return std::unexpected(size.error());
            return EncodedCapture{std::move(png->bytes), size->width, size->height};
        }
    }
    auto decoded = decode_payload(std::move(payload));
    if (!decoded) return std::unexpected(decoded.error());
    auto encoded = encode_capture(*decoded, format, quality, png_options);
    if (!encoded) return std::unexpected(encoded.error());
    return EncodedCapture{std::move(*encoded), decoded->width, decoded->height};
}

std::expected<std::optional<SavedCapture>, std::string> save_capture_file(
    CaptureHost& host, CaptureSaveRequest request) {
    const settings::Settings settings = host.settings();
    const OutputChoice choice = output_choice(settings.format);
    // Read once and used for the stem, the proposed name and the final name, so that a dialog left
    // open does not shift the time in the name.
    const platform::LocalTime local_time = host.clock().local_now();
    auto encoded = load_capture_image_checked(std::move(request.image), choice.format,
                                              settings.jpeg_quality, request.png);
    if (!encoded) return std::unexpected(encoded.error());
    auto data_folder = host.data_folder();
    if (!data_folder) return std::unexpected(data_folder.error());

    const std::string stem = file_names::timestamp_file_stem(local_time, false);
    const file_names::FileNameRequest naming{
        settings.image_name_template, stem,           std::string(choice.extension),
        request.capture_type,         encoded->width, encoded->height};
    // A target in the request wins over the setting, which is looked at only when the request has
    // none.
    SaveTarget destination = request.target.value_or(SaveTarget::folder);
    if (!request.target) {
        switch (settings.image_destination) {
            case settings::ImageDestination::folder:
                destination = SaveTarget::folder;
                break;
            case settings::ImageDestination::ask:
                destination = SaveTarget::ask;
                break;
            // The clipboard setting also leads to the dialog, since below everything but `folder`
            // does.
            case settings::ImageDestination::clipboard:
                destination = SaveTarget::clipboard;
                break;
        }
    }

    std::optional<fs::path> chosen;
    std::string proposed_name;
    if (destination != SaveTarget::folder) {
        auto proposed = file_names::render_name_template(*data_folder, local_time, naming);
        if (!proposed) return std::unexpected(proposed.error());
        // A failure here is not fatal: the dialog then opens without a start folder, because the
        // user picks the place anyway.
        auto start = host.output_folder();
        std::string parent =
            request.parent_window.empty() ? std::string(kCaptureWindow) : request.parent_window;
        if (request.parent_when_shown) {
            // A hidden or missing owner is cleared so that the dialog opens on its own. Without
            // `parent_when_shown` a missing owner ends the save, while a hidden one is accepted.
            if (!host.window_exists(parent) || !host.window_visible(parent).value_or(false))
                parent.clear();
        } else if (!host.window_exists(parent)) {
            return std::unexpected(i18n::interface_text(kCaptureWindowNotReady));
        }
        // The writer never replaces a file, so the dialog asks nothing about it.
        CaptureHost::SaveDialog dialog{host.native_text(kTextSaveScreenshot),
                                       host.native_text(kTextImageFilter),
                                       std::string(choice.extension),
                                       *proposed,
                                       start.value_or(fs::path()),
                                       parent,
                                       false};
        // Kept to tell later whether the user changed the name in the dialog.
        proposed_name = *proposed;
        auto answer = host.save_dialog(dialog);
        if (!answer) return std::unexpected(answer.error());
        if (!*answer) {
            // The focus returns to the owner after a cancel, but only while that window shows.
            if (host.window_visible(parent).value_or(false)) host.focus_window(parent);
            return std::optional<SavedCapture>();
        }
        chosen = std::move(**answer);
    }

    fs::path folder;
    std::optional<std::string> user_name;
    if (chosen) {
        // "bare.png" has no folder and "a/b.png" is not absolute; both are refused, since they
        // would depend on the working directory.
        if (!chosen->has_parent_path() || !chosen->is_absolute())
            return std::unexpected(std::string(kNeedsParentFolder));
        // A path that ends in a slash, such as "/tmp/", has a folder but no name.
        if (!chosen->has_filename()) return std::unexpected(std::string(kChooseValidName));
        folder = chosen->parent_path();
        user_name = chosen->filename().string();
        // With "shot.png" proposed, both "shot.png" and "shot" count as unchanged. Dropping the
        // user name lets the template name the file at save time.
        if (request.template_for_proposed_name &&
            (*user_name == proposed_name ||
             *user_name + "." + std::string(choice.extension) == proposed_name))
            user_name.reset();
    } else {
        // Here the folder is the target itself, so failing to get it ends the save.
        auto output = host.output_folder();
        if (!output) return std::unexpected(output.error());
        folder = *output;
    }
    // Done before the staging, which creates its file directly in this folder. The error uses the
    // same wording as a failed write.
    if (auto made = platform::create_folders(folder); !made)
        return std::unexpected(
            i18n::cannot_save_in(i18n::interface_language(), folder.string(), made.error().text()));
    auto placed = write_capture_file(*data_folder, folder, encoded->bytes, local_time, naming,
                                     std::move(user_name));
    if (!placed) return std::unexpected(placed.error());
    return SavedCapture{*placed, encoded->width, encoded->height};
}

}  // namespace quillex::capture
