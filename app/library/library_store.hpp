// The one in-memory copy of the library index that the whole app shares:
// unloaded until the first caller with a registered app reads the file,
// then loaded, or failed (reported once, never written) until a reset.
//
// Lock order: the history lock, then the store lock, then the corpus lock.
// The settings lock is only taken alone, to copy values out.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "app/library/library_index.hpp"

namespace quillex::library {

inline constexpr std::string_view kNotLoaded = "Tags and favourites are not loaded.";

// What the store needs of the app: the data folder and the error report
// ("Editable captures/history: " on standard error and "history-error").
struct LibraryHost {
    std::function<std::expected<std::filesystem::path, std::string>()> data_folder;
    std::function<void(const std::string& message)> report_error;
};

class LibraryStore {
  public:
    struct Unloaded {};
    struct Failed {
        std::string message;
    };
    using State = std::variant<Unloaded, LibraryMap, Failed>;

    // The store lock held; the state may be read and replaced through it.
    class Locked {
      public:
        bool loaded() const { return std::holds_alternative<LibraryMap>(store_->state_); }
        bool failed() const { return std::holds_alternative<Failed>(store_->state_); }
        // Loaded only.
        LibraryMap& map() { return std::get<LibraryMap>(store_->state_); }
        const std::string& failure() const { return std::get<Failed>(store_->state_).message; }
        // The message a command answers when the map is not there.
        std::string unavailable_message() const {
            return failed() ? failure() : std::string(kNotLoaded);
        }
        void set_map(LibraryMap map) { store_->state_ = std::move(map); }
        void unlock() { lock_.unlock(); }

      private:
        friend class LibraryStore;
        explicit Locked(LibraryStore* store) : store_(store), lock_(store->mutex_) {}
        LibraryStore* store_;
        std::unique_lock<std::mutex> lock_;
    };

    // Takes the lock and, while unloaded with an app registered, reads the
    // index first (a failure is reported and makes the store failed).
    Locked library_index_load();
    // Registers the host once (later ones are dropped), then loads.
    void library_register_app(LibraryHost host);

    // The registered host's data folder; nothing before registration.
    std::optional<std::filesystem::path> data_folder() const;
    void report_error(const std::string& message) const;

  private:
    mutable std::mutex host_mutex_;
    std::optional<LibraryHost> host_;
    std::mutex mutex_;
    State state_ = Unloaded{};
};

// Map operations of a loaded store; each answers whether the map changed.
bool library_prune_to_ids(LibraryMap& map, const std::set<std::string, std::less<>>& ids);
// Clears every app; entries left empty go.
bool library_forget_apps(LibraryMap& map);
// Clears every title, text state and fingerprint; entries left empty go.
bool library_forget_text(LibraryMap& map);

}  // namespace quillex::library
