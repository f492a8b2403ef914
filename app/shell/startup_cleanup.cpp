#include "app/shell/startup_cleanup.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <set>

#include "app/capture/editable_captures.hpp"
#include "app/shell/settings_link.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "quillex/platform/files.hpp"
#include "shared/text/text.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;
using recording_timeline::Timeline;

// session.json holds a handful of names and points; anything near this is
// not a manifest, and an unreadable manifest removes nothing.
constexpr std::uint64_t kMaxManifestBytes = 64ull << 20;

std::expected<fs::path, std::string> in_data_folder(App& app, std::string_view name) {
    auto folder = app.data_folder();
    if (!folder) return std::unexpected(folder.error());
    return *folder / name;
}

// ASCII only, whatever the locale.
bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A folder opened without following a link in its last component; closed
// with the object.
class FolderHandle {
  public:
    static FolderHandle open_at(int parent, const char* name) {
        const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return FolderHandle(nullptr, errno);
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            const int error = errno;
            ::close(fd);
            return FolderHandle(nullptr, error);
        }
        return FolderHandle(dir, 0);
    }
    static FolderHandle open(const fs::path& path) { return open_at(AT_FDCWD, path.c_str()); }

    FolderHandle(FolderHandle&& other) noexcept
        : dir_(std::exchange(other.dir_, nullptr)), error_(other.error_) {}
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle() {
        if (dir_ != nullptr) ::closedir(dir_);
    }

    explicit operator bool() const { return dir_ != nullptr; }
    int error() const { return error_; }
    int fd() const { return ::dirfd(dir_); }

    // Every entry name but "." and "..", read up front so that removals
    // cannot disturb the listing. A read error ends the list.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        while (dirent* entry = ::readdir(dir_)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") out.emplace_back(name);
        }
        return out;
    }

  private:
    FolderHandle(DIR* dir, int error) : dir_(dir), error_(error) {}
    DIR* dir_ = nullptr;
    int error_ = 0;
};

// The entry's own type; links are never followed. Nothing when it is gone
// or cannot be told.
std::optional<mode_t> entry_type(int folder, const std::string& name) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return info.st_mode & S_IFMT;
}

// Removes the folder `name` in `parent` with everything in it. Links inside
// are removed as links; nothing outside the folder is touched. The first
// error is kept while the rest is still removed.
platform::IoResult<void> remove_folder_tree(int parent, const std::string& name) {
    std::optional<platform::IoError> first;
    auto keep = [&first](int error) {
        if (error != ENOENT && !first) first = platform::IoError::from_errno(error);
    };
    {
        FolderHandle folder = FolderHandle::open_at(parent, name.c_str());
        if (!folder) return std::unexpected(platform::IoError::from_errno(folder.error()));
        for (const std::string& child : folder.names()) {
            const auto type = entry_type(folder.fd(), child);
            if (!type) {
                keep(errno);
                continue;
            }
            if (*type == S_IFDIR) {
                if (auto removed = remove_folder_tree(folder.fd(), child); !removed && !first)
                    first = removed.error();
            } else if (::unlinkat(folder.fd(), child.c_str(), 0) != 0) {
                keep(errno);
            }
        }
    }
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) keep(errno);
    if (first) return std::unexpected(*first);
    return {};
}

// The private still names of `timeline`; false when its version is one this
// build does not know, which must stop the sweep.
bool collect_private_stills(const Timeline& timeline, std::set<std::string, std::less<>>& keep) {
    if (timeline.version != 1) return false;
    for (const auto& point : timeline.points) {
        if (!point.still) continue;
        if (const auto* owned = std::get_if<recording_timeline::Private>(&*point.still))
            keep.insert(owned->name);
    }
    return true;
}

// Phase 1. Whenever anything is unclear (no readable manifest, a timeline
// of another version, no listable folder) nothing is removed.
void sweep_unreferenced_stills(App& app) {
    std::lock_guard manifest_lock(session_manifest_lock());
    auto recordings = recordings_dir(app);
    if (!recordings) return;
    std::optional<Timeline> pending;
    auto text = platform::read_file(*recordings / "session.json", kMaxManifestBytes);
    if (text) {
        auto manifest = deserialize_session_manifest(*text);
        if (!manifest || (manifest->version != 1 && manifest->version != 2)) return;
        pending = std::move(manifest->timeline);
    } else if (text.error().code != ENOENT) {
        return;
    }
    auto stills = recording_stills_dir(app);
    if (!stills) return;

    auto history = app.state().history.lock();
    std::set<std::string, std::less<>> keep;
    for (const auto& entry : history.entries()) {
        if (entry.recording_timeline && !collect_private_stills(*entry.recording_timeline, keep))
            return;
    }
    if (pending && !collect_private_stills(*pending, keep)) return;

    FolderHandle folder = FolderHandle::open(*stills);
    if (!folder) return;
    for (const std::string& name : folder.names()) {
        if (!text::is_valid_utf8(name) || keep.contains(name)) continue;
        if (!validate_linked_still_name(name) && !is_temporary_still_name(name)) continue;
        // A folder of that name is not a still; unlinkat leaves it alone.
        (void)::unlinkat(folder.fd(), name.c_str(), 0);
    }
}

// Phase 2.
void sweep_unowned_recording_data(App& app) {
    auto root = recording_data_root(app);
    if (!root) return;
    auto history = app.state().history.lock();
    std::set<std::string, std::less<>> ids;
    for (const auto& entry : history.entries()) ids.insert(entry.id);
    FolderHandle folder = FolderHandle::open(*root);
    if (!folder) return;
    for (const std::string& name : folder.names()) {
        if (text::is_valid_utf8(name) && ids.contains(name)) continue;
        if (entry_type(folder.fd(), name) != S_IFDIR) continue;
        auto removed = remove_folder_tree(folder.fd(), name);
        if (!removed && removed.error().code != ENOENT)
            platform::diagnostic(kPointerDataPrefix, removed.error().text());
    }
}

}  // namespace

std::expected<fs::path, std::string> recordings_dir(App& app) {
    return in_data_folder(app, "recordings");
}
std::expected<fs::path, std::string> recording_stills_dir(App& app) {
    return in_data_folder(app, "recording-stills");
}
std::expected<fs::path, std::string> recording_data_root(App& app) {
    return in_data_folder(app, "recording-data");
}

std::expected<void, std::string> validate_linked_still_name(std::string_view name) {
    return recording_timeline::validate_linked_still_name(name);
}

std::expected<fs::path, std::string> linked_still_path(App& app, std::string_view name) {
    auto folder = recording_stills_dir(app);
    if (!folder) return std::unexpected(folder.error());
    if (auto valid = validate_linked_still_name(name); !valid)
        return std::unexpected(valid.error());
    return *folder / name;
}

bool is_temporary_still_name(std::string_view name) {
    constexpr std::string_view kPrefix = ".still-";
    if (name.size() != kPrefix.size() + 16 || !name.starts_with(kPrefix)) return false;
    for (char c : name.substr(kPrefix.size()))
        if (!is_ascii_alnum(c)) return false;
    return true;
}

void startup_cleanup(App& app) {
    if (!app.state().history.loaded()) return;
    // Temporaries of state-file writes that a kill stopped half-way.
    if (auto folder = app.data_folder())
        platform::remove_stale_state_temps(*folder, std::chrono::system_clock::now());
    sweep_unreferenced_stills(app);
    sweep_unowned_recording_data(app);
    run_editable_capture_retention(app);
}

}  // namespace quillex::shell
