/*
 * Pins the exact text that requests and replies are written as and which bodies the strict readers
 * accept, then checks the helpers beside them: password cutting, page caps, failure messages and
 * the frame length. Encoded bodies are compared as whole strings, so a changed member name, order
 * or number format fails here before the two sides of the protocol disagree. The reader tests are
 * tables that pair an input with the expected outcome and print the input on a mismatch, so a new
 * rule can be pinned with a new row.
 */
#include "shared/pdf/pdf_worker_protocol.hpp"

#include <gtest/gtest.h>

namespace quillex::pdf {
namespace {

TEST(WorkerProtocol, RequestsRoundTripWithEveryMemberWritten) {
    // An absent password is written as null rather than left out, while the reader takes both
    // forms, as the openStaged rows of RequestReaderIsStrict show.
    EXPECT_EQ(encode_request(OpenRequest{12, std::nullopt}),
              R"({"op":"open","bytes":12,"password":null})");
    EXPECT_EQ(encode_request(TextRequest{1, 2, 3}),
              R"({"op":"text","page":1,"width":2,"height":3})");
    // One request for each alternative of the variant; a new kind of request needs an entry here,
    // or its round trip goes untested.
    const PdfWorkerRequest requests[] = {InspectRequest{0}, OpenRequest{5, "pw"},
                                         OpenStagedRequest{}, RenderRequest{3, 72.5},
                                         TextRequest{0, 10, 20}};
    for (const auto& request : requests) {
        const auto decoded = decode_request(encode_request(request));
        ASSERT_TRUE(decoded.has_value()) << encode_request(request);
        // The request structs have no operator==, so the decoded value is compared by encoding it
        // a second time.
        EXPECT_EQ(encode_request(*decoded), encode_request(request));
    }
}

TEST(WorkerProtocol, PasswordsKeepAtMost127BytesOfWholeCharacters) {
    // 127 bytes is the limit itself and stays whole; one more byte is cut off.
    EXPECT_EQ(pdf_library_password(std::string(127, 'a')), std::string(127, 'a'));
    EXPECT_EQ(pdf_library_password(std::string(128, 'a')), std::string(127, 'a'));
    std::string turkish;
    // The hundred characters make 200 bytes with boundaries at even offsets, so the last boundary
    // within 127 bytes is 126, after 63 characters.
    for (int i = 0; i < 100; ++i) turkish += "\xC5\x9F";  // U+015F, two bytes
    // Byte 127 falls inside a character, which is left out whole.
    EXPECT_EQ(pdf_library_password(turkish), turkish.substr(0, 126));
    // One leading ASCII byte moves the boundaries to odd offsets: 1 + 2 * 63 = 127, so here the
    // full limit is used.
    EXPECT_EQ(pdf_library_password("a" + turkish), ("a" + turkish).substr(0, 127));
}

TEST(WorkerProtocol, RequestReaderIsStrict) {
    // Members may come in any order and white space may surround the object, but names are
    // case-sensitive. A page is a 32-bit integer: 4294967296 is one past the largest, and 1.0 is
    // refused although it is a whole number, while dpi accepts a plain 1.
    const std::pair<std::string_view, bool> cases[] = {
        {R"({"bytes":3,"op":"inspect"})", true},
        {R"({"op":"openStaged"})", true},
        {R"({"op":"openStaged","password":null})", true},
        {" \t\r\n{\"op\":\"render\",\"page\":0,\"dpi\":1} \n", true},
        {R"({"op":"render","page":0,"dpi":1} x)", false},
        {R"({"op":"render","page":0})", false},
        {R"({"op":"render","page":-1,"dpi":1})", false},
        {R"({"op":"render","page":4294967296,"dpi":1})", false},
        {R"({"op":"render","page":1.0,"dpi":1})", false},
        {R"({"op":"Render","page":0,"dpi":1})", false},
        {R"({"op":"inspect","bytes":1,"extra":0})", false},
        {R"({"op":"inspect","op":"inspect","bytes":1})", false},
        {R"({"op":"open","bytes":1,"password":7})", false},
        {"", false},
        {"[]", false},
    };
    for (const auto& [body, valid] : cases)
        EXPECT_EQ(decode_request(body).has_value(), valid) << body;
}

TEST(WorkerProtocol, RepliesAndTheirRecords) {
    OpenedReply opened;
    opened.info.page_count = 2;
    opened.info.title = "T";
    opened.policy = TextPolicy::noText;
    opened.pages = {{612, 792}, {792, 612.5}};
    // Absent facts are written as null. Page sizes are doubles and keep their decimal point
    // (612.0), while the page count is an integer and has none.
    EXPECT_EQ(
        encode_reply(opened),
        R"({"reply":"opened","info":{"pageCount":2,"encrypted":null,"needsPassword":null,)"
        R"("canPrint":null,"canCopy":null,"title":"T"},"policy":"noText","pages":[[612.0,792.0],[792.0,612.5]]})");
    // A kind with a text becomes an object of one key; a kind without one, as corrupt below, is
    // written as its bare name.
    EXPECT_EQ(encode_reply(ErrorReply{PdfFailure::failed("x")}),
              R"({"reply":"error","error":{"failed":"x"}})");
    EXPECT_EQ(encode_reply(ErrorReply{{PdfFailure::Kind::corrupt, {}}}),
              R"({"reply":"error","error":"corrupt"})");
    // The reader is looser than the writer about info, whose members may be missing, but an
    // unknown member is still refused. Each page size must be exactly two numbers, and a text
    // reply may leave out its layer.
    const std::pair<std::string_view, bool> cases[] = {
        {R"({"reply":"inspected","info":{}})", true},
        {R"({"info":{"pageCount":null},"reply":"inspected"})", true},
        {R"({"reply":"inspected","info":{"pages":1}})", false},
        {R"({"reply":"Inspected","info":{}})", false},
        {R"({"reply":"inspected","reply":"inspected","info":{}})", false},
        {R"({"reply":"inspected","info":{},"x":1})", false},
        {R"({"reply":"opened","info":{},"policy":"NoText","pages":[[1,2]]})", false},
        {R"({"reply":"opened","info":{},"policy":"full","pages":[[1,2,3]]})", false},
        {R"({"reply":"opened","info":{},"policy":"full","pages":[[1]]})", false},
        {R"({"reply":"opened","info":{},"policy":"full","pages":[[1,2.5]]})", true},
        {R"({"reply":"error","error":{"corrupt":null}})", true},
        {R"({"reply":"error","error":"failed"})", false},
        {R"({"reply":"error","error":{"failed":null}})", false},
        {R"({"reply":"error","error":{"corrupt":{}}})", true},
        {R"({"reply":"error","error":{"corrupt":{"x":1}}})", false},
        {R"({"reply":"error","error":{"corrupt":1}})", false},
        {R"({"reply":"error","error":3})", true},
        {R"({"reply":"error","error":6})", false},
        {R"({"reply":"error","error":7})", false},
        {R"({"reply":"error","error":{"failed":"x"}})", true},
        {R"({"reply":"text","layer":null})", true},
        {R"({"reply":"text"})", true},
        {R"({"reply":"text","layer":{"text":[{"text":"a","x":0,"y":0,"w":1,"h":1}],"links":[]}})",
         true},
        // A layer holds both lists, either of them empty, each once.
        {R"({"reply":"text","layer":{"text":[],"links":[]}})", true},
        {R"({"reply":"text","layer":{}})", false},
        {R"({"reply":"text","layer":{"text":[]}})", false},
        {R"({"reply":"text","layer":{"links":[]}})", false},
        {R"({"reply":"text","layer":{"text":[],"links":[],"text":[]}})", false},
        {R"({"reply":"text","layer":{"text":null,"links":[]}})", false},
        // The layer's array forms, as in a layer file.
        {R"({"reply":"text","layer":[[["a",0,0,1,1]],[]]})", true},
        {R"({"reply":"text","layer":{"text":[["a",0,0,1,1]],"links":[["https://e",0,0,1,1]]}})",
         true},
        {R"({"reply":"text","layer":{"text":[{"text":"a","x":0,"y":0,"w":1,"h":1,"z":0}],)"
         R"("links":[]}})",
         false},
        {R"({"reply":"text","layer":{"text":[],"links":[],"other":[]}})", false},
        {R"({"reply":"rendered","width":1,"height":1,"dpi":72})", true},
    };
    for (const auto& [body, valid] : cases)
        EXPECT_EQ(decode_reply(body).has_value(), valid) << body;
    const auto corrupt = decode_reply(R"({"reply":"error","error":{"corrupt":null}})");
    EXPECT_EQ(std::get<ErrorReply>(*corrupt).error, (PdfFailure{PdfFailure::Kind::corrupt, {}}));
    // The table above shows only that a body is accepted; this checks which kind it becomes.
    // Positions count from 0 in the order of the enum, so 4 is tooLarge, after needsPassword,
    // wrongPassword, restricted and corrupt.
    const auto by_position = decode_reply(R"({"reply":"error","error":4})");
    ASSERT_TRUE(by_position);
    EXPECT_EQ(std::get<ErrorReply>(*by_position).error,
              (PdfFailure{PdfFailure::Kind::tooLarge, {}}));
}

// The failure kind of an error reply: a name, a one-key object whose data is
// the text of the two kinds that carry one (and nothing for the others), or
// the position of a kind without a text.
TEST(WorkerProtocol, FailureKindReadsNamesPositionsAndTextData) {
    using K = PdfFailure::Kind;
    struct Case {
        const char* value;
        // Empty when the reader must refuse the value.
        std::optional<PdfFailure> failure;
    };
    const Case cases[] = {
        {R"("needsPassword")", PdfFailure{K::needsPassword, {}}},
        {R"("wrongPassword")", PdfFailure{K::wrongPassword, {}}},
        {R"({"restricted":null})", PdfFailure{K::restricted, {}}},
        {R"({"corrupt":{}})", PdfFailure{K::corrupt, {}}},
        {"4", PdfFailure{K::tooLarge, {}}},
        {"0", PdfFailure{K::needsPassword, {}}},
        {R"({"unsupported":"XFA forms"})", PdfFailure{K::unsupported, "XFA forms"}},
        {R"({"failed":""})", PdfFailure{K::failed, ""}},
        {R"({"tooLarge":false})", std::nullopt},
        {R"({"corrupt":{"why":1}})", std::nullopt},
        // The text kinds refuse a missing text, so they have no position.
        {R"("failed")", std::nullopt},
        {R"("unsupported")", std::nullopt},
        {"5", std::nullopt},
        {"6", std::nullopt},
        {R"({"failed":null})", std::nullopt},
        {R"({"unsupported":7})", std::nullopt},
        {"7", std::nullopt},
        {"-1", std::nullopt},
        {"4.0", std::nullopt},
        {R"("NeedsPassword")", std::nullopt},
        {R"({"broken":"x"})", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"corrupt":null,"failed":"x"})", std::nullopt},
        {"[]", std::nullopt},
        {"null", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto value = json::parse(c.value);
        // Every value here is valid JSON, so a failed parse stops the test instead of passing for
        // a refusal by read_pdf_failure.
        ASSERT_TRUE(value) << c.value;
        EXPECT_EQ(read_pdf_failure(*value), c.failure) << c.value;
    }
}

TEST(WorkerProtocol, PageCapsAndFailureTexts) {
    // 32768 * 1953 is 63,995,904 pixels, just under 64,000,000; one more row makes 64,028,672.
    EXPECT_TRUE(rendered_size_ok(32768, 1953, 72));
    EXPECT_FALSE(rendered_size_ok(32768, 1954, 72));
    // This is only 16,384 pixels, so the pixel count cannot be the reason: the height has a cap of
    // its own, below the 32,768 accepted for the width above.
    EXPECT_FALSE(rendered_size_ok(1, 16384, 72));
    EXPECT_FALSE(rendered_size_ok(0, 1, 72));
    EXPECT_FALSE(rendered_size_ok(1, 1, 0));
    EXPECT_FALSE(rendered_size_ok(1, 1, -5));
    EXPECT_EQ(pdf_error_message({PdfFailure::Kind::restricted, {}}),
              "This PDF's permissions forbid printing, so quillex does not render its pages.");
    EXPECT_EQ(pdf_error_message({PdfFailure::Kind::needsPassword, {}}),
              "This PDF needs a password.");
    // An unsupported file shows the text it carries, unchanged.
    EXPECT_EQ(pdf_error_message({PdfFailure::Kind::unsupported, "why"}), "why");
    // All four bytes differ, so a wrong byte order cannot go unnoticed.
    EXPECT_EQ(frame_prefix(0x01020304), std::string("\x04\x03\x02\x01", 4));
}

}  // namespace
}  // namespace quillex::pdf
