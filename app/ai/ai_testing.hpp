// A key store in memory for the AI tests, which can be made unreachable.
#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

#include "app/ai/ai_keys.hpp"

namespace quillex::ai::testing {

// The functions made by store() point back to this object, so it must outlive them and stay where
// it is. In return a test can change `entries` or `broken` later and the store follows at once.
struct MemoryStore {
    std::map<std::string, std::string, std::less<>> entries;
    bool broken = false;
    // Counts calls, failed ones too, as it goes up before `broken` is looked at.
    int touched = 0;

    KeyStore store() {
        auto down = [this] { return std::unexpected(std::string("credential store: no D-Bus")); };
        KeyStore keys{
            [this, down](std::string_view account,
                         std::string_view secret) -> std::expected<void, std::string> {
                ++touched;
                if (broken) return down();
                entries[std::string(account)] = secret;
                return {};
            },
            [this, down](std::string_view account)
                -> std::expected<std::optional<std::string>, std::string> {
                ++touched;
                if (broken) return down();
                auto it = entries.find(account);
                // A missing account is a success without a value, unlike the error of an
                // unreachable store.
                if (it == entries.end()) return std::optional<std::string>();
                return std::optional<std::string>(it->second);
            },
            [this, down](std::string_view account) -> std::expected<void, std::string> {
                ++touched;
                if (broken) return down();
                // Removing an unknown account succeeds as well.
                if (auto it = entries.find(account); it != entries.end()) entries.erase(it);
                return {};
            },
        };
        // Asks for one account after another, so results keep the order and `touched` rises by one
        // for each.
        keys.read_all = [read = keys.read](std::span<const std::string_view> accounts) {
            std::vector<std::expected<std::optional<std::string>, std::string>> out;
            for (std::string_view account : accounts) out.push_back(read(account));
            return out;
        };
        return keys;
    }
};

}  // namespace quillex::ai::testing
