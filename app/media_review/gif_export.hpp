// One GIF export at a time in an app, from the front end or the command
// line: the app's slot that holds it, its cancellation by token, the shutdown wait,
// and the blocking job that renders into a staging folder and places the
// finished GIF without replacing anything it was not told to.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/media_review/export_staging.hpp"
#include "app/media_review/gif.hpp"

namespace quillex::media_review {

inline constexpr std::uint64_t kMaxGifBytes = 50'331'648;

struct GifSlotState;

struct ActiveGifExport {
    enum State : std::uint8_t { running = 0, cancelled = 1, committed = 2 };
    std::string token;
    std::atomic<std::uint8_t> state{running};
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::weak_ptr<GifSlotState> slot;  // the slot it runs in, emptied at its end
};

// The slot of the one GIF export an app runs at a time; the app owns one.
// Any thread. An export still running holds no slot alive.
class GifExportSlot {
  public:
    GifExportSlot();
    GifExportSlot(const GifExportSlot&) = delete;
    GifExportSlot& operator=(const GifExportSlot&) = delete;

    // A new running export in the slot, or "gif_failed" when one runs already.
    std::expected<std::shared_ptr<ActiveGifExport>, std::string> take(std::string token);
    // True only when a running export with exactly this token was flagged.
    bool cancel(std::string_view token);
    // The shutdown hook: cancels a running export and waits up to `limit`
    // for a started one to end.
    void cancel_and_wait(std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

  private:
    std::shared_ptr<GifSlotState> state_;
};

// Empties the export's slot, whatever it holds, and marks the export finished.
void unregister_gif_export(const std::shared_ptr<ActiveGifExport>& active);

// Size checks and a flush of a written GIF: nothing, or "gif_failed" (none
// or empty) or "gif_limit" (over 48 MiB).
std::optional<std::string_view> check_written_gif(const std::filesystem::path& file);

// The render both roads share: FFmpeg must be there (else "gif_ffmpeg"),
// it writes `temp` and stops once the export is cancelled or `limit` has
// passed, the written GIF is checked, and the export is committed unless it
// was cancelled meanwhile (false then). `progress` (may be empty) hears 1 to
// 95 while FFmpeg works. A failed write carries the system's reason.
std::expected<bool, text::ReasonedError> render_committed_gif(
    const std::filesystem::path& ffmpeg, const std::filesystem::path& source,
    const std::filesystem::path& temp, const GifPlan& plan, ActiveGifExport& active,
    std::chrono::milliseconds limit, const std::function<void(std::int32_t)>& progress);

struct GifExportJob {
    std::filesystem::path ffmpeg;  // empty: no FFmpeg was found ("gif_ffmpeg")
    std::filesystem::path source;
    GifPlan plan;
    std::optional<ExportTarget> target;
    ExportNaming naming;  // extension "gif"; width and height become the GIF's own
    platform::LocalTime start;
    platform::SystemTime now;
    std::expected<std::filesystem::path, std::string> data_folder;
    std::expected<std::filesystem::path, std::string> output_directory;
    // 0 at the start, 1 to 95 while FFmpeg works, -1 once the GIF is committed.
    std::function<void(std::int32_t)> progress;
    std::chrono::milliseconds limit = std::chrono::seconds(120);
};

// The final path, nothing when cancelled, or a GIF error code. Nothing is
// left of a failed or cancelled export; the slot is emptied on every path.
std::expected<std::optional<std::filesystem::path>, std::string> run_gif_export(
    const GifExportJob& job, const std::shared_ptr<ActiveGifExport>& active);

}  // namespace quillex::media_review
