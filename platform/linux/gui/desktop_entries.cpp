#include "quillex/platform/desktop_entries.hpp"

#include <fmt/format.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace quillex::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDesktopGroup = "Desktop Entry";
constexpr std::string_view kDefaultsGroup = "Default Applications";
constexpr std::string_view kAddedGroup = "Added Associations";
constexpr std::string_view kOwnerKey = "X-Quillex-Owner";

std::string error_text(const fs::path& path, const IoError& error) {
    return fmt::format("{}: {}", path.string(), error.text());
}

bool valid_utf8(std::string_view text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// What sits at a path, without following a link there.
enum class Found { nothing, regular_file, other };

std::expected<Found, std::string> look_at(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return Found::nothing;
        return std::unexpected(error_text(path, IoError::from_errno(errno)));
    }
    return S_ISREG(info.st_mode) ? Found::regular_file : Found::other;
}

// The bytes of a regular file; nothing when there is no file. A link or any
// other kind of file in its place is an error: we neither follow nor replace it.
std::expected<std::optional<std::string>, std::string> read_own_file(const fs::path& path) {
    auto found = look_at(path);
    if (!found) return std::unexpected(found.error());
    if (*found == Found::nothing) return std::optional<std::string>();
    if (*found == Found::other)
        return std::unexpected(
            fmt::format("{}: not a regular file; left unchanged", path.string()));
    auto bytes = read_file(path, 1u << 20);
    if (!bytes) {
        if (bytes.error().code == ENOENT) return std::optional<std::string>();
        return std::unexpected(error_text(path, bytes.error()));
    }
    return std::optional<std::string>(std::move(*bytes));
}

EntryResult write_own_file(const fs::path& path, std::string_view bytes) {
    if (auto made = create_folders(path.parent_path(), 0700); !made)
        return std::unexpected(error_text(path.parent_path(), made.error()));
    auto found = look_at(path);
    if (!found) return std::unexpected(found.error());
    if (*found == Found::other)
        return std::unexpected(
            fmt::format("{}: not a regular file; left unchanged", path.string()));
    if (auto written = write_file_atomic(path, bytes); !written)
        return std::unexpected(error_text(path, written.error()));
    return {};
}

EntryResult remove_own_file(const fs::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return std::unexpected(error_text(path, IoError::from_errno(errno)));
    return {};
}

// ---- key files (the Desktop Entry format) ----

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::optional<std::string_view> group_name(std::string_view line) {
    line = trim(line);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
        return line.substr(1, line.size() - 2);
    return std::nullopt;
}

struct KeyValue {
    std::string_view key;
    std::string_view value;
};

std::optional<KeyValue> key_value(std::string_view line) {
    const std::string_view trimmed = trim(line);
    if (trimmed.empty() || trimmed.front() == '#') return std::nullopt;
    const auto equals = trimmed.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    return KeyValue{trim(trimmed.substr(0, equals)), trim(trimmed.substr(equals + 1))};
}

// The raw value of `key` in `group`; the first occurrence counts.
std::optional<std::string_view> find_value(std::string_view text, std::string_view group,
                                           std::string_view key) {
    bool inside = false;
    for (std::string_view line : split_lines(text)) {
        if (auto name = group_name(line)) {
            inside = *name == group;
            continue;
        }
        if (!inside) continue;
        if (auto kv = key_value(line); kv && kv->key == key) return kv->value;
    }
    return std::nullopt;
}

// A string value with its escapes (\s \n \t \r \\) resolved.
std::string unescape_value(std::string_view raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            out += raw[i];
            continue;
        }
        const char next = raw[++i];
        switch (next) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                out += next;
                break;
        }
    }
    return out;
}

// The first Exec argument when it is double-quoted, with its escapes
// resolved; nothing when the line does not start with a quoted argument.
std::optional<std::string> quoted_program(std::string_view exec) {
    if (exec.empty() || exec.front() != '"') return std::nullopt;
    std::string path;
    for (std::size_t i = 1; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == '"') return path;
        if (c == '\\' && i + 1 < exec.size()) {
            path += exec[++i];
        } else if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
            path += '%';
            ++i;
        } else {
            path += c;
        }
    }
    return std::nullopt;
}

// Sets (or with `value` empty removes) `key` in `group`, keeping every other
// line as it is. A new key goes after the group's last line that is not
// blank; a missing group is appended.
std::string with_key(std::string_view text, std::string_view group, std::string_view key,
                     std::optional<std::string> value) {
    std::string out;
    bool inside = false;
    bool group_seen = false;
    bool written = !value;
    std::size_t insert_at = 0;
    auto place_value = [&] {
        if (written) return;
        out.insert(insert_at, fmt::format("{}={}\n", key, *value));
        written = true;
    };
    for (std::string_view line : split_lines(text)) {
        if (auto name = group_name(line)) {
            if (inside) place_value();
            inside = *name == group;
            group_seen = group_seen || inside;
            out.append(line);
            out += '\n';
            insert_at = out.size();
            continue;
        }
        if (inside) {
            if (auto kv = key_value(line); kv && kv->key == key) {
                if (!written) {
                    out += fmt::format("{}={}\n", key, *value);
                    written = true;
                    insert_at = out.size();
                }
                continue;
            }
        }
        out.append(line);
        out += '\n';
        if (inside && !trim(line).empty()) insert_at = out.size();
    }
    if (inside) place_value();
    if (!group_seen && !written) {
        if (!out.empty() && !out.ends_with("\n\n")) out += '\n';
        out += fmt::format("[{}]\n{}={}\n", group, key, *value);
    }
    return out;
}

std::vector<std::string> split_list(std::string_view raw) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= raw.size()) {
        auto end = raw.find(';', start);
        if (end == std::string_view::npos) end = raw.size();
        std::string_view item = trim(raw.substr(start, end - start));
        if (!item.empty()) items.emplace_back(item);
        start = end + 1;
    }
    return items;
}

std::optional<std::string> join_list(const std::vector<std::string>& items) {
    if (items.empty()) return std::nullopt;
    std::string out;
    for (const auto& item : items) out += item + ";";
    return out;
}

// ---- the two entries ----

std::expected<std::string, std::string> program_argument(const DesktopEntryPlace& place) {
    if (!place.executable) return std::unexpected(std::string(kInvalidExecutablePath));
    auto program = place.executable();
    if (!program) return std::unexpected(program.error().text());
    auto quoted = desktop_exec_argument(program->string());
    if (!quoted) return std::unexpected(quoted.error());
    return *quoted;
}

std::string autostart_entry_text(std::string_view program) {
    return fmt::format(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=quillex\n"
        "Comment=Start quillex in the background at sign-in\n"
        "Exec={} --background\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n"
        "Hidden=false\n",
        program);
}

std::string handler_entry_text(std::string_view program) {
    return fmt::format(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=quillex\n"
        "Comment=Opens quillex:// launcher links\n"
        "Exec={} --automation-url %u\n"
        "MimeType={};\n"
        "NoDisplay=true\n"
        "Terminal=false\n"
        "{}={}\n",
        program, kSchemeHandlerMime, kOwnerKey, kSchemeOwner);
}

// Who holds the quillex:// scheme in the user's folders.
struct SchemeState {
    bool exists = false;
    bool ours = false;
    std::optional<std::string> mimeapps;  // the file's bytes, when it exists
};

std::expected<SchemeState, std::string> scheme_state(const XdgFolders& folders) {
    auto mimeapps = read_own_file(mimeapps_list_path(folders));
    if (!mimeapps) return std::unexpected(mimeapps.error());
    auto entry = read_own_file(scheme_handler_entry_path(folders));
    if (!entry) return std::unexpected(entry.error());

    std::optional<std::string> default_handler;
    if (*mimeapps) {
        if (auto raw = find_value(**mimeapps, kDefaultsGroup, kSchemeHandlerMime)) {
            auto handlers = split_list(*raw);
            if (!handlers.empty()) default_handler = handlers.front();
        }
    }
    SchemeState state;
    state.mimeapps = std::move(*mimeapps);
    state.exists = default_handler.has_value() || entry->has_value();
    const bool default_ok = !default_handler || *default_handler == kSchemeHandlerEntry;
    const bool entry_ok =
        !*entry || find_value(**entry, kDesktopGroup, kOwnerKey) == std::optional(kSchemeOwner);
    state.ours = state.exists && default_ok && entry_ok;
    return state;
}

// mimeapps.list with our handler made the default (on) or taken out (off).
std::string mimeapps_with_handler(std::string_view text, bool enable) {
    std::vector<std::string> added;
    if (auto raw = find_value(text, kAddedGroup, kSchemeHandlerMime)) added = split_list(*raw);
    std::erase(added, std::string(kSchemeHandlerEntry));
    std::optional<std::string> default_value;
    if (enable) {
        added.insert(added.begin(), std::string(kSchemeHandlerEntry));
        default_value = std::string(kSchemeHandlerEntry) + ";";
    }
    std::string out = with_key(text, kDefaultsGroup, kSchemeHandlerMime, default_value);
    return with_key(out, kAddedGroup, kSchemeHandlerMime, join_list(added));
}

}  // namespace

std::expected<XdgFolders, std::string> XdgFolders::from_environment(
    const EnvironmentLookup& environment) {
    auto absolute = [&](std::string_view name) -> std::optional<fs::path> {
        auto value = environment(name);
        if (value && !value->empty() && value->front() == '/') return fs::path(*value);
        return std::nullopt;
    };
    auto home = absolute("HOME");
    auto config = absolute("XDG_CONFIG_HOME");
    auto data = absolute("XDG_DATA_HOME");
    if ((!config || !data) && !home)
        return std::unexpected(std::string("HOME is not set to an absolute folder"));
    return XdgFolders{config ? *config : *home / ".config",
                      data ? *data : *home / ".local" / "share"};
}

fs::path autostart_entry_path(const XdgFolders& folders) {
    return folders.config_home / "autostart" / "quillex.desktop";
}
fs::path scheme_handler_entry_path(const XdgFolders& folders) {
    return folders.data_home / "applications" / std::string(kSchemeHandlerEntry);
}
fs::path mimeapps_list_path(const XdgFolders& folders) {
    return folders.config_home / "mimeapps.list";
}

std::expected<std::string, std::string> desktop_exec_argument(std::string_view argument) {
    if (!valid_utf8(argument)) return std::unexpected(std::string(kInvalidExecutablePath));
    // Inside double quotes the launcher takes \" \` \$ \\ as the character
    // itself; "%%" is a literal percent. The whole value is then a string
    // value, whose own escape character is the backslash again.
    std::string quoted = "\"";
    for (const char c : argument) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return std::unexpected(std::string(kInvalidExecutablePath));
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    std::string escaped;
    for (const char c : quoted) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::expected<bool, std::string> read_autostart_status(const XdgFolders& folders) {
    const fs::path path = autostart_entry_path(folders);
    auto found = look_at(path);
    if (!found) return std::unexpected(found.error());
    if (*found != Found::regular_file) return false;
    auto bytes = read_own_file(path);
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) return false;
    if (!valid_utf8(**bytes))
        return std::unexpected(fmt::format("{}: not valid UTF-8", path.string()));
    auto exec = find_value(**bytes, kDesktopGroup, "Exec");
    if (!exec) return false;
    auto program = quoted_program(unescape_value(*exec));
    if (!program || program->empty()) return false;
    std::error_code error;
    const auto status = fs::status(*program, error);
    if (error || !fs::exists(status) || fs::is_directory(status)) return false;
    auto hidden = find_value(**bytes, kDesktopGroup, "Hidden");
    if (hidden && *hidden == "true") return false;
    // The desktop's own startup list turns an entry off with this key.
    auto enabled = find_value(**bytes, kDesktopGroup, "X-GNOME-Autostart-enabled");
    return !(enabled && *enabled == "false");
}

EntryResult set_autostart_entry(const DesktopEntryPlace& place, bool enable) {
    const fs::path path = autostart_entry_path(place.folders);
    if (!enable) {
        auto found = look_at(path);
        if (!found || *found != Found::regular_file) return {};
        return remove_own_file(path);
    }
    auto program = program_argument(place);
    if (!program) return std::unexpected(program.error());
    return write_own_file(path, autostart_entry_text(*program));
}

std::expected<std::optional<std::string>, std::string> read_autostart_entry(
    const XdgFolders& folders) {
    // A folder or a link in the entry's place is not ours: switching off
    // leaves it alone, so there is nothing of it to keep for a restore.
    const fs::path path = autostart_entry_path(folders);
    auto found = look_at(path);
    if (!found) return std::unexpected(found.error());
    if (*found == Found::other) return std::optional<std::string>();
    return read_own_file(path);
}

EntryResult restore_autostart_entry(const XdgFolders& folders,
                                    const std::optional<std::string>& entry) {
    const fs::path path = autostart_entry_path(folders);
    if (entry) return write_own_file(path, *entry);
    auto found = look_at(path);
    if (!found) return std::unexpected(found.error());
    // No change writes over something that is not a regular file, so what
    // stands there now was there before.
    if (*found == Found::other) return {};
    return remove_own_file(path);
}

EntryResult set_url_scheme_registration(const DesktopEntryPlace& place, bool enable) {
    auto state = scheme_state(place.folders);
    if (!state) return std::unexpected(state.error());
    if (state->exists && !state->ours) {
        if (enable) return std::unexpected(std::string(kSchemeForeign));
        return {};
    }
    const fs::path entry = scheme_handler_entry_path(place.folders);
    const fs::path mimeapps = mimeapps_list_path(place.folders);
    const std::string old_list = state->mimeapps.value_or("");
    if (!enable) {
        if (!state->exists) return {};
        if (auto removed = remove_own_file(entry); !removed) return removed;
        if (!state->mimeapps) return {};
        const std::string next = mimeapps_with_handler(old_list, false);
        if (next == old_list) return {};
        return write_own_file(mimeapps, next);
    }
    auto program = program_argument(place);
    if (!program) return std::unexpected(program.error());
    auto registered = [&]() -> EntryResult {
        if (auto written = write_own_file(entry, handler_entry_text(*program)); !written)
            return written;
        const std::string next = mimeapps_with_handler(old_list, true);
        if (state->mimeapps && next == old_list) return {};
        return write_own_file(mimeapps, next);
    }();
    // A first registration that fails half-way leaves nothing behind. The
    // list is written last, so only the entry can be left over.
    if (!registered && !state->exists) (void)remove_own_file(entry);
    return registered;
}

}  // namespace quillex::platform
