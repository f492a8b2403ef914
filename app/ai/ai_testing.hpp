// A key store in memory for the AI tests, which can be made unreachable.
#pragma once

#include <map>
#include <string>

#include "app/ai/ai_keys.hpp"

namespace quillex::ai::testing {

struct MemoryStore {
    std::map<std::string, std::string, std::less<>> entries;
    bool broken = false;
    int touched = 0;

    KeyStore store() {
        auto down = [this] { return std::unexpected(std::string("credential store: no D-Bus")); };
        return KeyStore{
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
                if (it == entries.end()) return std::optional<std::string>();
                return std::optional<std::string>(it->second);
            },
            [this, down](std::string_view account) -> std::expected<void, std::string> {
                ++touched;
                if (broken) return down();
                if (auto it = entries.find(account); it != entries.end()) entries.erase(it);
                return {};
            },
        };
    }
};

}  // namespace quillex::ai::testing
