/*
 * Works out where the app keeps its data and where new images and recordings go by default. For
 * media, UserFolders gathers the home and config folders from the environment, media_base turns
 * them into a base folder through user-dirs.dirs or a fixed fallback, and default_media_directory
 * adds the app's own folder. Finding a media folder does not create it, whereas the data paths do
 * create the data folder. Failures come back as text in std::expected.
 */
#include "shared/file_names/app_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <vector>

#include "quillex/platform/data_folder.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::file_names {
namespace fs = std::filesystem;
namespace {

// The order matters: media_kind_named ties index 0 to image and index 1 to recording. The same
// array is passed on for the error about an unknown name.
constexpr std::array<std::string_view, 2> kMediaKindNames = {"image", "recording"};

std::expected<MediaKind, std::string> media_kind_named(std::string_view name) {
    if (name == kMediaKindNames[0]) return MediaKind::image;
    if (name == kMediaKindNames[1]) return MediaKind::recording;
    return std::unexpected(json::unknown_variant(name, kMediaKindNames));
}

// One XDG_<NAME>_DIR value of user-dirs.dirs: "$HOME/..." or an absolute
// path in double quotes, backslash escaping the next character. The last
// valid line wins, as xdg-user-dir resolves it.
std::optional<fs::path> user_dir_from_file(std::string_view text, std::string_view key,
                                           const std::optional<fs::path>& home) {
    std::optional<fs::path> found;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // The rest of the text is advanced before the line is parsed, so each `continue` below
        // moves on to the next line.
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);

        auto skip_blanks = [&] {
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
                line.remove_prefix(1);
        };
        skip_blanks();
        if (!line.starts_with(key)) continue;
        line.remove_prefix(key.size());
        skip_blanks();
        // Requiring '=' next also keeps a longer key that merely starts with this one from
        // matching.
        if (!line.starts_with('=')) continue;
        line.remove_prefix(1);
        skip_blanks();
        if (!line.starts_with('"')) continue;
        line.remove_prefix(1);
        bool relative = false;
        if (line.starts_with("$HOME/")) {
            // All six characters go, the slash included, because appending a path that starts with
            // a slash would replace home instead of extending it.
            line.remove_prefix(6);
            relative = true;
        } else if (!line.starts_with('/')) {
            continue;
        }
        std::string value;
        while (!line.empty() && line.front() != '"') {
            // An escaped quote is therefore kept in the value and does not end it: "/a\"b" gives
            // /a"b. A backslash that ends the line stands for itself.
            if (line.front() == '\\' && line.size() > 1) line.remove_prefix(1);
            value.push_back(line.front());
            line.remove_prefix(1);
        }
        if (relative) {
            // Without a home folder the line is skipped, and a folder found on an earlier line
            // stays.
            if (!home) continue;
            found = *home / value;
        } else {
            found = fs::path(value);
        }
    }
    return found;
}

// Lexically normal, without a trailing separator, so "/home/u/" equals "/home/u".
fs::path normalised(const fs::path& path) {
    // lexically_normal keeps a trailing separator, so it is cut off here, while "/" itself is left
    // whole. default_media_directory depends on this when it compares two folders.
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(text);
}

std::optional<fs::path> media_base(MediaKind kind, const UserFolders& folders) {
    const std::string_view key = kind == MediaKind::image ? "XDG_PICTURES_DIR" : "XDG_VIDEOS_DIR";
    std::optional<fs::path> config = folders.config_home;
    // An unset or empty config folder falls back to .config under home, as the XDG rules have it.
    if ((!config || config->empty()) && folders.home) config = *folders.home / ".config";
    if (config) {
        // A file that cannot be read and a file without a usable line both lead to the fallback
        // below. An absolute entry works even when home is unknown.
        if (auto text = platform::read_file(*config / "user-dirs.dirs", 1 << 20)) {
            if (auto dir = user_dir_from_file(*text, key, folders.home)) return normalised(*dir);
        }
    }
    if (!folders.home) return std::nullopt;
    return normalised(*folders.home / (kind == MediaKind::image ? "Pictures" : "Videos"));
}

std::optional<fs::path> absolute_from_env(const platform::EnvironmentLookup& environment,
                                          std::string_view name) {
    // A relative or empty value counts as unset, so callers get an absolute path or nothing.
    auto value = environment(name);
    if (!value || !value->starts_with('/')) return std::nullopt;
    return fs::path(*value);
}

}  // namespace

std::expected<fs::path, std::string> app_data_path(const fs::path& data_folder,
                                                   std::string_view name) {
    // The folder is created with mode 0700, for its owner alone; the named entry inside it is not
    // created.
    if (auto made = platform::create_folders(data_folder, 0700); !made)
        return std::unexpected(made.error().text());
    // Appending an empty name would add a trailing separator, so the folder is returned as it is.
    if (name.empty()) return data_folder;
    return data_folder / name;
}

std::expected<fs::path, std::string> app_data_path(std::string_view name) {
    auto folder = platform::ensure_data_folder();
    if (!folder) return std::unexpected(folder.error().text());
    if (name.empty()) return *folder;
    return *folder / name;
}

std::expected<MediaKind, std::string> media_kind_from_value(const json::Value& value) {
    // Two forms are read: "image" and {"image": null}. In the second the sole key names the kind
    // and its value must be null.
    if (value.is_string()) return media_kind_named(value.as_string());
    if (!value.is_object()) return std::unexpected(json::invalid_type(value, "string or map"));
    const json::Object& object = value.as_object();
    // The size is tested before begin() is dereferenced, so an empty object ends here.
    if (object.size() != 1)
        return std::unexpected(json::invalid_value(value, "map with a single key"));
    const auto& [name, inner] = *object.begin();
    auto kind = media_kind_named(name);
    if (!kind) return kind;
    if (!inner.is_null()) return std::unexpected(json::invalid_type(inner, "unit"));
    return kind;
}

UserFolders UserFolders::from_environment(const platform::EnvironmentLookup& environment) {
    UserFolders folders;
    folders.home = absolute_from_env(environment, "HOME");
    if (!folders.home) {
        // The account's home folder, as a login would give it.
        long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf gives -1 when it has no fixed limit, and 16384 bytes are used then.
        std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
        struct passwd entry {};
        struct passwd* result = nullptr;
        // getpwuid_r also returns 0 when there is no entry, leaving result null. pw_dir points
        // into buffer, so it is copied into a path before the buffer goes away.
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
            result != nullptr && result->pw_dir != nullptr && result->pw_dir[0] == '/')
            folders.home = fs::path(result->pw_dir);
    }
    folders.config_home = absolute_from_env(environment, "XDG_CONFIG_HOME");
    return folders;
}

std::expected<fs::path, std::string> default_media_directory(MediaKind kind,
                                                             const UserFolders& folders) {
    // Both bases are looked up whatever the kind, because the folder's name depends on whether
    // they are the same.
    const auto pictures = media_base(MediaKind::image, folders);
    const auto videos = media_base(MediaKind::recording, folders);
    const auto& base = kind == MediaKind::image ? pictures : videos;
    if (!base) return std::unexpected(std::string("unknown path"));
    fs::path folder = *base / "Quillex";
    // If both kinds share /home/u/Media, they are kept apart in Screenshots and Recordings; with
    // separate Pictures and Videos folders no such level is added.
    if (pictures && videos && *pictures == *videos)
        folder /= kind == MediaKind::image ? "Screenshots" : "Recordings";
    return folder;
}

}  // namespace quillex::file_names
