// Screenshots taken while a recording runs become points with stills on its
// timeline: in session.json while the recording runs, in its history entry
// once it is saved. Linking never fails a capture; failures are reported.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/settings/history.hpp"
#include "shared/image/image.hpp"

namespace quillex::timeline {

// Where a capture sits on the running recording, taken when the screen was
// grabbed.
struct CapturePoint {
    std::string session;  // the recording's final file name
    std::string id;       // the new point's id, a version-4 UUID
    std::uint64_t millis = 0;
    friend bool operator==(const CapturePoint&, const CapturePoint&) = default;
};

struct StillServices {
    std::filesystem::path data_folder;
    settings::History* history = nullptr;
    // recording-timeline-changed, sent while the locks are held.
    std::function<void()> timeline_changed;
    // The "Linked still: " line and the history-error event.
    std::function<void(const std::string& error)> report;
};

// A capture saved to the user's file: the point links it by path.
void add_timeline_saved_still(const StillServices& services, std::optional<CapturePoint> point,
                              const std::filesystem::path& saved);
// An encoded picture (png, jpg or webp): a private copy in recording-stills.
void add_timeline_still_bytes(const StillServices& services, std::optional<CapturePoint> point,
                              std::span<const std::uint8_t> bytes, std::string_view extension);

// Pixels: a private copy encoded here as PNG, with the fast settings
// (the linking locks are held across the encoding).
void add_timeline_still(const StillServices& services, std::optional<CapturePoint> point,
                        const image::Image& picture);

// After a saved capture was renamed, points the saved stills of the running
// recording (session.json) at its new path. The caller holds
// session_manifest_lock; returns the error text of a failed write.
std::optional<std::string> relink_running_saved_stills(const std::filesystem::path& data_folder,
                                                       const std::filesystem::path& from,
                                                       const std::filesystem::path& to);

// A new still file in `folder` under `name`, written to ".still-" and 16
// random letters and digits, flushed, then renamed without replacing.
std::expected<void, std::string> write_private_still(const std::filesystem::path& folder,
                                                     const std::string& name,
                                                     std::span<const std::uint8_t> bytes);

}  // namespace quillex::timeline
