/*
 * Pins what the message reader, the base64 decoder and the reply writer produce, mostly by exact
 * text. Refused frames are written out as raw JSON and go through one helper, so a reworded reader
 * message breaks these tests. Accepted frames come largely from builder functions, and the tests
 * then look into the variant that was read. No session is involved, so the order of messages plays
 * no part here.
 */
#include "bridge/protocol.hpp"

#include <gtest/gtest.h>

#include "bridge/bridge_testing.hpp"

namespace quillex::bridge {
namespace {

// Returns the word "accepted" when the frame is read, so a frame that should have been refused
// shows up as a text mismatch. The code check only records a failure, and the text is still
// returned and compared.
std::string refusal(std::string_view frame) {
    auto read = read_extension_message(frame);
    if (read) return "accepted";
    EXPECT_EQ(read.error().code, ErrorCode::BadMessage) << frame;
    return read.error().message;
}

TEST(ReadExtensionMessage, RefusesWithTheReadersText) {
    // The head stops after the comma behind zoom, so a case can supply its own viewport and doc.
    const std::string section_head =
        R"({"type":"section","job":"j","seq":1,"index":0,"title":"","url":"","dpr":1,"zoom":1,)";
    // Faults found while looking for the type key carry a position, while faults inside a kind's
    // own fields do not. Columns count from 1: the second "type" key in the third frame ends at
    // column 22, and the closing brace of the second frame is column 37.
    const struct {
        std::string frame;
        std::string message;
    } cases[] = {
        {R"({"v":1,"ext":"1","browser":"firefox","extra":0,"type":"hello"})",
         "unknown field `extra`, expected one of `v`, `ext`, `browser`"},
        {R"({"v":1,"ext":"1","browser":"firefox"})", "missing field `type` at line 1 column 37"},
        {R"({"type":"hello","type":"hello","v":1,"ext":"1","browser":"firefox"})",
         "duplicate field `type` at line 1 column 22"},
        {R"({"type":"welcome"})",
         "unknown variant `welcome`, expected one of `hello`, `begin`, `section`, `tile`, "
         "`source`, `layer`, `commit`, `abort` at line 1 column 17"},
        {R"({"type":"hello","v":1,"v":1,"ext":"1","browser":"firefox"})", "duplicate field `v`"},
        {R"({"type":"hello","v":1,"ext":"1","browser":"Chrome"})",
         "unknown variant `Chrome`, expected one of `chrome`, `edge`, `chromium`, `brave`, "
         "`vivaldi`, `opera`, `arc`, `firefox`, `other`"},
        {R"({"type":"hello","v":1,"ext":null,"browser":"firefox"})",
         "invalid type: unit value, expected a string"},
        {R"({"type":"commit","job":"j","seq":3.0,"tiles":1})",
         "invalid type: floating point `3.0`, expected u64"},
        {R"({"type":"commit","job":"j","seq":-1,"tiles":1})",
         "invalid value: integer `-1`, expected u64"},
        {R"({"type":"layer","job":"j","seq":1,"section":4294967296,"text":[],"links":[]})",
         "invalid value: integer `4294967296`, expected u32"},
        {section_head + R"("viewport":null,"doc":{"w":1,"h":1}})",
         "invalid type: unit value, expected struct CssSize"},
        {R"({"type":"tile","job":"j","seq":1,"section":0,"x":0,"y":0,"w":1,"h":1,"masked":[],)"
         R"("mime":"image/gif","data":"QQ=="})",
         "unknown variant `image/gif`, expected `image/png` or `image/jpeg`"},
        {R"({"type":"abort","job":"j"})", "missing field `seq`"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"[1]",
         "invalid type: sequence, expected internally tagged enum ExtensionMessage at line 1 "
         "column 0"},
        {R"({"type":"abort","job":"j","seq":1} x)", "trailing characters at line 1 column 36"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.frame), c.message) << c.frame;
}

TEST(ReadExtensionMessage, RefusesBrokenTextAndDeepNesting) {
    // The raw byte 0xFF cannot occur in UTF-8. Only the refusal is tested here, not its wording.
    EXPECT_NE(refusal("{\"type\":\"hello\",\"v\":1,\"ext\":\"\xff\",\"browser\":\"firefox\"}"),
              "accepted");
    EXPECT_NE(refusal("5"), "accepted");
    std::string deep = R"({"type":"layer","job":"j","seq":1,"section":0,"links":[],"text":)";
    // The message object is the first level: 127 levels are read, 128 are not.
    EXPECT_EQ(refusal(deep + std::string(126, '[') + std::string(126, ']') + "}"),
              "invalid type: sequence, expected a string");
    // The first 24 characters are exactly the phrase compared, so whatever follows it is left
    // open.
    EXPECT_EQ(refusal(deep + std::string(127, '[') + std::string(127, ']') + "}").substr(0, 24),
              "recursion limit exceeded");
}

TEST(ReadExtensionMessage, ReadsEachKind) {
    using namespace testing;
    // White space around the object is allowed, and the type key may come last.
    auto hello_msg = read_extension_message(
        " \n{\"browser\":\"firefox\",\"v\":1,\"ext\":\"1.0\",\"type\":\"hello\"} \r\n\t");
    ASSERT_TRUE(hello_msg) << hello_msg.error().message;
    EXPECT_EQ(std::get<Hello>(*hello_msg).browser, Browser::firefox);

    // An explicit null in an optional field reads as an empty optional, unlike the null viewport
    // refused above.
    auto s = read_extension_message(section(1, 0, R"(,"viewportClip":null)"));
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(std::get<Section>(*s).dpr, 2.0);
    EXPECT_FALSE(std::get<Section>(*s).viewportClip);
    EXPECT_FALSE(std::get<Section>(*s).docCrop);

    // The total is 2^32, which a 32-bit field would turn into 0.
    auto src = read_extension_message(source(2, 0, 4294967296, 0, false, "QQ=="));
    ASSERT_TRUE(src) << src.error().message;
    EXPECT_EQ(std::get<Source>(*src).total, 4294967296u);
    EXPECT_FALSE(std::get<Source>(*src).sha256);

    // Hello is left out because it has no job id for message_job to point at.
    for (const std::string& text :
         {begin(), tile(2, 0, "QQ=="), layer(3, 0, "x"), commit(4, 1), abort_job(5)}) {
        auto m = read_extension_message(text);
        ASSERT_TRUE(m) << text << ": " << m.error().message;
        EXPECT_EQ(*message_job(*m), job_id);
    }
    auto t = read_extension_message(tile(2, 0, "QQ==", "image/jpeg"));
    ASSERT_TRUE(t);
    EXPECT_EQ(std::get<Tile>(*t).mime, TileMime::jpeg);
    EXPECT_EQ(message_seq(*t), 2u);
}

TEST(DecodeBase64Data, CanonicalOnly) {
    EXPECT_EQ(decode_base64_data("QQ==").value(), std::vector<std::uint8_t>{0x41});
    EXPECT_EQ(decode_base64_data("QUJDRA==").value(),
              (std::vector<std::uint8_t>{'A', 'B', 'C', 'D'}));
    EXPECT_TRUE(decode_base64_data("").value().empty());
    // Length is tested before content, so "QUFBQ" fails on its five characters. "QR==" would give
    // the same byte 0x41 as "QQ==", but its unused low bits are not zero, so it is not canonical.
    const struct {
        std::string_view text;
        std::string_view message;
    } refused[] = {
        {"QQ", "Base64 data has a length that is not a multiple of 4."},
        {"QUFBQ", "Base64 data has a length that is not a multiple of 4."},
        {"QR==", "Data is not valid canonical base64."},
        {"Q===", "Data is not valid canonical base64."},
        {"QQ=A", "Data is not valid canonical base64."},
        {"Q Q=", "Data is not valid canonical base64."},
        {"QUF!QUFB", "Data is not valid canonical base64."},
        {"QQ==QUFB", "Data is not valid canonical base64."},
    };
    for (const auto& c : refused) {
        auto d = decode_base64_data(c.text);
        ASSERT_FALSE(d) << c.text;
        EXPECT_EQ(d.error(), (BridgeError{ErrorCode::BadMessage, std::string(c.message)}));
    }
}

TEST(ResponseText, KeysInTheirOrder) {
    // Whole strings are compared, so moving a key fails the test, and so does changing the host
    // version or either size limit.
    EXPECT_EQ(
        response_text(HelloReply{true}).value(),
        R"({"type":"hello","v":1,"host":"0.4.3","app":"found","maxMessageBytes":33554432,"maxJobBytes":1073741824})");
    EXPECT_EQ(response_text(AckReply{"j", 7}).value(), R"({"type":"ack","job":"j","seq":7})");
    EXPECT_EQ(response_text(AcceptedReply{"j", "ab"}).value(),
              R"({"type":"accepted","job":"j","documentId":"ab"})");
    // A missing job id is written as null, not left out.
    EXPECT_EQ(response_text(ErrorReply{std::nullopt, ErrorCode::BadMessage, "a\"\n\x01"}).value(),
              R"({"type":"error","job":null,"code":"bad_message","message":"a\"\n\u0001"})");
    // The message alone, at 70000 bytes, is over the limit of 65536.
    EXPECT_EQ(response_text(ErrorReply{"j", ErrorCode::Busy, std::string(70000, 'x')}).error(),
              "Reply exceeds 64 KiB.");
}

}  // namespace
}  // namespace quillex::bridge
