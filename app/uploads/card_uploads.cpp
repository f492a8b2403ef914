/*
 * Keeps the table of card uploads and carries each one from start through its end to the card's
 * buttons. Every step looks the card up again under the table's lock, because the entry may have
 * been closed since the step before. The hooks and `restart` are called after that lock is
 * released: the mutex is not recursive, so a hook that used the table would otherwise deadlock.
 * The outcome channel has a lock of its own, taken inside the table's and never the other way
 * round.
 */
#include "app/uploads/card_uploads.hpp"

#include <utility>

#include "quillex/platform/diagnostics.hpp"

namespace quillex::uploads {

void PendingRecordingUploads::insert(std::uint64_t card, PendingRecordingUpload entry) {
    std::lock_guard lock(mutex_);
    // Finished uploads whose cards were never closed stay for their links,
    // the newest 15 of them; an upload under way is never dropped.
    constexpr std::size_t kFinishedKept = 15;
    // Counted before the new entry goes in, so the new one is not part of the 15.
    std::size_t finished = 0;
    for (const auto& [id, held] : entries_)
        if (held.outcome->current().final()) ++finished;
    // The map is ordered by card id, so the lowest ids go first. With 16 finished, one is erased
    // and the walk stops.
    for (auto it = entries_.begin(); it != entries_.end() && finished > kFinishedKept;) {
        if (it->second.outcome->current().final()) {
            it = entries_.erase(it);
            --finished;
        } else {
            ++it;
        }
    }
    entries_[card] = std::move(entry);
}

std::optional<PendingRecordingUpload> PendingRecordingUploads::find(std::uint64_t card) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(card);
    if (it == entries_.end()) return std::nullopt;
    // A copy: `file` and `sending` are as of now, while `progress`, `cell` and `outcome` still
    // point to the objects the table's entry uses.
    return it->second;
}

void PendingRecordingUploads::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

void AutoUploadChannel::publish(AutoUploadOutcome outcome) {
    {
        std::lock_guard lock(mutex_);
        value_ = std::move(outcome);
    }
    // Notified after the lock is released, so a woken waiter need not block on it again.
    changed_.notify_all();
}

AutoUploadOutcome AutoUploadChannel::current() const {
    std::lock_guard lock(mutex_);
    return value_;
}

AutoUploadOutcome AutoUploadChannel::wait_final(std::chrono::steady_clock::time_point until) const {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping and after each wake, so an outcome already final
    // returns at once and a published running one does not end the wait.
    changed_.wait_until(lock, until, [&] { return value_.final(); });
    return value_;
}

std::chrono::milliseconds auto_upload_wait_budget(std::chrono::steady_clock::time_point began,
                                                  std::optional<std::uint64_t> timeout_ms,
                                                  std::chrono::steady_clock::time_point now) {
    using std::chrono::milliseconds;
    // A time-out too large for the clock waits as long as any other.
    const milliseconds timeout(std::min<std::uint64_t>(timeout_ms.value_or(30000), 86400000));
    const auto deadline = began + timeout;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - now);
    // Also catches a deadline already past, where `left` is negative. With a time-out of 10000 ms,
    // 6500 ms after the start leave 3500 and give 500; 7001 ms leave 2999 and give 0.
    if (left < std::chrono::seconds(3)) return milliseconds(0);
    return std::min<milliseconds>(left - std::chrono::seconds(3), std::chrono::seconds(20));
}

std::uint8_t upload_percent(std::uint64_t sent, std::uint64_t total) {
    if (total == 0) return 0;
    // The product needs more than 64 bits for large counts. The division rounds down, so 1 of 3
    // gives 33, and the cap comes before the narrowing, so `sent` above `total` cannot wrap.
    const unsigned __int128 share = static_cast<unsigned __int128>(sent) * 100 / total;
    return static_cast<std::uint8_t>(share > 99 ? 99 : share);
}

namespace {

void post(const CardUploadHooks& hooks, std::uint64_t card, std::uint64_t state,
          std::uint8_t detail) {
    // Calling an empty std::function would throw, so a missing hook shows nothing.
    if (hooks.post_status) hooks.post_status(card, state, detail);
}

}  // namespace

void start_card_auto_upload(PendingRecordingUploads& uploads, std::uint64_t card,
                            const CardUploadHooks& hooks, std::string_view unavailable) {
    auto entry = uploads.with([card](auto& entries) -> std::optional<PendingRecordingUpload> {
        auto it = entries.find(card);
        if (it == entries.end() || !it->second.file || it->second.sending) return std::nullopt;
        return it->second;
    });
    if (!entry) return;

    // This error stands when there is no hook to find a destination.
    std::expected<upload_profiles::UploadDestination, std::string> destination =
        std::unexpected(std::string(unavailable));
    if (hooks.find_destination) destination = hooks.find_destination(*entry);

    if (destination && hooks.start_upload) {
        // Claimed while no upload of the entry runs, so that a second press
        // of the card cannot send the recording twice.
        const bool claimed = uploads.with([card](auto& entries) {
            // Tested again because the table was unlocked during the destination check: the card
            // may have been closed or claimed meanwhile.
            auto it = entries.find(card);
            if (it == entries.end() || !it->second.file || it->second.sending) return false;
            it->second.sending = true;
            return true;
        });
        if (claimed)
            hooks.start_upload(card, *entry->file, std::move(*destination), entry->progress);
        return;
    }

    const std::string error = destination ? std::string(unavailable) : destination.error();
    uploads.with([card, &error](auto& entries) {
        auto it = entries.find(card);
        if (it == entries.end()) return;
        // Without a file, later starts and retries ignore this card.
        it->second.file.reset();
        if (it->second.progress) it->second.progress->send_failure(error);
        it->second.outcome->publish({AutoUploadOutcome::State::failed, error});
    });
    post(hooks, card, kCardNeedsReview, 0);
}

void finish_card_upload(PendingRecordingUploads& uploads, std::uint64_t card,
                        AutoUploadOutcome outcome, std::uint8_t detail,
                        const CardUploadHooks& hooks) {
    // Read before the outcome is moved into the channel.
    const AutoUploadOutcome::State state = outcome.state;
    const bool present = uploads.with([&](auto& entries) {
        auto it = entries.find(card);
        if (it == entries.end()) return false;
        it->second.sending = false;
        it->second.outcome->publish(std::move(outcome));
        return true;
    });
    // The cast relies on State having the same numbers as kCardUploading to kCardUploadCancelled;
    // change both together.
    if (present) post(hooks, card, std::uint64_t(state), detail);
}

void upload_card_action(PendingRecordingUploads& uploads, std::uint64_t card, CardAction action,
                        const CardUploadHooks& hooks, const std::function<void()>& restart) {
    switch (action) {
        case CardAction::close:
            uploads.with([card](auto& entries) {
                auto it = entries.find(card);
                if (it == entries.end()) return;
                it->second.cell->cancel();
                // A waiter on the channel must still get an end after the entry is gone, but a
                // final outcome, such as a link, is not overwritten.
                if (!it->second.outcome->current().final())
                    it->second.outcome->publish({AutoUploadOutcome::State::cancelled,
                                                 upload_profiles::upload_error("cancelled")});
                entries.erase(it);
            });
            return;
        case CardAction::cancel:
            uploads.with([card](auto& entries) {
                // Only asks the upload to stop. The entry stays, and its outcome changes when
                // finish_card_upload reports the end.
                if (auto it = entries.find(card); it != entries.end()) it->second.cell->cancel();
            });
            return;
        case CardAction::retry: {
            const bool again = uploads.with([card](auto& entries) {
                auto it = entries.find(card);
                if (it == entries.end() || !it->second.file || it->second.sending) return false;
                const auto state = it->second.outcome->current().state;
                if (state != AutoUploadOutcome::State::failed &&
                    state != AutoUploadOutcome::State::cancelled)
                    return false;
                // The old cell may already be cancelled and would stop the new attempt too.
                it->second.cell = std::make_shared<UploadProgress>();
                // Back to running in the same channel, so its holders follow the new attempt and a
                // second press of retry is ignored.
                it->second.outcome->publish({});
                return true;
            });
            if (again) restart();
            return;
        }
        case CardAction::copy_link: {
            auto link = uploads.with([card](auto& entries) -> std::optional<std::string> {
                auto it = entries.find(card);
                if (it == entries.end()) return std::nullopt;
                const AutoUploadOutcome now = it->second.outcome->current();
                if (now.state != AutoUploadOutcome::State::uploaded) return std::nullopt;
                return now.text;
            });
            if (!link) return;
            auto copied = hooks.copy_text(*link);
            // The card says "Link copied" only when the clipboard has it.
            if (!copied) {
                platform::diagnostic("Quick access: ", copied.error());
                return;
            }
            post(hooks, card, kCardUploaded, 1);
            return;
        }
    }
}

}  // namespace quillex::uploads
