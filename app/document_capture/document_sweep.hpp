// The start-up sweep: document folders that are broken or whose manifest
// has not been written for a day are removed (and forgotten by review), and
// document thumbnails that no history entry names any more are deleted.
// Everything is silent: a failure skips what it concerns.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillex::document_capture {

using SweepClock = std::function<std::chrono::system_clock::time_point()>;

// Removes stale folders under `documents` while holding `documents_lock`
// (the time is read once the lock is held); the removed ids, sorted. A
// listing that fails part-way ends the pass with what was removed so far
// and reports nothing, so no one is told to forget.
std::optional<std::vector<std::string>> sweep_stale_documents(
    const std::filesystem::path& documents, std::mutex& documents_lock, const SweepClock& now);

// Deletes "<id>.png" files in `<data>/document-thumbnails` whose id is not
// in `history_ids`; every other file stays.
void sweep_document_thumbnails(const std::filesystem::path& data_folder,
                               const std::set<std::string>& history_ids);

struct DocumentSweep {
    // The documents folder and its lock; nothing skips the first pass.
    std::function<std::optional<std::pair<std::filesystem::path, std::mutex*>>()> documents;
    std::function<void(const std::string& id)> forget_document;
    std::function<std::optional<std::filesystem::path>()> data_folder;
    std::function<std::set<std::string>()> history_ids;  // copied under the state's lock
    SweepClock now = [] { return std::chrono::system_clock::now(); };
};

// Both passes on the calling thread; the second only when the history was
// loaded, so no thumbnail is deleted for want of a history.
void run_document_sweep(const DocumentSweep& sweep, bool sweep_thumbnails);
// The same on a new background thread that is not joined.
void spawn_document_sweep(DocumentSweep sweep, bool sweep_thumbnails);

}  // namespace quillex::document_capture
