// The running studio exports: at most one per recording, each with a
// cancel flag that the render, the sound mix and the export steps watch,
// and the throttled progress report of one export.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillex::studio {

inline constexpr std::string_view kExportBusy = "studio_export_busy";

struct StudioExportSlot {
    std::string id;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> running{false};
};

class StudioExports;

// A slot in the list of running exports, taken out of it again when the
// guard ends.
class ExportSlotGuard {
  public:
    ExportSlotGuard(ExportSlotGuard&& other) noexcept
        : exports_(other.exports_), slot_(std::move(other.slot_)) {}
    ExportSlotGuard& operator=(ExportSlotGuard&&) = delete;
    ExportSlotGuard(const ExportSlotGuard&) = delete;
    ExportSlotGuard& operator=(const ExportSlotGuard&) = delete;
    ~ExportSlotGuard();
    StudioExportSlot& operator*() const { return *slot_; }
    StudioExportSlot* operator->() const { return slot_.get(); }

  private:
    friend class StudioExports;
    ExportSlotGuard(StudioExports& exports, std::shared_ptr<StudioExportSlot> slot)
        : exports_(&exports), slot_(std::move(slot)) {}
    StudioExports* exports_;
    std::shared_ptr<StudioExportSlot> slot_;
};

// The running exports of one app.
class StudioExports {
  public:
    // A new slot already in the list until the guard ends, or kExportBusy
    // while one of the same id is.
    std::expected<ExportSlotGuard, std::string> busy_guard(std::string id);
    // Flags every slot of the id; true when there was one.
    bool cancel(std::string_view id);
    // At exit: flags every slot and waits up to `limit` for the running ones
    // to leave the list.
    void shutdown(std::chrono::milliseconds limit = std::chrono::seconds(2));

  private:
    friend class ExportSlotGuard;
    // Takes this very slot out of the list.
    void unregister(const std::shared_ptr<StudioExportSlot>& slot);
    std::mutex mutex_;
    std::vector<std::shared_ptr<StudioExportSlot>> list_;
};

// done never goes back, repeats are dropped, and a value below the total
// goes out at most every 100 ms; the total itself always goes out.
class ExportProgress {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Send = std::function<void(std::uint64_t done, std::uint64_t total)>;
    explicit ExportProgress(Send send, Clock clock = &std::chrono::steady_clock::now)
        : send_(std::move(send)), clock_(std::move(clock)) {}
    void report(std::uint64_t done, std::uint64_t total);

  private:
    Send send_;
    Clock clock_;
    std::mutex mutex_;
    std::uint64_t highest_ = 0;
    std::optional<std::uint64_t> last_sent_;
    std::optional<std::chrono::steady_clock::time_point> sent_at_;
};

}  // namespace quillex::studio
