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

// The running exports of one app.
class StudioExports {
  public:
    // A new slot already in the list, or kExportBusy while one of the same
    // id is.
    std::expected<std::shared_ptr<StudioExportSlot>, std::string> busy_guard(std::string id);
    // Takes this very slot out of the list.
    void unregister(const std::shared_ptr<StudioExportSlot>& slot);
    // Flags every slot of the id; true when there was one.
    bool cancel(std::string_view id);
    // At exit: flags every slot and waits up to `limit` for the running ones
    // to leave the list.
    void shutdown(std::chrono::milliseconds limit = std::chrono::seconds(2));

  private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<StudioExportSlot>> list_;
};

// Takes a slot on construction and gives it back when it ends.
class ExportSlotGuard {
  public:
    ExportSlotGuard(StudioExports& exports, std::shared_ptr<StudioExportSlot> slot)
        : exports_(exports), slot_(std::move(slot)) {}
    ExportSlotGuard(const ExportSlotGuard&) = delete;
    ExportSlotGuard& operator=(const ExportSlotGuard&) = delete;
    ~ExportSlotGuard() { exports_.unregister(slot_); }
    StudioExportSlot& operator*() const { return *slot_; }
    StudioExportSlot* operator->() const { return slot_.get(); }

  private:
    StudioExports& exports_;
    std::shared_ptr<StudioExportSlot> slot_;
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
