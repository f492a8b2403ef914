#include "app/ai/ai_keys.hpp"

#include "quillex/platform/credential_store.hpp"
#include "shared/text/text.hpp"

namespace quillex::ai {
namespace {

constexpr std::string_view kStoreFailure = "Could not access the OS credential store for AI keys.";

std::unexpected<std::string> store_failure() { return std::unexpected(std::string(kStoreFailure)); }

}  // namespace

KeyStore system_key_store() {
    return KeyStore{
        [](std::string_view account, std::string_view secret) {
            return platform::credential_store_write(
                kAiKeyService, account,
                std::string("Quillex AI key (") + std::string(account) + ")", secret);
        },
        [](std::string_view account) {
            return platform::credential_store_read(kAiKeyService, account);
        },
        [](std::string_view account) {
            return platform::credential_store_remove(kAiKeyService, account);
        },
        [](std::span<const std::string_view> accounts) {
            return platform::credential_store_read_many(kAiKeyService, accounts);
        },
    };
}

std::mutex& ai_key_lock() {
    static std::mutex lock;
    return lock;
}

std::expected<void, std::string> store_ai_key(const KeyStore& store, std::string_view provider,
                                              std::string_view key) {
    auto parsed = parse_ai_provider(provider);
    if (!parsed || *parsed == Provider::mcp)
        return std::unexpected(std::string("This AI provider does not support API keys."));
    const std::string_view trimmed = quillex::text::trim_white_space(key);
    if (trimmed.size() > kMaxAiKeyBytes)
        return std::unexpected(std::string("The AI API key is too long."));
    std::lock_guard guard(ai_key_lock());
    // The platform's own text may name the store's internals; the user gets
    // one message.
    if (trimmed.empty()) {
        if (!store.remove(provider)) return store_failure();
    } else if (!store.write(provider, trimmed)) {
        return store_failure();
    }
    return {};
}

std::expected<std::optional<std::string>, std::string> read_ai_key(const KeyStore& store,
                                                                   Provider provider) {
    auto key = store.read(provider_id(provider));
    if (!key) return store_failure();
    return std::move(*key);
}

KeyPresence ai_key_presence(const KeyStore& store) {
    std::array<std::string_view, kKeyReportOrder.size()> accounts;
    for (std::size_t i = 0; i < accounts.size(); ++i) accounts[i] = provider_id(kKeyReportOrder[i]);
    std::lock_guard guard(ai_key_lock());
    const auto keys = store.read_all(accounts);
    KeyPresence presence{};
    for (std::size_t i = 0; i < presence.size() && i < keys.size(); ++i)
        presence[i] = keys[i] && keys[i]->has_value();
    return presence;
}

void write_key_presence(json::Writer& w, const KeyPresence& presence) {
    w.begin_object();
    for (std::size_t i = 0; i < kKeyReportOrder.size(); ++i)
        w.field(provider_id(kKeyReportOrder[i]), presence[i]);
    w.end_object();
}

std::string key_presence_json(const KeyPresence& presence) {
    json::Writer w;
    write_key_presence(w, presence);
    return w.take();
}

}  // namespace quillex::ai
