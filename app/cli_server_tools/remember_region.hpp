// What the capture overlay reports of the areas the user selects, and the
// short wait that gives it the chance to report one before a reader
// concludes that none is stored.
#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/capture/capture_session.hpp"
#include "app/cli_server_tools/last_region.hpp"
#include "app/cli_server_tools/repeat_area.hpp"

namespace quillex::cli_server_tools {

inline constexpr std::chrono::seconds kLastRegionWait{3};

// Shared by the overlay's reports and the readers; one per app run.
class LastRegionState {
  public:
    // Serialises the reports and their writes of the file.
    std::mutex& file_lock() { return file_mutex_; }
    // Set by the first report without a capture id; never lowered.
    void raise_ready();
    // True once raised; waits at most `limit` for it.
    bool wait_ready(std::chrono::milliseconds limit);

  private:
    std::mutex file_mutex_;
    std::mutex ready_mutex_;
    std::condition_variable ready_changed_;
    bool ready_ = false;  // guarded by ready_mutex_
};

// Reads with `reader`; when it finds nothing, waits up to 3 seconds for the
// ready flag and reads once more.
template <class T>
std::optional<T> wait_for_last_region(LastRegionState& state,
                                      const std::function<std::optional<T>()>& reader) {
    if (auto found = reader()) return found;
    state.wait_ready(kLastRegionWait);
    return reader();
}

// The open region session a report names: its overlay image and desktop
// sizes and its display layout, when it has one.
struct ReportedSession {
    std::uint32_t image_width = 0;
    std::uint32_t image_height = 0;
    std::uint32_t desktop_width = 0;
    std::uint32_t desktop_height = 0;
    std::optional<RegionLayout> layout;
};

// What a report may use of the open session: only a region capture named
// `wanted` that has a desktop geometry, the size its areas are stored in.
std::optional<ReportedSession> reported_region_session(const capture::CaptureSession* session,
                                                       std::string_view wanted);

// The overlay's `remember_capture_region`. Reports from other windows are
// ignored. `open_session` answers for the open session with that id when it
// is a region capture with a desktop size, and nothing otherwise.
std::expected<void, std::string> remember_capture_region(
    LastRegionState& state, const std::filesystem::path& data_folder, std::string_view window_label,
    const std::optional<std::string>& capture_id, const std::optional<Rect>& region,
    const std::function<std::optional<ReportedSession>(std::string_view id)>& open_session);

// The remembered-area decision for an overlay being prepared, reading the
// stored record only when the decision needs it; the notice in `language`.
capture::RememberedArea remembered_area_for(LastRegionState& state,
                                            const std::filesystem::path& data_folder,
                                            const capture::RememberedAreaQuery& query,
                                            bool remember_region, std::string_view language);

}  // namespace quillex::cli_server_tools
