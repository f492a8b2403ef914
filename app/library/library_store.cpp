/*
 * Reads the index into the shared state on first use and offers edits on a loaded map. Callers get
 * the store lock back together with the state, whatever came of the read. The host sits behind a
 * mutex of its own, so looking it up does not need the store lock.
 */
#include "app/library/library_store.hpp"

namespace quillex::library {

LibraryStore::Locked LibraryStore::library_index_load() {
    Locked locked(this);
    // A failed state returns here too, so a damaged file is neither read nor reported again.
    if (!std::holds_alternative<Unloaded>(state_)) return locked;
    std::optional<LibraryHost> host;
    {
        std::lock_guard lock(host_mutex_);
        host = host_;
    }
    // The state stays unloaded here and when the folder is unavailable, so a later call tries
    // again.
    if (!host) return locked;
    auto folder = host->data_folder();
    if (!folder) return locked;
    auto read = library_index_read(library_index_path(*folder));
    if (read) {
        state_ = std::move(*read);
    } else {
        // The report must come before the next line moves the message away.
        if (host->report_error) host->report_error(read.error());
        state_ = Failed{std::move(read.error())};
    }
    return locked;
}

void LibraryStore::library_register_app(LibraryHost host) {
    {
        std::lock_guard lock(host_mutex_);
        if (!host_) host_ = std::move(host);
    }
    (void)library_index_load();
}

std::optional<std::filesystem::path> LibraryStore::data_folder() const {
    std::lock_guard lock(host_mutex_);
    if (!host_ || !host_->data_folder) return std::nullopt;
    auto folder = host_->data_folder();
    if (!folder) return std::nullopt;
    return *folder;
}

void LibraryStore::report_error(const std::string& message) const {
    std::function<void(const std::string&)> report;
    {
        // Copied out so that the callback runs without the host lock.
        std::lock_guard lock(host_mutex_);
        if (host_) report = host_->report_error;
    }
    if (report) report(message);
}

bool library_prune_to_ids(LibraryMap& map, const std::set<std::string, std::less<>>& ids) {
    return std::erase_if(map, [&](const auto& item) { return !ids.contains(item.first); }) > 0;
}

bool library_forget_apps(LibraryMap& map) {
    bool changed = false;
    for (auto it = map.begin(); it != map.end();) {
        if (it->second.app) {
            it->second.app.reset();
            changed = true;
        }
        // erase() invalidates `it`, so the loop goes on from the iterator it returns.
        it = it->second.empty() ? map.erase(it) : std::next(it);
    }
    return changed;
}

bool library_forget_text(LibraryMap& map) {
    bool changed = false;
    for (auto it = map.begin(); it != map.end();) {
        LibraryEntry& e = it->second;
        if (e.title || e.text || e.text_of) {
            e.title.reset();
            e.text.reset();
            e.text_of.reset();
            changed = true;
        }
        it = e.empty() ? map.erase(it) : std::next(it);
    }
    return changed;
}

}  // namespace quillex::library
