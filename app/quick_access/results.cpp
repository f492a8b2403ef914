// Staging in-memory results as temporary files and loading card thumbnails.
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/media_preview/media_thumbnail.hpp"
#include "app/quick_access/overlay.hpp"
#include "quillex/platform/clock.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/system.hpp"
#include "shared/file_names/name_template.hpp"
#include "shared/image/image.hpp"
#include "shared/image/limits.hpp"

namespace quillex::quick_access {
namespace {

// Folds only A to Z of `text`, so `lower` has to be lower case already: ".PDF" equals ".pdf",
// while bytes outside ASCII must match as they are.
bool ascii_lower_equals(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

}  // namespace

// The PDF test comes before the image flag because a document's item can have `is_image` set, and
// its bytes are no image. Whatever cannot be read or decoded gives an empty result, never an
// error.
std::optional<image::Image> quick_access_load_thumbnail(
    const QuickAccessItem& item, const std::optional<std::filesystem::path>& document_thumbnail) {
    const std::filesystem::path& path = file_path(item.file);
    const std::string extension = path.extension().string();
    if (ascii_lower_equals(extension, ".pdf")) {
        // The page image saved with the document's history entry; without
        // one the card keeps its placeholder.
        if (!item.history_id || !document_thumbnail) return std::nullopt;
        auto kept = image::read_image_input_file(*document_thumbnail);
        if (!kept) return std::nullopt;
        return thumbnail_fill_box(*kept);
    }
    if (item.is_image) {
        // The same checks and limits as every image a user's file gives.
        auto read = image::read_image_input_file(path);
        if (!read) return std::nullopt;
        return thumbnail_fill_box(*read);
    }
    // Starts out as an error, so a file with any other extension reaches the empty return below
    // without being opened.
    std::expected<std::string, std::string> bytes = std::unexpected(std::string());
    if (ascii_lower_equals(extension, ".webm") || ascii_lower_equals(extension, ".mp4") ||
        ascii_lower_equals(extension, ".mov")) {
        // The same still of the video the gallery shows.
        bytes = media_preview::media_thumbnail(path);
    }
    if (!bytes) return std::nullopt;
    auto decoded = image::decode_checked(
        {reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
    if (!decoded) return std::nullopt;
    return thumbnail_fill_box(decoded->image);
}

// Each result gets a folder of its own, so two files with the same timestamp name cannot collide
// and removing one result leaves the others alone.
std::expected<QuickAccessItem, std::string> quick_access_stage(
    const std::filesystem::path& quick_access_folder, std::string_view bytes,
    std::string_view extension, std::optional<std::string> history_id) {
    const auto local = platform::to_local_time(std::chrono::system_clock::now());
    const std::string name =
        fmt::format("{}.{}", file_names::timestamp_file_stem(local, false), extension);
    // `extension` comes from the caller; with "a/b" the name would hold a slash and the file would
    // land outside the folder made for it.
    if (std::filesystem::path(name).filename().string() != name ||
        name.find('/') != std::string::npos)
        return std::unexpected(fmt::format("not a file name: {}", name));
    std::error_code ec;
    std::filesystem::create_directories(quick_access_folder, ec);
    if (ec) return std::unexpected(ec.message());
    // A link in place of the folder would send the result elsewhere.
    const auto status = std::filesystem::symlink_status(quick_access_folder, ec);
    if (ec || status.type() != std::filesystem::file_type::directory)
        return std::unexpected(fmt::format("{} is not a folder", quick_access_folder.string()));
    std::filesystem::path folder;
    // `mkdir` is itself the test for a free name, so nothing can take the name between a check and
    // the creation. A taken name is tried again with a new suffix, up to 16 times; any other error
    // ends the loop at once. An empty `folder` afterwards means every try met a taken name.
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto suffix = platform::random_alphanumeric(6);
        if (!suffix) return std::unexpected(suffix.error().text());
        folder = quick_access_folder / ("result-" + *suffix);
        if (::mkdir(folder.c_str(), 0700) == 0) break;
        if (errno != EEXIST) return std::unexpected(std::string(std::strerror(errno)));
        folder.clear();
    }
    if (folder.empty()) return std::unexpected(std::string("no free staging folder name"));
    // The owner exists before the write, so a failed write cleans up by the same path as a result
    // no longer needed.
    auto staged = std::make_shared<StagedResult>(folder, folder / name);
    if (auto written = platform::write_file_atomic(staged->file, bytes); !written)
        return std::unexpected(written.error().text());  // `staged` removes the folder
    return QuickAccessItem{StagedFile{std::move(staged)}, std::move(history_id), true};
}

}  // namespace quillex::quick_access
