/*
 * Keeps the list of active exports under one mutex and thins out progress reports. A guard from
 * busy_guard owns a slot's place in the list, other threads reach the export through the slot's
 * atomic flags, and shutdown watches the list to see when the guards have ended.
 */
#include "app/studio/export_slots.hpp"

#include <algorithm>
#include <thread>
#include <vector>

namespace quillex::studio {

ExportSlotGuard::~ExportSlotGuard() {
    // A guard that was moved from holds a null slot and must not touch the list.
    if (slot_) exports_->unregister(slot_);
}

std::expected<ExportSlotGuard, std::string> StudioExports::busy_guard(std::string id) {
    // The search and the insertion share one lock, so two callers with the same id cannot both get
    // a slot.
    std::lock_guard lock(mutex_);
    for (const auto& slot : list_)
        if (slot->id == id) return std::unexpected(std::string(kExportBusy));
    auto slot = std::make_shared<StudioExportSlot>();
    slot->id = std::move(id);
    list_.push_back(slot);
    return ExportSlotGuard(*this, std::move(slot));
}

void StudioExports::unregister(const std::shared_ptr<StudioExportSlot>& slot) {
    std::lock_guard lock(mutex_);
    std::erase(list_, slot);
}

bool StudioExports::cancel(std::string_view id) {
    std::lock_guard lock(mutex_);
    bool any = false;
    for (const auto& slot : list_)
        if (slot->id == id) {
            slot->cancelled = true;
            any = true;
        }
    return any;
}

void StudioExports::shutdown(std::chrono::milliseconds limit) {
    // Holding shared pointers keeps these slots alive after they leave the list, so no new slot
    // can reuse an address and be mistaken for one of them.
    std::vector<std::shared_ptr<StudioExportSlot>> running;
    {
        std::lock_guard lock(mutex_);
        for (const auto& slot : list_) {
            slot->cancelled = true;
            if (slot->running) running.push_back(slot);
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            // Locked anew for each look and free during the sleep, since unregister needs the same
            // mutex to take a slot out.
            std::lock_guard lock(mutex_);
            const bool left =
                std::none_of(running.begin(), running.end(), [this](const auto& slot) {
                    return std::find(list_.begin(), list_.end(), slot) != list_.end();
                });
            if (left) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void ExportProgress::report(std::uint64_t done, std::uint64_t total) {
    std::uint64_t d = 0;
    {
        std::lock_guard lock(mutex_);
        done = std::min(done, total);
        highest_ = std::max(highest_, done);
        // If 40 was the highest so far, a late 25 becomes 40 again and is dropped as a repeat. The
        // second clamp matters when a later call brings a smaller total.
        d = std::min(total, highest_);
        if (last_sent_ && *last_sent_ == d) return;
        const auto now = clock_();
        if (d < total && sent_at_ &&
            (now < *sent_at_ || now - *sent_at_ < std::chrono::milliseconds(100)))
            return;
        last_sent_ = d;
        sent_at_ = now;
    }
    // Called after the lock is released, so a slow callback does not block other reporters and may
    // itself call report.
    if (send_) send_(d, total);
}

}  // namespace quillex::studio
