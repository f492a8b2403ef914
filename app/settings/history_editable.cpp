/*
 * Keeps one file per editable capture and a cached set of the ids that have one. A write validates
 * the id, takes the store lock, applies the limits and the budget, replaces the file atomically,
 * then updates the set if it is loaded. The set is filled on demand by a folder scan that checks
 * names and leading format numbers. store_lock_ covers the files and ids_lock_ covers ids_; where
 * both are held, store_lock_ comes first, and new code must keep that order to avoid deadlock.
 */
#include "app/settings/history_editable.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "quillex/platform/files.hpp"

namespace quillex::settings {
namespace fs = std::filesystem;
namespace {

constexpr std::uint32_t kFormatVersion = 1;
constexpr std::size_t kMaxAnnotationBytes = 8'388'608;
constexpr std::size_t kMaxImageBytes = 280'000'000;
constexpr std::string_view kExtension = ".capture";

// Emits the lowest byte first whatever the host's byte order: 1 becomes 01 00 00 00, which
// opens_as_capture_file turns back into 1.
void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A capture file is a regular file (not a link) that starts with format 1.
bool opens_as_capture_file(const fs::path& path) {
    auto file = platform::open_regular_file(path, O_NOFOLLOW);
    if (!file) return false;
    std::array<unsigned char, 4> head{};
    if (::read(file->fd.get(), head.data(), head.size()) != 4) return false;
    // The top byte is made unsigned before its shift, because 128 or more shifted by 24 does not
    // fit a signed int.
    const std::uint32_t version =
        head[0] | (head[1] << 8) | (head[2] << 16) | (std::uint32_t(head[3]) << 24);
    return version == kFormatVersion;
}

}  // namespace

// Neither "." nor "/" passes, so an accepted id joined to a folder stays a single name directly
// inside it.
bool is_valid_capture_id(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != '-') return false;
    }
    return true;
}

std::optional<fs::path> capture_file_path_for_id(const fs::path& folder, std::string_view id) {
    if (!is_valid_capture_id(id)) return std::nullopt;
    return folder / (std::string(id) + std::string(kExtension));
}

bool editable_kind_kept(std::string_view kind, const EditableCaptureSettings& settings) {
    if (kind == "save" || kind == "upload") return settings.keep_editable_captures;
    if (kind == "copy") return settings.keep_editable_clipboard;
    return false;
}

bool editable_capture_retained(std::string_view kind, std::string_view created_at,
                               const EditableCaptureSettings& settings, TimePoint now) {
    if (!editable_kind_kept(kind, settings)) return false;
    const auto created = parse_rfc3339(created_at);
    if (!created) return false;
    // The end of the window is excluded: with 7 days, a capture made exactly 7 days before `now`
    // is out. The product is computed in 64 bits because 49,711 days already exceed 32 bits of
    // seconds.
    return now <
           *created + std::chrono::seconds(std::int64_t(settings.editable_capture_days) * 86'400);
}

std::set<std::string> list_editable_capture_ids(const fs::path& folder) {
    std::set<std::string> ids;
    std::error_code ec;
    // Errors arrive in ec instead of being thrown; one in mid-scan ends the loop and the ids found
    // so far are returned.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= kExtension.size() || !name.ends_with(kExtension)) continue;
        const std::string stem = name.substr(0, name.size() - kExtension.size());
        if (is_valid_capture_id(stem) && opens_as_capture_file(it->path())) ids.insert(stem);
    }
    return ids;
}

std::set<std::string> EditableCaptureStore::ids(const fs::path& folder) {
    {
        // This lock is released before store_lock_ is taken; holding it on would reverse the lock
        // order used by the writer.
        std::lock_guard cache(ids_lock_);
        if (ids_) return *ids_;
    }
    std::lock_guard store(store_lock_);
    std::lock_guard cache(ids_lock_);
    // Tested again because another thread may have filled the set while this one waited.
    if (!ids_) ids_ = list_editable_capture_ids(folder);
    return *ids_;
}

void EditableCaptureStore::add_if_loaded(const std::string& id) {
    std::lock_guard cache(ids_lock_);
    // An unloaded set needs no update, since the next scan finds the file itself.
    if (ids_) ids_->insert(id);
}

void EditableCaptureStore::remove_if_loaded(std::span<const std::string_view> ids) {
    std::lock_guard cache(ids_lock_);
    if (!ids_) return;
    for (auto id : ids) {
        if (auto found = ids_->find(std::string(id)); found != ids_->end()) ids_->erase(found);
    }
}

void EditableCaptureStore::unload() {
    std::lock_guard cache(ids_lock_);
    ids_.reset();
}

void EditableCaptureStore::rebuild_ids(const fs::path& folder) {
    // Scanned before ids_lock_ is taken, so threads reading the cached set do not wait for the
    // disk.
    std::set<std::string> ids = list_editable_capture_ids(folder);
    std::lock_guard cache(ids_lock_);
    ids_ = std::move(ids);
}

bool EditableCaptureStore::known_empty() {
    std::lock_guard cache(ids_lock_);
    // An unloaded set gives false: its content is unknown, not empty.
    return ids_ && ids_->empty();
}

std::optional<std::string> EditableCaptureStore::write_editable_capture(
    const fs::path& folder, std::string_view id, const EditableCapture& capture,
    std::uint32_t budget_mib, const ImageLimitCheck& check_image) {
    const auto target = capture_file_path_for_id(folder, id);
    if (!target) return std::string("Invalid capture ID");
    // The mutex is not recursive, so a caller that already holds store_lock() must not call this.
    std::lock_guard store(store_lock_);
    if (auto refused = check_image(capture.png)) return refused;
    const std::string annotations = json::write_compact(json::Value(capture.annotations));
    if (annotations.size() > kMaxAnnotationBytes || capture.png.size() > kMaxImageBytes)
        return std::string("Editable capture exceeds image or annotation limit");

    // The 8 bytes are the two header numbers. A budget of 512 allows 536,870,912 bytes in total,
    // and a budget of 0 stores nothing.
    const std::uint64_t total = 8 + annotations.size() + capture.png.size();
    if (total <= std::uint64_t(budget_mib) * 1'048'576) {
        if (!target->has_parent_path() || target->parent_path().empty())
            return std::string("Missing editable capture directory");
        if (auto made = platform::create_folders(target->parent_path(), 0700); !made)
            return made.error().text();
        // Layout: format, annotation length, annotation JSON, then the image up to the end of the
        // file. Annotations "[]" give 01 00 00 00 02 00 00 00, the two characters, then the image
        // bytes.
        std::string header;
        put_u32(header, kFormatVersion);
        put_u32(header, static_cast<std::uint32_t>(annotations.size()));
        header += annotations;
        const std::string_view parts[] = {
            header, std::string_view(reinterpret_cast<const char*>(capture.png.data()),
                                     capture.png.size())};
        if (auto written = platform::write_file_atomic(
                *target, parts, platform::AtomicWrite{.temp_prefix = "pending-"});
            !written)
            return written.error().error.text();
    }
    // A capture over the budget is silently not stored; an older file of the
    // same id still counts.
    if (platform::is_regular_file_no_link(*target)) add_if_loaded(std::string(id));
    return std::nullopt;
}

}  // namespace quillex::settings
