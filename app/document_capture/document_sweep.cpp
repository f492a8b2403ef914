/*
 * Removes document folders that are broken or too old, then thumbnails without a history entry.
 * `run_document_sweep` asks its callbacks for the folders, the lock and the history ids, and runs
 * the two passes one after the other. The folder pass holds the documents lock from its first look
 * to its last removal. The ids it returns are handed to `forget_document` only after that lock is
 * released.
 */
#include "app/document_capture/document_sweep.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "app/document/document_manifest.hpp"
#include "shared/text/text.hpp"

namespace quillex::document_capture {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds kStaleAfter{86'400};

// Seconds and nanoseconds are joined before the cast to the clock's own unit. A value is returned
// for every input, so the caller dereferences it without a check.
std::optional<std::chrono::system_clock::time_point> modified(const struct stat& st) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) +
            std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

bool is_stale(const fs::path& folder, std::chrono::system_clock::time_point now) {
    struct stat st {};
    // `lstat` judges the entry itself, so a linked manifest is not followed to its target. Any
    // failure to read the entry counts as a broken folder.
    if (::lstat((folder / "manifest.json").c_str(), &st) != 0) return true;
    if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) return true;
    // Strictly more than a day: an age of exactly 86,400 seconds stays, and so does a time in the
    // future, whose age is negative.
    return now - *modified(st) > kStaleAfter;
}

}  // namespace

std::optional<std::vector<std::string>> sweep_stale_documents(const fs::path& documents,
                                                              std::mutex& documents_lock,
                                                              const SweepClock& now_fn) {
    std::vector<std::string> removed;
    {
        // Judging and removing happen under one lock, so nobody who takes the same lock can write
        // a manifest between the two.
        std::lock_guard lock(documents_lock);
        const auto now = now_fn();
        std::error_code ec;
        fs::directory_iterator it(documents, ec);
        if (ec) return std::nullopt;
        for (const fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) return std::nullopt;
            const fs::path folder = it->path();
            const std::string name = folder.filename().string();
            if (!document::check_document_id(name)) continue;
            struct stat st {};
            if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
            if (!is_stale(folder, now)) continue;
            // Kept apart from the listing's `ec`, so one folder that cannot be removed does not
            // end the pass; its id is not reported either.
            std::error_code gone;
            fs::remove_all(folder, gone);
            if (!gone) removed.push_back(name);
        }
        // A failed increment turns the iterator into the end iterator, and the loop stops as if
        // the listing were complete. Only this check tells the two apart.
        if (ec) return std::nullopt;
    }
    std::sort(removed.begin(), removed.end());
    return removed;
}

void sweep_document_thumbnails(const fs::path& data_folder,
                               const std::set<std::string>& history_ids) {
    std::error_code ec;
    fs::directory_iterator it(data_folder / "document-thumbnails", ec);
    if (ec) return;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return;
        const std::string name = it->path().filename().string();
        // A name that is not text cannot be a history id; it is not ours to judge.
        if (!text::is_valid_utf8(name)) continue;
        if (name.size() < 4 || !name.ends_with(".png")) continue;
        // "c.png" has 5 characters, so the id is the first one, "c"; ".png" gives the empty id.
        if (history_ids.contains(name.substr(0, name.size() - 4))) continue;
        std::error_code ignored;
        fs::remove(it->path(), ignored);
    }
}

void run_document_sweep(const DocumentSweep& sweep, bool sweep_thumbnails) {
    if (auto documents = sweep.documents ? sweep.documents() : std::nullopt) {
        if (auto removed = sweep_stale_documents(documents->first, *documents->second, sweep.now))
            for (const std::string& id : *removed)
                if (sweep.forget_document) sweep.forget_document(id);
    }
    // An empty set of ids would make every thumbnail look unused, so without a loaded history the
    // pass must not run.
    if (!sweep_thumbnails || !sweep.data_folder || !sweep.history_ids) return;
    const auto data = sweep.data_folder();
    if (!data) return;
    sweep_document_thumbnails(*data, sweep.history_ids());
}

void spawn_document_sweep(DocumentSweep sweep, bool sweep_thumbnails) {
    try {
        // The thread is detached and owns the callbacks, but whatever they refer to, the documents
        // mutex included, must stay alive until the sweep ends.
        std::thread([sweep = std::move(sweep), sweep_thumbnails] {
            run_document_sweep(sweep, sweep_thumbnails);
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread the sweep waits for the next start.
    }
}

}  // namespace quillex::document_capture
