/*
 * Prepares images for an agent's request folder, from an image in memory or from an item stored in
 * the inbox. Staging shrinks the image to the edge limit, encodes it and answers with the size,
 * scale and format written. Exporting takes the two files that read_agent_inbox_files loads, and
 * either copies a small PNG unchanged or decodes it and goes through staging. A failure comes back
 * as a message from the step where it occurs, and files written by earlier steps stay in the
 * folder.
 */
#include "app/shell/agent_export.hpp"

#include <algorithm>
#include <cmath>

#include "app/cli_server/request_folder.hpp"
#include "app/shell/agent_inbox.hpp"
#include "shared/image/limits.hpp"
#include "shared/image_edit/resample.hpp"

namespace quillex::shell {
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

// Stops at the first pixel whose fourth byte is not 255. Going through row() and `width` keeps
// padding at the end of a row out of the test.
bool has_transparency(const image::Image& image) {
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.row(y);
        for (std::uint32_t x = 0; x < image.width; ++x)
            if (row[x * 4 + 3] != 255) return true;
    }
    return false;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::uint32_t agent_edge_limit(std::optional<std::int64_t> max_edge) {
    if (!max_edge) return kDefaultAgentEdge;
    // Clamped as a 64-bit value before narrowing, so -5 becomes 64 and 9999 becomes 2048 instead
    // of wrapping.
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(*max_edge, 64, 2048));
}

std::expected<json::Value, std::string> stage_agent_handoff(const fs::path& folder,
                                                            const image::Image& source,
                                                            std::optional<std::int64_t> max_edge) {
    const std::uint32_t limit = agent_edge_limit(max_edge);
    const std::uint32_t longer = std::max(source.width, source.height);
    double scale = 1.0;
    std::optional<image::Image> resized;
    if (longer > limit) {
        // 4000 × 3000 with limit 1568 gives min(0.392, 0.523) = 0.392, hence 1568 × 1176. A thin
        // side may round to 0, as 10 × 64 / 3000 = 0.21 does, so each side is held at 1 or more.
        const double ratio = std::min(double(limit) / source.width, double(limit) / source.height);
        const auto w = std::max<std::uint32_t>(1, std::uint32_t(std::lround(source.width * ratio)));
        const auto h =
            std::max<std::uint32_t>(1, std::uint32_t(std::lround(source.height * ratio)));
        auto made = image_edit::resample(source, w, h, image_edit::ResampleFilter::triangle);
        if (!made) return std::unexpected(made.error());
        resized = std::move(*made);
        // Taken from the limit rather than from the rounded sides, which would carry their
        // rounding into the answer.
        scale = double(limit) / longer;
    }
    const image::Image& out = resized ? *resized : source;
    auto png = image::encode_png(image::view_of(out));
    if (!png) return std::unexpected(png.error().message);
    std::vector<std::uint8_t> bytes = std::move(*png);
    const char* format = "png";
    // A large opaque picture travels better as JPEG; transparency stays PNG.
    if (bytes.size() > kMaxPassThroughPng && !has_transparency(out)) {
        image::JpegOptions options;
        options.quality = 85;
        auto jpeg = image::encode_jpeg(image::view_of(out), options);
        if (!jpeg) return std::unexpected(jpeg.error().message);
        bytes = std::move(*jpeg);
        format = "jpeg";
    }
    if (auto written = cli_server::write_new_request_file(
            folder, "screenshot",
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        !written)
        return std::unexpected(written.error());
    return answer(out.width, out.height, scale, format);
}

std::expected<InboxFiles, std::string> read_agent_inbox_files(const fs::path& item, uid_t owner) {
    std::error_code ec;
    // symlink_status does not follow links, so a link to a directory is refused here as well.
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
    // The recorded size is checked before the PNG is decoded.
    if (auto error = image::image_size_limit_error(w, h)) return std::unexpected(*error);
    const std::uint32_t limit = agent_edge_limit(max_edge);
    json::Value result;
    if (std::max(w, h) > limit || files.image.size() > kMaxPassThroughPng) {
        auto decoded = image::decode_png_within_limits(bytes_of(files.image));
        if (!decoded) return std::unexpected(decoded.error());
        // A PNG smaller than recorded passes on this branch, since staging answers with the
        // decoded size. The copying branch below answers with the recorded size and so needs an
        // exact match.
        if (decoded->width > w || decoded->height > h)
            return std::unexpected(std::string("The stored PNG is larger than its record says."));
        auto staged = stage_agent_handoff(folder, *decoded, max_edge);
        if (!staged) return std::unexpected(staged.error());
        result = std::move(*staged);
    } else {
        auto size = image::check_image_within_limits(bytes_of(files.image));
        if (!size) return std::unexpected(size.error());
        if (size->width != w || size->height != h)
            return std::unexpected(
                std::string("Stored handoff PNG dimensions do not match metadata."));
        if (auto written = cli_server::write_new_request_file(folder, "screenshot", files.image);
            !written)
            return std::unexpected(written.error());
        result = answer(w, h, 1.0, "png");
    }
    // Written after `screenshot`, so when annotation.json already exists the call fails with the
    // image already in place.
    if (auto written =
            cli_server::write_new_request_file(folder, "annotation.json", files.annotation);
        !written)
        return std::unexpected(written.error());
    return result;
}

}  // namespace quillex::shell
