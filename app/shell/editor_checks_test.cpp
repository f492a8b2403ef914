/*
 * Pins the edges of the editor checks with in-memory bodies and hand-built headers: which length
 * pairs split a body, where the size limits fall, how header text is decoded, and when the session
 * callback runs. The table tests print the label or input of a failing row, so a new case needs
 * only a row. The limit tests build bodies of the real maximum size, so the whole-image one
 * allocates at least 280,000,000 bytes.
 */
#include "app/shell/editor_checks.hpp"

#include <gtest/gtest.h>

namespace quillex::shell {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(EditorPayload, SplitFormTakesBothImagesAndTheDocument) {
    // Lengths 3 and 2 cut the body at offsets 3 and 5; the bytes from offset 5 on are parsed as
    // JSON.
    const auto body = bytes_of("FFFSS{\"a\":1}");
    auto payload = validate_editor_payload_sizes(body, 3, 2);
    ASSERT_TRUE(payload);
    EXPECT_EQ(std::string(payload->flattened.begin(), payload->flattened.end()), "FFF");
    ASSERT_TRUE(payload->source);
    EXPECT_EQ(std::string(payload->source->begin(), payload->source->end()), "SS");
    ASSERT_TRUE(payload->annotations);
    EXPECT_EQ(json::write(*payload->annotations), "{\"a\":1}");
}

TEST(EditorPayload, RefusedCombinations) {
    // Seven bytes: lengths 5 and 3 would need eight, 5 and 2 leave nothing to parse, and 2 and 2
    // leave "S[]".
    const auto body = bytes_of("FFFSS[]");
    struct Case {
        const char* what;
        std::optional<std::uint64_t> f, s;
    } cases[] = {
        {"source length alone", std::nullopt, 2},
        {"flattened length alone", 3, std::nullopt},
        {"zero flattened", 0, 2},
        {"zero source", 3, 0},
        {"lengths past the body", 5, 3},
        {"empty remainder is not JSON", 5, 2},
        {"remainder not JSON", 2, 2},
        {"image over the limit", kMaxEditorImageBytes + 1, 1},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(validate_editor_payload_sizes(body, c.f, c.s)) << c.what;
}

TEST(EditorPayload, AnnotationRemainderLimit) {
    auto body_with_remainder = [](std::size_t n) {
        std::vector<std::uint8_t> body = bytes_of("FS");
        body.push_back('"');
        // The two quotes count toward n, hence n - 2 fill bytes. The remainder is then one valid
        // JSON string of exactly n bytes, so the size limit alone decides the result.
        body.insert(body.end(), n - 2, 'x');
        body.push_back('"');
        return body;
    };
    EXPECT_TRUE(
        validate_editor_payload_sizes(body_with_remainder(kMaxEditorAnnotationBytes), 1, 1));
    EXPECT_FALSE(
        validate_editor_payload_sizes(body_with_remainder(kMaxEditorAnnotationBytes + 1), 1, 1));
}

TEST(EditorPayload, WholeFormLimit) {
    std::vector<std::uint8_t> body(kMaxEditorImageBytes, 0);
    auto whole = validate_editor_payload_sizes(body, std::nullopt, std::nullopt);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->flattened.size(), kMaxEditorImageBytes);
    EXPECT_FALSE(whole->source);
    EXPECT_FALSE(whole->annotations);
    // This may move the buffer that the spans in `whole` point into, so `whole` must not be read
    // after it.
    body.push_back(0);
    EXPECT_FALSE(validate_editor_payload_sizes(body, std::nullopt, std::nullopt));
}

TEST(EditorHeaderText, PrintableAsciiFormDecoded) {
    struct Case {
        std::string value;
        std::optional<std::string> text;
    } cases[] = {
        {"a+b%21", "a b!"},
        {"&&first=1&second", "first"},
        {"%2Fhome%2Fme%2Fout.png", "/home/me/out.png"},
        {"tab\there", "tab\there"},
        {"100%", "100%"},
        {"", std::nullopt},
        {"&&&", std::nullopt},
        {"bad\x7f", std::nullopt},
        {"caf\xc3\xa9", std::nullopt},
    };
    for (const Case& c : cases) {
        // The header's case differs from the name looked up, so each row that expects text also
        // depends on case-insensitive matching.
        const std::vector<platform::Header> headers{{"Quillex-Editor-Destination", c.value}};
        EXPECT_EQ(editor_request_header_text(headers, "quillex-editor-destination"), c.text)
            << c.value;
    }
    EXPECT_EQ(editor_request_header_text({}, "quillex-editor-destination"), std::nullopt);
}

TEST(EditorSession, OnlyTheEditorWindowIsAsked) {
    // Counts the calls, to show that another window is permitted without the session being asked
    // at all.
    int asked = 0;
    auto forbidding = [&]() -> std::optional<bool> {
        ++asked;
        return false;
    };
    EXPECT_TRUE(editor_session_permits("main", forbidding));
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(editor_session_permits("image-editor", forbidding));
    EXPECT_TRUE(editor_session_permits("image-editor", [] { return std::optional<bool>(); }));
    EXPECT_TRUE(editor_session_permits("image-editor", [] { return std::optional<bool>(true); }));
}

}  // namespace
}  // namespace quillex::shell
