// An in-memory credential store for unit tests: it records what was stored
// and removed and can be told to refuse the next writes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/upload_profiles/upload_secrets.hpp"

namespace quillex::upload_profiles::testing {

class MemorySecretStore final : public SecretStore {
  public:
    Result<void> store(std::string_view id, std::string_view secret) override {
        if (refuse_after >= 0 && static_cast<int>(stores) >= refuse_after)
            return std::unexpected(std::string("store refused"));
        ++stores;
        entries[std::string(id)] = std::string(secret);
        return {};
    }
    Result<void> remove(std::string_view id) override {
        removed.emplace_back(id);
        entries.erase(std::string(id));
        return {};
    }

    Result<std::optional<std::string>> read(std::string_view id) override {
        ++reads;
        if (fail_reads) return std::unexpected(std::string("store locked"));
        const auto it = entries.find(std::string(id));
        if (it == entries.end()) return std::optional<std::string>();
        return std::optional<std::string>(it->second);
    }

    std::map<std::string, std::string> entries;
    std::vector<std::string> removed;
    // Writes accepted before the store starts refusing; -1 never refuses.
    int refuse_after = -1;
    unsigned stores = 0;
    unsigned reads = 0;
    bool fail_reads = false;
};

}  // namespace quillex::upload_profiles::testing
