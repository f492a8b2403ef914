#include "app/shell/editor_link.hpp"

#include <gtest/gtest.h>

#include "app/shell/shell_test_fixture.hpp"

namespace quillex::shell {
namespace {

using testing::object;
using testing::ShellTest;

constexpr std::string_view kRefused = "Could not open the image editor.";
constexpr std::string_view kUndecodable = "Could not decode this image.";

class EditorCommandsTest : public ShellTest {
  protected:
    std::optional<Answer> export_call(std::vector<platform::Header> headers, std::string body,
                                      std::string label = "image-editor") {
        Call c;
        c.command = "export_editor_image";
        c.window_label = std::move(label);
        c.body = std::move(body);
        c.headers = std::move(headers);
        return call(std::move(c));
    }
};

TEST_F(EditorCommandsTest, ServeOnlyTheEditorWindow) {
    const std::pair<const char*, json::Value> calls[] = {
        {"pending_editor_image", json::Object{}},
        {"finish_editor_request", object({{"id", "0"}, {"outcome", "opened"}})},
        {"hide_image_editor", json::Object{}},
    };
    for (const auto& [name, arguments] : calls) {
        auto answer = call(name, arguments, "main");
        ASSERT_TRUE(answer) << name;
        EXPECT_EQ(answer->kind, Answer::Kind::error_text) << name;
        EXPECT_EQ(answer->data, kRefused) << name;
    }
    auto exported = export_call({{"quillex-editor-action", "copy"}}, "png", "capture");
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->data, kRefused);

    auto none = call("pending_editor_image", json::Object{}, "image-editor");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->data, "null");
    auto stale =
        call("finish_editor_request",
             object({{"id", "0"}, {"outcome", json::Array{json::Value("busy")}}}), "image-editor");
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->kind, Answer::Kind::error_text) << "an array is no outcome";
    auto unknown =
        call("finish_editor_request", object({{"id", "0"}, {"outcome", "closed"}}), "image-editor");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->kind, Answer::Kind::error_text);
    auto fine =
        call("finish_editor_request",
             object({{"id", "0"}, {"outcome", object({{"busy", nullptr}})}}), "image-editor");
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->data, "false") << "no request is pending";
}

TEST_F(EditorCommandsTest, ExportChecksTheActionAndTheBodyLayout) {
    // "savePdf" passes every check and then meets the missing PDF writer:
    // reaching that answer shows the layout was accepted.
    constexpr std::string_view kAccepted = "not available in this build";
    using H = std::vector<platform::Header>;
    const std::string image = "IMAGE";
    const std::string source = "SRC";
    const std::string full = image + source + R"([{"kind":"arrow"}] )";
    auto lengths = [](std::string flattened, std::string source_length) {
        return H{{"quillex-editor-action", "savePdf"},
                 {"quillex-editor-flattened-length", std::move(flattened)},
                 {"quillex-editor-source-length", std::move(source_length)}};
    };
    struct Case {
        const char* name;
        H headers;
        std::string body;
        std::string_view expected;
    } cases[] = {
        {"capitalised action", {{"quillex-editor-action", "Copy"}}, image, kRefused},
        {"no action", {}, image, kRefused},
        {"flattened only", {{"quillex-editor-action", "savePdf"}}, image, kAccepted},
        {"empty body", {{"quillex-editor-action", "savePdf"}}, "", kUndecodable},
        {"source length alone",
         {{"quillex-editor-action", "savePdf"}, {"quillex-editor-source-length", "3"}},
         image,
         kUndecodable},
        {"full form", lengths("5", "3"), full, kAccepted},
        {"plus sign", lengths("+5", "3"), full, kAccepted},
        {"letter after digits", lengths("5x", "3"), full, kUndecodable},
        {"minus sign", lengths("-5", "3"), full, kUndecodable},
        {"21 digits", lengths("100000000000000000000", "3"), full, kUndecodable},
        {"parts longer than the body", lengths("5", "30"), full, kUndecodable},
        {"empty annotations", lengths("5", "3"), image + source, kUndecodable},
        {"annotations as an object", lengths("5", "3"), image + source + "{}", kUndecodable},
        {"document without a page", {{"quillex-editor-action", "document"}}, image, kRefused},
    };
    for (const Case& c : cases) {
        auto answer = export_call(c.headers, c.body);
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->kind, Answer::Kind::error_text) << c.name;
        EXPECT_EQ(answer->data, c.expected) << c.name;
    }
    Call json_body = Call::with_arguments("export_editor_image", json::Object{}, "image-editor");
    json_body.headers = {{"quillex-editor-action", "copy"}};
    auto answer = call(std::move(json_body));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->data, kUndecodable) << "a JSON body carries no image";
}

}  // namespace
}  // namespace quillex::shell
