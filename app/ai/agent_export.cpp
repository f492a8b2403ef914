/*
 * Copies one stored inbox item into a request folder for an agent. The item's two files are first
 * read whole into memory; the export then parses the annotation record and either passes the PNG
 * bytes through unchanged or decodes them and lets the shared staging step scale and write them.
 * The JSON result describes the screenshot that was written. annotation.json is written last, so a
 * refused image leaves no annotation behind.
 */
#include "app/ai/agent_export.hpp"

#include <algorithm>
#include <cmath>

#include "app/ai/agent_inbox.hpp"
#include "app/cli_server/request_folder.hpp"
#include "shared/image/limits.hpp"

namespace quillex::ai {
namespace {

namespace fs = std::filesystem;

json::Value answer(std::uint32_t width, std::uint32_t height, double scale, const char* format) {
    json::Object o;
    o.emplace("width", std::uint64_t{width});
    o.emplace("height", std::uint64_t{height});
    o.emplace("scale", scale);
    o.emplace("format", std::string(format));
    return json::Value(std::move(o));
}

// The span borrows the text's bytes, so the string must outlive it.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::expected<InboxFiles, std::string> read_agent_inbox_files(const fs::path& item, uid_t owner) {
    std::error_code ec;
    // symlink_status does not follow links, so a link to a folder is refused as well.
    const auto status = fs::symlink_status(item, ec);
    if (ec) return std::unexpected(ec.message());
    if (status.type() != fs::file_type::directory)
        return std::unexpected(std::string("CLI request path is not a directory."));
    auto annotation =
        cli_server::read_cli_data_file(item / "annotation.json", kMaxAnnotationBytes, owner);
    if (!annotation) return std::unexpected(annotation.error());
    auto png = cli_server::read_cli_data_file(item / "image.png", 280'000'000, owner);
    if (!png) return std::unexpected(png.error());
    return InboxFiles{std::move(*annotation), std::move(*png)};
}

std::expected<json::Value, std::string> export_agent_inbox_item(
    const InboxFiles& files, const fs::path& folder, std::optional<std::int64_t> max_edge) {
    auto record = read_handoff_annotation(files.annotation);
    if (!record) return std::unexpected(record.error());
    const std::uint32_t w = record->summary.width, h = record->summary.height;
    if (auto error = image::image_size_limit_error(w, h)) return std::unexpected(*error);
    const std::uint32_t limit = agent_edge_limit(max_edge);
    json::Value result;
    // Either an edge over the limit or too many bytes forces a decode. With a limit of 1000, a
    // 1200x800 item is decoded however small its file is.
    if (std::max(w, h) > limit || files.image.size() > kMaxPassThroughPng) {
        auto decoded = image::decode_png_within_limits(bytes_of(files.image));
        if (!decoded) return std::unexpected(decoded.error());
        if (decoded->width > w || decoded->height > h)
            return std::unexpected(std::string("The stored PNG is larger than its record says."));
        auto staged = stage_agent_handoff(folder, *decoded, max_edge);
        if (!staged) return std::unexpected(staged.error());
        result = std::move(*staged);
    } else {
        auto size = image::check_image_within_limits(bytes_of(files.image));
        if (!size) return std::unexpected(size.error());
        // The answer below reports the record's numbers, so they have to be the picture's own.
        if (size->width != w || size->height != h)
            return std::unexpected(
                std::string("Stored handoff PNG dimensions do not match metadata."));
        if (auto written = cli_server::write_new_request_file(folder, "screenshot", files.image);
            !written)
            return std::unexpected(written.error());
        result = answer(w, h, 1.0, "png");
    }
    // The text goes out as it was read, not rebuilt from the parsed record, so keys the reader
    // ignores survive.
    if (auto written =
            cli_server::write_new_request_file(folder, "annotation.json", files.annotation);
        !written)
        return std::unexpected(written.error());
    return result;
}

}  // namespace quillex::ai
