#include "app/shell/status_word.hpp"

#include <vector>

#include "app/shell/shared_ops.hpp"

namespace quillex::shell {

std::string ok_status_text() { return "tamam"; }

namespace {

std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> parts;
    std::string current;
    bool rooted = !path.empty() && (path.front() == '/' || path.front() == '\\');
    if (rooted) parts.emplace_back("/");
    for (char c : path) {
        if (c == '/' || c == '\\') {
            if (!current.empty()) parts.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) parts.push_back(std::move(current));
    // "." steps do not change where a path leads.
    std::erase(parts, std::string("."));
    return parts;
}

}  // namespace

bool bare_name_joins_to(const std::filesystem::path& directory, const std::filesystem::path& target,
                        std::string_view name) {
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return false;
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos)
        return false;
    auto joined = components(directory.native());
    joined.emplace_back(name);
    return joined == components(target.native());
}

void browser_registration_thread_main(std::mutex& registration_lock,
                                      const std::atomic<bool>& integration_enabled,
                                      const std::function<void(bool)>& register_browsers) {
    std::lock_guard lock(registration_lock);
    register_browsers(integration_enabled.load());
}

}  // namespace quillex::shell
