/*
 * Renders a GIF into a temporary file in a staging folder, checks and flushes it, then places it
 * under its final name. run_gif_export drives the job on the calling thread, while GifExportSlot
 * lets other threads cancel it. They meet in ActiveGifExport, whose atomic state leaves running
 * once, to cancelled or to committed, so a cancel and a commit cannot both win. An export comes
 * from take, and its slot stays busy until unregister_gif_export runs.
 */
#include "app/media_review/gif_export.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <system_error>
#include <thread>

namespace quillex::media_review {
namespace {

namespace fs = std::filesystem;
using Result = std::expected<std::optional<fs::path>, std::string>;

Result gif_error(std::string_view code) { return std::unexpected(std::string(code)); }

struct GifSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The logical screen size of a GIF header, or nothing.
std::optional<GifSize> gif_screen_size(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    unsigned char header[10];
    const ssize_t n = ::read(fd, header, sizeof header);
    ::close(fd);
    if (n != static_cast<ssize_t>(sizeof header)) return std::nullopt;
    // Bytes 6 to 9 hold width and height, low byte first: 0x40 0x01 gives 64 + 256 = 320.
    return GifSize{std::uint32_t(header[6]) | (std::uint32_t(header[7]) << 8),
                   std::uint32_t(header[8]) | (std::uint32_t(header[9]) << 8)};
}

// `stage` and `temp` belong to the caller and are filled as soon as they exist, so an early return
// here leaves run_gif_export enough to clean up.
Result export_steps(const GifExportJob& job, const std::shared_ptr<ActiveGifExport>& active,
                    std::optional<StageDirectory>& stage, fs::path& temp) {
    auto send = [&](std::int32_t value) {
        if (job.progress) job.progress(value);
    };
    send(0);
    if (!platform::is_regular_file_no_link(job.source)) return gif_error(kGifFailed);
    auto made = create_stage_directory(export_directory(job.target, job.output_directory), job.now);
    if (!made) return gif_error(kGifFailed);
    stage.emplace(std::move(*made));
    active->started = true;
    auto file = platform::create_temp_file(stage->path(), kStagedFilePrefix, ".gif");
    if (!file) return gif_error(kGifFailed);
    ::close(file->fd);
    temp = file->path;

    auto committed =
        render_committed_gif(job.ffmpeg, job.source, temp, job.plan, *active, job.limit, send);
    // The window matches the code alone.
    if (!committed) return std::unexpected(std::move(committed.error().error));
    // The cancel came after FFmpeg had finished but before the commit; an empty path means
    // cancelled, not failed.
    if (!*committed) return std::optional<fs::path>();
    send(-1);
    auto size = gif_screen_size(temp);
    if (!size) return gif_error(kGifFailed);
    // The plan's size is just the box to fit in, so the name takes the size read from the finished
    // file.
    ExportNaming naming = job.naming;
    naming.width = size->width;
    naming.height = size->height;
    auto placed = review_export_target(job.data_folder, job.output_directory,
                                       job.target.value_or(ExportTarget{}), job.start, naming, true,
                                       temp, true);
    if (!placed) return gif_error(kGifFailed);
    return std::optional<fs::path>(*placed);
}

}  // namespace

std::expected<bool, text::ReasonedError> render_committed_gif(
    const fs::path& ffmpeg, const fs::path& source, const fs::path& temp, const GifPlan& plan,
    ActiveGifExport& active, std::chrono::milliseconds limit,
    const std::function<void(std::int32_t)>& progress) {
    if (ffmpeg.empty()) return std::unexpected(text::ReasonedError{std::string(kGifFfmpeg), {}});
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const std::uint32_t frames = std::max<std::uint32_t>(plan.frame_count, 1);
    auto rendered = render_gif_with(ffmpeg, source, temp, plan, [&](std::int32_t frame) {
        // Asked before the frame test, so the -1 calls notice a cancel or the deadline even while
        // FFmpeg reports no frames.
        if (active.state != ActiveGifExport::running) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (frame < 1 || !progress) return true;
        const std::uint64_t done = std::min<std::uint64_t>(std::uint64_t(frame), frames);
        // Frame 12 of 30 gives 1140 / 30 = 38. Frame 1 of 300 gives 0 and is raised to 1; frames
        // beyond the plan count as the last, so 95 is the top.
        progress(static_cast<std::int32_t>(std::max<std::uint64_t>(done * 95 / frames, 1)));
        return true;
    });
    if (!rendered) return std::unexpected(std::move(rendered.error()));
    if (auto problem = check_written_gif(temp))
        return std::unexpected(text::ReasonedError{std::string(*problem), {}});
    // The exchange succeeds only from running. After it, cancel returns false; if a cancel came
    // first, this returns false and nothing is placed.
    std::uint8_t expected = ActiveGifExport::running;
    return active.state.compare_exchange_strong(expected, ActiveGifExport::committed);
}

std::optional<std::string_view> check_written_gif(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return kGifFailed;
    struct stat st {};
    std::optional<std::string_view> problem;
    // A file of exactly kMaxGifBytes passes, and the flush is tried just for a file whose size is
    // accepted.
    if (::fstat(fd, &st) != 0 || st.st_size == 0)
        problem = kGifFailed;
    else if (static_cast<std::uint64_t>(st.st_size) > kMaxGifBytes)
        problem = kGifLimit;
    else if (::fsync(fd) != 0)
        problem = kGifFailed;
    ::close(fd);
    return problem;
}

struct GifSlotState {
    std::mutex mutex;
    std::shared_ptr<ActiveGifExport> current;
};

GifExportSlot::GifExportSlot() : state_(std::make_shared<GifSlotState>()) {}

std::expected<std::shared_ptr<ActiveGifExport>, std::string> GifExportSlot::take(
    std::string token) {
    std::lock_guard lock(state_->mutex);
    if (state_->current) return std::unexpected(std::string(kGifFailed));
    state_->current = std::make_shared<ActiveGifExport>();
    state_->current->token = std::move(token);
    state_->current->slot = state_;
    return state_->current;
}

// `finished` is set last, so whoever waits for it finds the slot empty already. Once the slot is
// gone the weak pointer yields nothing and the flag alone is set.
void unregister_gif_export(const std::shared_ptr<ActiveGifExport>& active) {
    if (!active) return;
    if (const std::shared_ptr<GifSlotState> slot = active->slot.lock()) {
        std::lock_guard lock(slot->mutex);
        slot->current.reset();
    }
    active->finished = true;
}

bool GifExportSlot::cancel(std::string_view token) {
    std::lock_guard lock(state_->mutex);
    if (!state_->current || state_->current->token != token) return false;
    std::uint8_t expected = ActiveGifExport::running;
    return state_->current->state.compare_exchange_strong(expected, ActiveGifExport::cancelled);
}

void GifExportSlot::cancel_and_wait(std::chrono::milliseconds limit) {
    std::shared_ptr<ActiveGifExport> active;
    {
        std::lock_guard lock(state_->mutex);
        // Copied so that the wait below runs without the mutex, which unregister_gif_export needs
        // before it can set `finished`.
        active = state_->current;
    }
    if (!active) return;
    std::uint8_t expected = ActiveGifExport::running;
    active->state.compare_exchange_strong(expected, ActiveGifExport::cancelled);
    if (!active->started) return;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!active->finished && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

Result run_gif_export(const GifExportJob& job, const std::shared_ptr<ActiveGifExport>& active) {
    std::optional<StageDirectory> stage;
    fs::path temp;
    Result result = export_steps(job, active, stage, temp);
    if (!temp.empty()) {
        std::error_code ignored;
        fs::remove(temp, ignored);  // gone already once placed
    }
    stage.reset();
    // A cancel makes the render stop with an error, which becomes an empty result here. A passed
    // deadline leaves the state running and stays an error.
    if (active->state == ActiveGifExport::cancelled) result = std::optional<fs::path>();
    // Comes after the clean-up, so an export seen as finished has already dropped its staging
    // folder.
    unregister_gif_export(active);
    return result;
}

}  // namespace quillex::media_review
