#include "app/shell/capture_handoff.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "app/quick_access/model.hpp"
#include "app/shell/app_services.hpp"
#include "app/shell/clipboard_services.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/main_loop.hpp"
#include "shared/text/text.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;

}  // namespace

// The app's hand-off: its services and the cards waiting for an upload.
struct CaptureHandoff {
    std::mutex mutex;
    RecordingHandoffServices services;  // guarded by mutex
    std::once_flag installed;
    PendingRecordingUploads uploads;
};

namespace {

CaptureHandoff& handoff_of(App& app) { return app.services().capture_handoff.get(); }

RecordingHandoffServices handoff_services(App& app) {
    CaptureHandoff& handoff = handoff_of(app);
    std::lock_guard lock(handoff.mutex);
    return handoff.services;
}

void report_track_error(const fs::path& path, const std::string& error) {
    platform::diagnostic("Pointer data: ", fmt::format("{}: {}", path.string(), error));
}

}  // namespace

void PendingRecordingUploads::insert(std::uint64_t card, PendingRecordingUpload entry) {
    std::lock_guard lock(mutex_);
    entries_[card] = std::move(entry);
}

std::optional<PendingRecordingUpload> PendingRecordingUploads::find(std::uint64_t card) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(card);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

void PendingRecordingUploads::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

PendingRecordingUploads& pending_recording_uploads(App& app) { return handoff_of(app).uploads; }

void set_recording_handoff_services(App& app, RecordingHandoffServices services) {
    CaptureHandoff& handoff = handoff_of(app);
    std::lock_guard lock(handoff.mutex);
    handoff.services = std::move(services);
}

void install_recording_handoff_services(App& app,
                                        const std::function<RecordingHandoffServices()>& fill) {
    std::call_once(handoff_of(app).installed, [&] { set_recording_handoff_services(app, fill()); });
}

void AutoUploadChannel::publish(AutoUploadOutcome outcome) {
    {
        std::lock_guard lock(mutex_);
        value_ = std::move(outcome);
    }
    changed_.notify_all();
}

AutoUploadOutcome AutoUploadChannel::current() const {
    std::lock_guard lock(mutex_);
    return value_;
}

AutoUploadOutcome AutoUploadChannel::wait_final(std::chrono::steady_clock::time_point until) const {
    std::unique_lock lock(mutex_);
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
    if (left < std::chrono::seconds(3)) return milliseconds(0);
    return std::min<milliseconds>(left - std::chrono::seconds(3), std::chrono::seconds(20));
}

std::uint8_t upload_percent(std::uint64_t sent, std::uint64_t total) {
    if (total == 0) return 0;
    const unsigned __int128 share = static_cast<unsigned __int128>(sent) * 100 / total;
    return static_cast<std::uint8_t>(share > 99 ? 99 : share);
}

void start_card_auto_upload(App& app, std::uint64_t card) {
    PendingRecordingUploads& uploads = pending_recording_uploads(app);
    auto entry = uploads.with([card](auto& entries) -> std::optional<PendingRecordingUpload> {
        auto it = entries.find(card);
        if (it == entries.end() || !it->second.file || it->second.sending) return std::nullopt;
        return it->second;
    });
    if (!entry) return;

    const RecordingHandoffServices services = handoff_services(app);
    std::expected<upload_profiles::UploadDestination, std::string> destination =
        std::unexpected(std::string(kNotAvailable));
    if (services.find_destination) {
        destination = app.state().settings.read([&](const settings::Settings& s) {
            return services.find_destination(s.upload.destinations, entry->destination_id,
                                             entry->destination_summary);
        });
    }

    if (destination && services.start_upload) {
        // Claimed while no upload of the entry runs, so that a second press
        // of the card cannot send the recording twice.
        const bool claimed = uploads.with([card](auto& entries) {
            auto it = entries.find(card);
            if (it == entries.end() || !it->second.file || it->second.sending) return false;
            it->second.sending = true;
            return true;
        });
        if (claimed)
            services.start_upload(app, card, *entry->file, std::move(*destination),
                                  entry->progress);
        return;
    }

    const std::string error = destination ? std::string(kNotAvailable) : destination.error();
    uploads.with([card, &error](auto& entries) {
        auto it = entries.find(card);
        if (it == entries.end()) return;
        it->second.file.reset();
        if (it->second.progress) it->second.progress->send_failure(error);
        it->second.outcome->publish({AutoUploadOutcome::State::failed, error});
    });
    post_quick_access_card_update(app, card, kCardNeedsReview, 0);
}

void finish_card_upload(App& app, std::uint64_t card, AutoUploadOutcome outcome,
                        std::uint8_t detail) {
    const AutoUploadOutcome::State state = outcome.state;
    const bool present = pending_recording_uploads(app).with([&](auto& entries) {
        auto it = entries.find(card);
        if (it == entries.end()) return false;
        it->second.sending = false;
        it->second.outcome->publish(std::move(outcome));
        return true;
    });
    if (present) post_quick_access_card_update(app, card, std::uint64_t(state), detail);
}

void upload_card_action(App& app, std::uint64_t card, std::uint32_t code) {
    namespace action = quick_access::action;
    PendingRecordingUploads& uploads = pending_recording_uploads(app);
    switch (code) {
        case action::close:
            uploads.with([card](auto& entries) {
                auto it = entries.find(card);
                if (it == entries.end()) return;
                it->second.cell->cancel();
                if (!it->second.outcome->current().final())
                    it->second.outcome->publish({AutoUploadOutcome::State::cancelled,
                                                 upload_profiles::upload_error("cancelled")});
                entries.erase(it);
            });
            return;
        case action::cancel:
            uploads.with([card](auto& entries) {
                if (auto it = entries.find(card); it != entries.end()) it->second.cell->cancel();
            });
            return;
        case action::retry: {
            const bool again = uploads.with([card](auto& entries) {
                auto it = entries.find(card);
                if (it == entries.end() || !it->second.file || it->second.sending) return false;
                const auto state = it->second.outcome->current().state;
                if (state != AutoUploadOutcome::State::failed &&
                    state != AutoUploadOutcome::State::cancelled)
                    return false;
                it->second.cell = std::make_shared<uploads::UploadProgress>();
                it->second.outcome->publish({});
                return true;
            });
            if (again) start_card_auto_upload(app, card);
            return;
        }
        case action::copy_link: {
            auto link = uploads.with([card](auto& entries) -> std::optional<std::string> {
                auto it = entries.find(card);
                if (it == entries.end()) return std::nullopt;
                const AutoUploadOutcome now = it->second.outcome->current();
                if (now.state != AutoUploadOutcome::State::uploaded) return std::nullopt;
                return now.text;
            });
            if (!link) return;
            const auto copy = handoff_services(app).copy_text;
            auto copied = copy ? copy(*link) : clipboard_set_text(*link);
            // The card says "Link copied" only when the clipboard has it.
            if (!copied) {
                platform::diagnostic("Quick access: ", copied.error());
                return;
            }
            post_quick_access_card_update(app, card, kCardUploaded, 1);
            return;
        }
        default:
            return;
    }
}

void post_quick_access_card_update(App& app, std::uint64_t card, std::uint64_t state,
                                   std::uint8_t detail) {
    if (auto post = handoff_services(app).post_status) post(card, state, detail);
}

void remove_pointer_track_files(const fs::path& directory) {
    for (const char* name : {"pointer.jsonl", "recording-keys.jsonl"}) {
        const fs::path path = directory / name;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            report_track_error(path, platform::IoError::from_errno(errno).text());
    }
    const fs::path shapes = directory / "pointer-shapes";
    std::error_code error;
    fs::remove_all(shapes, error);  // a link is removed as a link
    if (error && error != std::errc::no_such_file_or_directory)
        report_track_error(shapes, platform::IoError::from_errno(error.value()).text());
}

std::optional<TrackPlan> pointer_track_start(App& app, const fs::path& directory,
                                             const fs::path& recording_file,
                                             const std::optional<encoding::Region>& region,
                                             bool force_pointer, bool record_keys) {
    remove_pointer_track_files(directory);
    bool pointer = false;
    if (region) {
        pointer = force_pointer || app.state().settings.read([](const settings::Settings& s) {
            return s.record_pointer_data;
        });
    }
    if (!pointer && !record_keys) return std::nullopt;
    const std::string name = recording_file.filename().string();
    if (name.empty() || !text::is_valid_utf8(name)) return std::nullopt;
    return TrackPlan{
        directory,  name, pointer, pointer ? region : std::nullopt, force_pointer && pointer,
        record_keys};
}

std::optional<AudioPlan> recording_audio_plan(const encoding::RecordingOptions& options,
                                              const std::optional<encoding::Region>& region,
                                              OutputGeometry geometry,
                                              std::array<bool, 3> switches) {
    if (!options.audio_sources) return std::nullopt;
    const encoding::AudioSources& audio = *options.audio_sources;
    if (audio.input_device) return std::nullopt;
    if (!audio.system_audio && !audio.microphone) return std::nullopt;
    AudioPlan plan{options, region, geometry, nullptr, switches};
    if (audio.microphone) plan.microphone_muted = std::make_shared<std::atomic<bool>>(false);
    return plan;
}

void handle_pick_colour_action(capture::CaptureSystem& system, std::string_view action,
                               capture::PickedColour colour) {
    if (action != "pickColour") return;
    std::shared_ptr<std::promise<capture::PickReply>> waiting;
    {
        std::lock_guard lock(system.state.cli_pick.slot_mutex);
        waiting = std::exchange(system.state.cli_pick.pending, nullptr);
    }
    if (waiting) waiting->set_value(capture::PickReply{colour, {}, {}});
}

}  // namespace quillex::shell
