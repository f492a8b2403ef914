/*
 * Stores, reads and reports the providers' API keys through a KeyStore, whose callbacks keep this
 * logic apart from the platform's credential calls. A key is written under the provider name as
 * given and read back under provider_id(), so the two spellings must agree. Storing and the
 * presence report take ai_key_lock() themselves, while reading leaves the lock to its caller.
 * Presence flags travel by position from the store's answers into KeyReport and from there to
 * JSON.
 */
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
    // Function-local, so the first caller creates it, even when several threads arrive at once. It
    // is not recursive: a thread that already holds it must not call store_ai_key or
    // ai_key_presence.
    static std::mutex lock;
    return lock;
}

std::expected<void, std::string> store_ai_key(const KeyStore& store, std::string_view provider,
                                              std::string_view key) {
    auto parsed = parse_ai_provider(provider);
    // mcp parses as a provider but takes no key, so it gets the same refusal as an unknown name.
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
    // provider_id returns views of string literals, so these stay valid for the whole call.
    for (std::size_t i = 0; i < accounts.size(); ++i) accounts[i] = provider_id(kKeyReportOrder[i]);
    std::lock_guard guard(ai_key_lock());
    const auto keys = store.read_all(accounts);
    KeyPresence presence{};
    // A failed read and an absent entry both give false. Bounding by keys.size() leaves the
    // remaining flags false if the store answers with fewer results than asked.
    for (std::size_t i = 0; i < presence.size() && i < keys.size(); ++i)
        presence[i] = keys[i] && keys[i]->has_value();
    return presence;
}

const json::Record<KeyReport>& json_record(json::For<KeyReport>) {
    static const auto record = json::Record<KeyReport>("KeyReport")
                                   .field("quillex", &KeyReport::quillex)
                                   .field("openai", &KeyReport::openai)
                                   .field("anthropic", &KeyReport::anthropic)
                                   .field("gemini", &KeyReport::gemini)
                                   .field("custom", &KeyReport::custom);
    return record;
}

KeyReport key_report(const KeyPresence& presence) {
    // The return below fills KeyReport by position. If kKeyReportOrder changed alone, one
    // provider's key would show under another's name; this makes that a compile error.
    static_assert(kKeyReportOrder[0] == Provider::quillex &&
                  kKeyReportOrder[1] == Provider::openai &&
                  kKeyReportOrder[2] == Provider::anthropic &&
                  kKeyReportOrder[3] == Provider::gemini && kKeyReportOrder[4] == Provider::custom);
    return {presence[0], presence[1], presence[2], presence[3], presence[4]};
}

void write_key_presence(json::Writer& w, const KeyPresence& presence) {
    json::write_value(w, key_report(presence));
}

std::string key_presence_json(const KeyPresence& presence) {
    return json::to_text(key_report(presence));
}

}  // namespace quillex::ai
