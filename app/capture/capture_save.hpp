// Turning a capture image into a file in the user's output folder: the
// output format of the settings, the save dialog when the destination asks
// for one, and a name from the user's template that never replaces a file.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/capture/capture_session.hpp"
#include "app/capture/export_results.hpp"
#include "shared/file_names/output_file.hpp"
#include "shared/image/image_format.hpp"
#include "shared/image/limits.hpp"

namespace quillex::capture {

inline constexpr std::string_view kNeedsParentFolder = "The output needs a parent directory.";
inline constexpr std::string_view kChooseValidName = "Choose a valid file name.";
inline constexpr i18n::TextId kTextSaveScreenshot = 53;
inline constexpr i18n::TextId kTextImageFilter = 54;

// The one image format type; the name stays for the saves that use it.
using OutputFormat = image::ImageFormat;

struct OutputChoice {
    OutputFormat format = OutputFormat::png;
    std::string_view extension = "png";
};
// "jpeg" and "webp" exactly; everything else saves PNG.
OutputChoice output_choice(std::string_view format_setting);

// The prefix of the hidden files a save writes before it names them.
inline constexpr std::string_view kExportTempPrefix = ".quillex-export-";

// The pixels in the output format: JPEG at `quality` (0 counts as 1), PNG
// with `png`, lossless WebP.
std::expected<std::vector<std::uint8_t>, std::string> encode_capture(
    const image::Image& pixels, OutputFormat format, std::uint8_t quality,
    const image::PngOptions& png = image::default_png_options);

// Writes encoded capture bytes into `folder` under the user's name or else
// the template's, through a hidden flushed file moved into place without
// replacing anything. Nothing stays behind on failure.
std::expected<std::filesystem::path, std::string> write_capture_file(
    const std::filesystem::path& data_folder, const std::filesystem::path& folder,
    std::span<const std::uint8_t> bytes, const platform::LocalTime& local_time,
    const file_names::FileNameRequest& naming, std::optional<std::string> user_name);

// Removes the hidden export files in `folder` that a killed save left: only
// regular files named with kExportTempPrefix, of this user, untouched for
// `min_age` (so that a save running in another process keeps its file).
// The first failure's text, if any.
std::optional<std::string> remove_stale_exports(
    const std::filesystem::path& folder, platform::SystemTime now,
    std::chrono::seconds min_age = std::chrono::minutes(10));

struct EncodedCapture {
    std::vector<std::uint8_t> bytes;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The image in the output format, within the image limits. PNG bytes that
// are saved as PNG keep their bytes.
std::expected<EncodedCapture, std::string> load_capture_image_checked(
    image::ImagePayload payload, OutputFormat format, std::uint8_t quality,
    const image::PngOptions& png = image::default_png_options);

struct CaptureSaveRequest {
    image::ImagePayload image;
    std::string capture_type;          // "region" or "fullscreen"
    std::optional<SaveTarget> target;  // overrides the destination setting
    std::string parent_window;         // owner of a dialog; empty: the capture window
    // The dialog belongs to `parent_window` only while that window shows,
    // and opens on its own otherwise.
    bool parent_when_shown = false;
    // A chosen name equal to the proposed one (with or without its
    // extension) is named from the template again at save time.
    bool template_for_proposed_name = false;
    // How pixels are written when the format is PNG.
    image::PngOptions png = image::default_png_options;
};

struct SavedCapture {
    std::filesystem::path path;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The written file, nothing when the user cancelled the dialog, or the
// message. Nothing is left behind on failure.
std::expected<std::optional<SavedCapture>, std::string> save_capture_file(
    CaptureHost& host, CaptureSaveRequest request);

}  // namespace quillex::capture
