// Editable captures: the unflattened image and annotations of a kept capture,
// stored as editable-captures/<history id>.capture so the editor can reopen it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/history_time.hpp"
#include "shared/json/json.hpp"

namespace quillex::settings {

inline constexpr const char* kEditableCapturesFolder = "editable-captures";

// What a capture keeps to be edited again, as it is stored and as it loads:
// the unannotated source image and the annotations drawn on it.
struct EditableCapture {
    std::vector<std::uint8_t> png;  // the source, encoded as PNG
    json::Array annotations;        // the editor's annotation objects
};

// The settings that decide which captures stay editable.
struct EditableCaptureSettings {
    bool keep_editable_captures = true;
    bool keep_editable_clipboard = false;
    std::uint32_t editable_capture_days = 30;
    std::uint32_t editable_capture_mib = 512;
};

// Checks an image's encoded bytes against the app's image limits; the
// error is the user-facing text.
using ImageLimitCheck = std::function<std::optional<std::string>(std::span<const std::uint8_t>)>;

// 1 to 64 characters of 0-9, a-f, A-F and "-".
bool is_valid_capture_id(std::string_view id);

// <folder>/<id>.capture, or nothing for an id that breaks the id rule.
std::optional<std::filesystem::path> capture_file_path_for_id(const std::filesystem::path& folder,
                                                              std::string_view id);

// Whether the settings keep an editable capture for an entry of `kind`.
bool editable_kind_kept(std::string_view kind, const EditableCaptureSettings& settings);

// editable_kind_kept, and `now` is before createdAt + days.
bool editable_capture_retained(std::string_view kind, std::string_view created_at,
                               const EditableCaptureSettings& settings, TimePoint now);

// The ids of the capture files in `folder`; a missing or unreadable folder
// gives an empty set.
std::set<std::string> list_editable_capture_ids(const std::filesystem::path& folder);

// The process-wide lock over the folder's files and the cached set of ids
// that have a capture file.
class EditableCaptureStore {
  public:
    // Held by every writer and remover of files in the folder.
    std::mutex& store_lock() { return store_lock_; }

    // A copy of the id set, read from `folder` on first use.
    std::set<std::string> ids(const std::filesystem::path& folder);
    void add_if_loaded(const std::string& id);
    void remove_if_loaded(std::span<const std::string_view> ids);
    // Forgets the set; the next ids() reads the folder again.
    void unload();
    // Reads the set from `folder` again; the caller holds the store lock.
    void rebuild_ids(const std::filesystem::path& folder);
    // True when the set is built and holds no id: there is no capture file
    // to look after.
    bool known_empty();

    // Stores `capture` as the file of `id` in `folder` unless it exceeds the
    // budget of `budget_mib`; returns the error text, if any. Takes the store
    // lock. `check_image` must be set.
    std::optional<std::string> write_editable_capture(const std::filesystem::path& folder,
                                                      std::string_view id,
                                                      const EditableCapture& capture,
                                                      std::uint32_t budget_mib,
                                                      const ImageLimitCheck& check_image);

  private:
    std::mutex store_lock_;
    std::mutex ids_lock_;
    std::optional<std::set<std::string>> ids_;
};

}  // namespace quillex::settings
