/*
 * Stores the area reported by the capture window and works out which remembered or repeated area a
 * new capture starts with. A report carries the region in image pixels; the open session supplies
 * the sizes that map it to desktop pixels before it is written. LastRegionState ties the two sides
 * together: its file lock covers a report's reading and writing, and its ready flag lets a query
 * wait for a report that comes without a capture id.
 */
#include "app/cli_server_tools/remember_region.hpp"

#include "app/cli_server/cli_selection.hpp"

namespace quillex::cli_server_tools {

namespace fs = std::filesystem;

void LastRegionState::raise_ready() {
    {
        // The flag changes under the mutex, so a waiter cannot test it, miss the notification and
        // then sleep through it.
        std::lock_guard lock(ready_mutex_);
        ready_ = true;
    }
    ready_changed_.notify_all();
}

bool LastRegionState::wait_ready(std::chrono::milliseconds limit) {
    std::unique_lock lock(ready_mutex_);
    // Returns at once if the flag is already up, and false if the limit passes with it still down.
    return ready_changed_.wait_for(lock, limit, [this] { return ready_; });
}

namespace {

std::expected<Rect, std::string> scale(const Rect& r, std::uint32_t sw, std::uint32_t sh,
                                       std::uint32_t tw, std::uint32_t th) {
    // The source size comes first, then the target size; a region that cannot be mapped comes back
    // as the error text.
    auto mapped = cli_server::scale_region_to_image({r.x, r.y, r.width, r.height}, sw, sh, tw, th);
    if (!mapped) return std::unexpected(std::move(mapped.error()));
    return Rect{mapped->x, mapped->y, mapped->width, mapped->height};
}

}  // namespace

std::optional<ReportedSession> reported_region_session(const capture::CaptureSession* session,
                                                       std::string_view wanted) {
    if (session == nullptr || session->id != wanted ||
        session->action != capture::CaptureAction::region || !session->desktop_geometry)
        return std::nullopt;
    ReportedSession found{session->width, session->height, session->desktop_geometry->width,
                          session->desktop_geometry->height, std::nullopt};
    if (session->layout) found.layout = region_layout(*session->layout, session->point_scales);
    return found;
}

std::expected<void, std::string> remember_capture_region(
    LastRegionState& state, const fs::path& data_folder, std::string_view window_label,
    const std::optional<std::string>& capture_id, const std::optional<Rect>& region,
    const std::function<std::optional<ReportedSession>(std::string_view id)>& open_session) {
    if (window_label != "capture") return {};
    // Held to the end, so the check for a stored area and the write that depends on it are one
    // step.
    std::lock_guard file_lock(state.file_lock());
    if (!capture_id) {
        std::expected<void, std::string> outcome;
        // A report without a capture id never replaces a stored area.
        if (region && !read_last_region(data_folder)) {
            constexpr std::uint32_t kLimit = 32768;
            // Source and target are the same size, so this only tests the region against the
            // limit; the region itself is stored.
            if (auto fits = scale(*region, kLimit, kLimit, kLimit, kLimit); !fits)
                outcome = std::unexpected(std::move(fits.error()));
            else
                outcome = write_last_region_area(data_folder, *region);
        }
        // Raised even when nothing was written or the write failed, so that waiters do not sit out
        // their whole limit.
        state.raise_ready();
        return outcome;
    }
    if (!region) return {};
    const std::optional<ReportedSession> session = open_session(*capture_id);
    // A session that is no longer open is not an error: the report is dropped and the stored area
    // stays.
    if (!session) return {};
    auto area = scale(*region, session->image_width, session->image_height, session->desktop_width,
                      session->desktop_height);
    if (!area) return std::unexpected(std::move(area.error()));
    LastRegion record{*area, std::nullopt};
    if (session->layout)
        record.source =
            RegionSource{*session->layout, session->image_width, session->image_height, *region};
    return write_last_region(data_folder, record);
}

capture::RememberedArea remembered_area_for(LastRegionState& state, const fs::path& data_folder,
                                            const capture::RememberedAreaQuery& query,
                                            bool remember_region, std::string_view language) {
    RepeatAreaInputs inputs{query.action,        remember_region,      std::nullopt,
                            query.desktop.width, query.desktop.height, query.image.width,
                            query.image.height};
    if (query.layout) inputs.layout = region_layout(*query.layout, query.scales);
    std::optional<LastRegion> stored;
    // The wait and the read happen only if the decision needs the record; otherwise stored stays
    // empty.
    if (repeat_area_reads_record(inputs))
        stored = wait_for_last_region<LastRegion>(
            state, [&] { return read_last_region_record(data_folder); });
    const RepeatAreaChoice choice = decide_repeat_area(inputs, stored);
    capture::RememberedArea area{choice.remembered_selection, choice.repeat_selection, {}};
    if (choice.repeat_notice)
        area.repeat_notice = std::string(i18n::native_text(language, *choice.repeat_notice));
    return area;
}

}  // namespace quillex::cli_server_tools
