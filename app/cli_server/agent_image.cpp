/*
 * Prepares a captured RGBA image for an agent and describes where it came from.
 * stage_agent_handoff runs one straight path: choose the edge limit, resample if needed, encode,
 * write the file, then build the JSON answer; the first step that fails hands back its message and
 * ends the path, apart from an oversized PNG of an opaque image, which is encoded again as JPEG.
 * The remaining public functions turn an AgentSource into JSON or into notification text. No state
 * is kept between calls.
 */
#include "app/cli_server/agent_image.hpp"

#include <algorithm>
#include <cmath>

#include "app/cli_server/request_folder.hpp"
#include "fmt/format.h"
#include "shared/i18n/i18n.hpp"
#include "shared/image_edit/image_io.hpp"
#include "shared/image_edit/resample.hpp"

namespace quillex::cli_server {

namespace {

// Reads four bytes per pixel with alpha last and stops at the first alpha below 255, so a single
// pixel of 254 is enough. An opaque image is read to its end.
bool has_transparency(const image::Image& image) {
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.row(y);
        for (std::uint32_t x = 0; x < image.width; ++x)
            if (row[x * 4 + 3] != 255) return true;
    }
    return false;
}

// Rounds to the nearest integer and lifts 0 to 1. A 3000 × 10 image held to 64 has a ratio of
// about 0.0213, so its height of 0.21 would round to 0 and leave no rows.
std::uint32_t at_least_one(double v) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(v)));
}

}  // namespace

std::uint32_t agent_edge_limit(std::optional<std::int64_t> max_edge) {
    if (!max_edge) return kAgentDefaultEdge;
    // Clamped while still 64 bits wide: -5 gives 64, whereas narrowing it first would make it huge
    // and give 2048.
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(*max_edge, 64, 2048));
}

std::expected<json::Value, std::string> stage_agent_handoff(const std::filesystem::path& folder,
                                                            const image::Image& image,
                                                            std::optional<std::int64_t> max_edge) {
    const std::uint32_t limit = agent_edge_limit(max_edge);
    const std::uint32_t longer = std::max(image.width, image.height);
    double scale = 1.0;
    std::optional<image::Image> scaled;
    // Images are only ever shrunk; one at or under the limit keeps its pixels and a scale of 1.0.
    if (longer > limit) {
        // The smaller ratio keeps both sides within the limit: 4000 × 3000 at 1568 has 0.392 and
        // 0.523, and 0.392 gives 1568 × 1176.
        const double ratio = std::min(double(limit) / image.width, double(limit) / image.height);
        auto resized = image_edit::resample(image, at_least_one(image.width * ratio),
                                            at_least_one(image.height * ratio),
                                            image_edit::ResampleFilter::triangle);
        if (!resized) return std::unexpected(std::move(resized.error()));
        scaled = std::move(*resized);
        // Taken from the longer side, without the rounding of the shorter one: 3000 × 10 staged as
        // 64 × 1 reports 64 / 3000, not 1 / 10.
        scale = double(limit) / longer;
    }
    // Refers to the local copy or to the caller's image, so `scaled` must outlive both `out` and
    // `view`.
    const image::Image& out = scaled ? *scaled : image;
    const image::ImageView view = image::view_of(out);
    // A transparent image stays PNG whatever its size; an opaque one stays
    // PNG only while its file fits the cap, and the encoding stops there.
    const bool transparent = has_transparency(out);
    image::PngOptions options;
    if (!transparent) options.byte_limit = kAgentPngCap;
    auto png = image::encode_png(view, options);
    std::vector<std::uint8_t> bytes;
    std::string format = "png";
    if (png) {
        bytes = std::move(*png);
    } else if (transparent || png.error().kind != image::ErrorKind::TooLarge) {
        // Only TooLarge on an opaque image goes on to JPEG. A transparent one has to stop here,
        // because JPEG has no alpha channel.
        return std::unexpected(std::move(png.error().message));
    } else {
        // The app's one JPEG form for saved images: full colour resolution,
        // so coloured text stays legible to the agent.
        auto jpeg = image_edit::cli_encode_image_bytes(out, image::ImageFormat::jpeg, 85);
        if (!jpeg) return std::unexpected(std::move(jpeg.error()));
        bytes = std::move(*jpeg);
        format = "jpeg";
    }
    const std::string_view written(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (auto placed = write_new_request_file(folder, "screenshot", written); !placed)
        return std::unexpected(std::move(placed.error()));
    json::Object answer;
    // The size of the staged picture, not of the capture. Dividing by `scale` leads back to the
    // capture: x = 784 at 0.392 is 2000.
    answer.emplace("width", json::Value(out.width));
    answer.emplace("height", json::Value(out.height));
    answer.emplace("scale", json::Value(scale));
    answer.emplace("format", json::Value(format));
    return json::Value(std::move(answer));
}

json::Value agent_source_value(const AgentSource& source) {
    json::Object o;
    switch (source.kind) {
        case AgentSource::Kind::desktop:
            o.emplace("kind", json::Value("desktop"));
            break;
        case AgentSource::Kind::region: {
            o.emplace("kind", json::Value("region"));
            json::Object rect;
            rect.emplace("x", json::Value(source.x));
            rect.emplace("y", json::Value(source.y));
            rect.emplace("width", json::Value(source.width));
            rect.emplace("height", json::Value(source.height));
            o.emplace("rect", json::Value(std::move(rect)));
            break;
        }
        case AgentSource::Kind::monitor:
            o.emplace("kind", json::Value("monitor"));
            // A monitor without an id is sent as null, while a window without one is sent as 0;
            // the key is there in both cases.
            o.emplace("id", source.id ? json::Value(*source.id) : json::Value(nullptr));
            o.emplace("name", json::Value(source.name));
            break;
        case AgentSource::Kind::window:
            o.emplace("kind", json::Value("window"));
            o.emplace("id", json::Value(source.id.value_or(0)));
            o.emplace("title", json::Value(source.name));
            o.emplace("appName", json::Value(source.app_name));
            break;
    }
    return json::Value(std::move(o));
}

std::string agent_notification_body(const AgentSource& source, std::string_view language) {
    switch (source.kind) {
        case AgentSource::Kind::desktop:
            return "";
        case AgentSource::Kind::region:
            // In English a 30 × 40 region at 1, 2 reads "Capture region · 1, 2 · 30 × 40".
            return fmt::format("{} · {}, {} · {} × {}", i18n::native_text(language, 0), source.x,
                               source.y, source.width, source.height);
        case AgentSource::Kind::monitor:
            if (!source.name.empty()) return source.name;
            // A monitor with neither a name nor an id gives an empty body.
            return source.id ? fmt::format("#{}", *source.id) : "";
        case AgentSource::Kind::window:
            // The separator is used only when both parts exist, so a missing title or application
            // name leaves no stray dot.
            if (!source.name.empty() && !source.app_name.empty())
                return fmt::format("{} · {}", source.name, source.app_name);
            if (!source.name.empty()) return source.name;
            if (!source.app_name.empty()) return source.app_name;
            return fmt::format("{} #{}", i18n::native_text(language, 2), source.id.value_or(0));
    }
    // Every listed kind returns above; this covers a value outside the enum.
    return "";
}

}  // namespace quillex::cli_server
