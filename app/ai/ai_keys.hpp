// The providers' API keys, kept only in the desktop's credential store under
// one service, one entry per provider. No message here ever holds a key.
#pragma once

#include <array>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/ai/ai_providers.hpp"
#include "shared/json/record.hpp"

namespace quillex::ai {

inline constexpr std::string_view kAiKeyService = "com.tevran.quillex.ai";
inline constexpr std::size_t kMaxAiKeyBytes = 2048;

// The store the keys live in: libsecret in the app, a map in tests.
struct KeyStore {
    std::function<std::expected<void, std::string>(std::string_view account,
                                                   std::string_view secret)>
        write;
    std::function<std::expected<std::optional<std::string>, std::string>(std::string_view account)>
        read;
    std::function<std::expected<void, std::string>(std::string_view account)> remove;
    // The entries of several accounts, in their order, all within one
    // deadline (read one after another, an unanswering store would cost
    // the deadline once per account).
    std::function<std::vector<std::expected<std::optional<std::string>, std::string>>(
        std::span<const std::string_view> accounts)>
        read_all;
};

// The desktop's credential store (libsecret).
KeyStore system_key_store();

// Held around every access to the key entries.
std::mutex& ai_key_lock();

// Stores the trimmed key; an empty one removes the entry.
std::expected<void, std::string> store_ai_key(const KeyStore& store, std::string_view provider,
                                              std::string_view key);
// The caller holds ai_key_lock().
std::expected<std::optional<std::string>, std::string> read_ai_key(const KeyStore& store,
                                                                   Provider provider);

// Whether a key is stored, for quillex, openai, anthropic, gemini, custom.
using KeyPresence = std::array<bool, 5>;
inline constexpr std::array<Provider, 5> kKeyReportOrder{
    Provider::quillex, Provider::openai, Provider::anthropic, Provider::gemini, Provider::custom};
KeyPresence ai_key_presence(const KeyStore& store);
// The presence as the windows read it: one member a provider, in the report order.
struct KeyReport {
    bool quillex = false, openai = false, anthropic = false, gemini = false, custom = false;
};
const json::Record<KeyReport>& json_record(json::For<KeyReport>);
KeyReport key_report(const KeyPresence& presence);
// Compact JSON text, members in the report order.
std::string key_presence_json(const KeyPresence& presence);
void write_key_presence(json::Writer& w, const KeyPresence& presence);

}  // namespace quillex::ai
