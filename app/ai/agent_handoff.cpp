/*
 * Turns hand-off records into compact JSON and decides which source a crop is said to show. Both
 * record writers open an object and let one helper write the shared keys, so the summary stays a
 * prefix of the annotation record. Sources are written as objects tagged by "kind", the form the
 * inbox reader takes back.
 */
#include "app/ai/agent_handoff.hpp"

#include <cmath>

#include "app/settings/history_time.hpp"

namespace quillex::ai {
namespace {

// Hand-off times mark UTC with "Z".
std::string time_text(UtcTime time) {
    return settings::format_rfc3339_utc(time, settings::UtcMark::z);
}

void write_rect(json::Writer& w, const PixelRect& r) {
    w.begin_object()
        .field("x", r.x)
        .field("y", r.y)
        .field("width", r.width)
        .field("height", r.height)
        .end_object();
}

// Writes into an object the caller has opened and will close. The order matters beyond looks: the
// inbox reader's array form names its seven members by this same order.
void write_summary_keys(json::Writer& w, const Summary& r) {
    w.field("id", r.id).field("sentAt", time_text(r.sent_at));
    w.key("capturedAt");
    // An unknown time keeps its key with null, so the set of keys does not vary.
    if (r.captured_at)
        w.value(time_text(*r.captured_at));
    else
        w.value(nullptr);
    w.key("source");
    write_capture_source(w, r.source);
    w.key("crop");
    write_rect(w, r.crop);
    w.field("width", r.width).field("height", r.height);
}

}  // namespace

CaptureSource handoff_source_for_crop(const std::optional<CaptureSource>& own,
                                      std::span<const SourceCandidate> candidates,
                                      const PixelRect& crop) {
    if (own) return *own;
    // Edges may touch. The sums are made in 64 bits because 32 would wrap: x 4294967290 plus width
    // 10 would give 4, and a crop far outside would seem to fit.
    const auto holds = [&crop](const PixelRect& a) {
        return crop.x >= a.x && crop.y >= a.y &&
               std::uint64_t(crop.x) + crop.width <= std::uint64_t(a.x) + a.width &&
               std::uint64_t(crop.y) + crop.height <= std::uint64_t(a.y) + a.height;
    };
    // The first candidate that shows the crop decides, whichever way it does.
    for (const SourceCandidate& c : candidates)
        if (c.area == crop || (std::holds_alternative<MonitorSource>(c.source) && holds(c.area)))
            return c.source;
    // Nothing matched, so the crop describes itself by its own rectangle.
    return RegionSource{crop};
}

void write_capture_source(json::Writer& w, const CaptureSource& source) {
    w.begin_object();
    std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            // The last branch takes whatever the earlier ones do not name, now ImageSource. A type
            // added to the variant needs its own branch, or it is written as "image".
            if constexpr (std::is_same_v<S, DesktopSource>) {
                w.field("kind", "desktop");
            } else if constexpr (std::is_same_v<S, RegionSource>) {
                w.field("kind", "region").key("rect");
                write_rect(w, s.rect);
            } else if constexpr (std::is_same_v<S, MonitorSource>) {
                w.field("kind", "monitor").key("id");
                if (s.id)
                    w.value(*s.id);
                else
                    w.value(nullptr);
                w.field("name", s.name);
            } else if constexpr (std::is_same_v<S, WindowSource>) {
                w.field("kind", "window")
                    .field("id", s.id)
                    .field("title", s.title)
                    .field("appName", s.app_name);
            } else {
                w.field("kind", "image");
            }
        },
        source);
    w.end_object();
}

std::expected<std::string, std::string> write_handoff_annotation(const HandoffAnnotation& record) {
    json::Writer w;
    w.begin_object();
    write_summary_keys(w, record.summary);
    // Four numbers in a fixed order, which the reader insists on.
    w.key("imagePlacement").begin_array();
    // The writer turns a non-finite number into null.
    for (double v : record.image_placement) w.value(v);
    w.end_array();
    w.key("annotations").begin_array();
    for (const json::Value& a : record.annotations) w.value(a);
    w.end_array();
    w.end_object();
    return w.take();
}

std::expected<std::string, std::string> write_handoff_summary(const Summary& record) {
    json::Writer w;
    w.begin_object();
    write_summary_keys(w, record);
    w.end_object();
    return w.take();
}

}  // namespace quillex::ai
