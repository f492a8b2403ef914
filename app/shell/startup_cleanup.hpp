// The start-up clean-up job: once per start, after the history has loaded,
// it removes the stale temporaries of state-file writes in the data folder,
// recording stills that no timeline keeps, per-recording data
// folders that no history entry owns, and then applies the retention of
// editable captures.
//
// The recording folders and the still-name rule live here until the
// timeline subsystem is part of the build; they will move there then.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/recording/recording_files.hpp"
#include "app/settings/history_timeline.hpp"
#include "app/shell/app.hpp"

namespace quillex::shell {

inline constexpr std::string_view kInvalidLinkedStillName = "Invalid linked still name";
inline constexpr std::string_view kPointerDataPrefix = "Pointer data: ";

// The manifest lock and session.json's form belong to the recording.
using recording::deserialize_session_manifest;
using recording::session_manifest_lock;
using recording::SessionManifest;

// Folders in the app data folder: `recordings` (session.json of a running
// or interrupted recording), `recording-stills` (the app's own stills) and
// `recording-data` (one folder per recording, named by its history id).
// None is created; the error is the data folder's.
std::expected<std::filesystem::path, std::string> recordings_dir(App& app);
std::expected<std::filesystem::path, std::string> recording_stills_dir(App& app);
std::expected<std::filesystem::path, std::string> recording_data_root(App& app);

// A private still is named "<uuid>.<png|jpg|webp>": the UUID in any of its
// standard text forms, the extension in lower case. Anything else is
// "Invalid linked still name", so no other file is ever taken for a still.
std::expected<void, std::string> validate_linked_still_name(std::string_view name);
// The still's path in the stills folder, or the error.
std::expected<std::filesystem::path, std::string> linked_still_path(App& app,
                                                                    std::string_view name);
// ".still-" and 16 ASCII letters or digits: a still that was being written.
bool is_temporary_still_name(std::string_view name);

// The job. Every failure is handled inside; the only output is a
// "Pointer data: " line for a data folder that could not be removed.
// Does nothing until the history has loaded: an empty list would make
// every still and data folder look unowned.
void startup_cleanup(App& app);

}  // namespace quillex::shell
