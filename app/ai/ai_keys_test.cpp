/*
 * Checks key storage and the presence report against an in-memory store, without the desktop's
 * credential store. The cases cover trimming and removal, the refusals that must happen before the
 * store is used, and the single message shown when the store fails. Presence is compared as whole
 * JSON text, so member names and their order are checked too.
 */
#include "app/ai/ai_keys.hpp"

#include <gtest/gtest.h>

#include "app/ai/ai_testing.hpp"

namespace quillex::ai {
namespace {

using testing::MemoryStore;

TEST(AiKeys, StoresTrimmedAndRemovesBlankKeys) {
    MemoryStore memory;
    const KeyStore store = memory.store();
    ASSERT_TRUE(store_ai_key(store, "openai", "  sk-1 \n").has_value());
    EXPECT_EQ(memory.entries.at("openai"), "sk-1");
    EXPECT_EQ(key_presence_json(ai_key_presence(store)),
              R"({"quillex":false,"openai":true,"anthropic":false,"gemini":false,"custom":false})");
    // Blanks remove the entry; removing a missing one succeeds.
    ASSERT_TRUE(store_ai_key(store, "openai", " \t ").has_value());
    EXPECT_FALSE(memory.entries.contains("openai"));
    ASSERT_TRUE(store_ai_key(store, "gemini", "").has_value());
    EXPECT_EQ(
        key_presence_json(ai_key_presence(store)),
        R"({"quillex":false,"openai":false,"anthropic":false,"gemini":false,"custom":false})");
}

TEST(AiKeys, LengthAndProviderChecksComeBeforeTheStore) {
    MemoryStore memory;
    const KeyStore store = memory.store();
    // Exactly the limit. The four blanks around it make the input 2052 bytes, which passes because
    // the length is measured after trimming.
    const std::string exact(2048, 'k');
    ASSERT_TRUE(store_ai_key(store, "custom", "  " + exact + "  ").has_value());
    EXPECT_EQ(memory.entries.at("custom"), exact);
    // Taken after the one successful write; an equal count at the end shows that no refused call
    // reached the store.
    const int touched = memory.touched;
    EXPECT_EQ(store_ai_key(store, "custom", exact + "k").error(), "The AI API key is too long.");
    // "mcp" is a known provider without a key; the other three fail the exact name match.
    for (const char* provider : {"mcp", "OpenAI", "", "other"})
        EXPECT_EQ(store_ai_key(store, provider, "k").error(),
                  "This AI provider does not support API keys.");
    EXPECT_EQ(memory.touched, touched);
}

TEST(AiKeys, AnUnreachableStoreHasOneMessage) {
    MemoryStore memory;
    memory.broken = true;
    const KeyStore store = memory.store();
    const std::string message = "Could not access the OS credential store for AI keys.";
    EXPECT_EQ(store_ai_key(store, "openai", "k").error(), message);
    EXPECT_EQ(store_ai_key(store, "openai", "").error(), message);
    EXPECT_EQ(read_ai_key(store, Provider::openai).error(), message);
    // The probe reports what it cannot read as absent.
    EXPECT_EQ(
        key_presence_json(ai_key_presence(store)),
        R"({"quillex":false,"openai":false,"anthropic":false,"gemini":false,"custom":false})");
}

}  // namespace
}  // namespace quillex::ai
