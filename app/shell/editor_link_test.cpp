/*
 * Drives the image editor's commands through the fixture's `call` and compares the answers word
 * for word, so a changed refusal text or a reordered check shows up here. Commands with plain
 * arguments go straight to `call`, while image exports go through a helper that sends headers and
 * a raw byte body. The later tests also look behind the answer, at the history, the settings in
 * memory, the settings file and the asset folder. They share the fixture's `app_` and `folder_`,
 * so within one test an earlier command's effects are still there for the next.
 */
#include "app/shell/editor_link.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "app/capture/editable_captures.hpp"
#include "app/shell/shell_test_fixture.hpp"
#include "shared/image/base64.hpp"
#include "shared/image/image.hpp"

namespace quillex::shell {
namespace {

using testing::object;
using testing::ShellTest;

// Window, action and upload header refusals share this one text, so a case expecting it does not
// tell which of those checks answered.
constexpr std::string_view kRefused = "Could not open the image editor.";
constexpr std::string_view kUndecodable = "Could not decode this image.";

class EditorCommandsTest : public ShellTest {
  protected:
    // Sends the image as the raw body and everything else as headers, the way the export command
    // reads them. The label defaults to the editor window, so a test names one only when it wants
    // another window.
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
        // The answer is an optional: the assertion ends the test before the lines below would
        // dereference an empty one.
        ASSERT_TRUE(answer) << name;
        EXPECT_EQ(answer->kind, Answer::Kind::error_text) << name;
        EXPECT_EQ(answer->data, kRefused) << name;
    }
    // The action is one the command knows and the body is no image, yet the answer is the refusal
    // and not a decoding error.
    auto exported = export_call({{"quillex-editor-action", "copy"}}, "png", "capture");
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->data, kRefused);

    // From the right window the same command succeeds, and with nothing waiting it answers a JSON
    // null instead of an error.
    auto none = call("pending_editor_image", json::Object{}, "image-editor");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->data, "null");
    auto stale =
        call("finish_editor_request",
             object({{"id", "0"}, {"outcome", json::Array{json::Value("busy")}}}), "image-editor");
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->kind, Answer::Kind::error_text) << "an array is no outcome";
    // The refusal names the outcome given, its case included.
    for (const char* given : {"closed", "Opened"}) {
        auto unknown = call("finish_editor_request", object({{"id", "0"}, {"outcome", given}}),
                            "image-editor");
        ASSERT_TRUE(unknown);
        EXPECT_EQ(unknown->kind, Answer::Kind::error_text);
        EXPECT_EQ(unknown->data,
                  fmt::format("invalid args `outcome` for command `finish_editor_request`: "
                              "unknown variant `{}`, expected one of `opened`, `cancelled`, "
                              "`busy`, `invalid`",
                              given));
    }
    // An outcome may also be written as an object whose single key is its name with a null value.
    // It parses like the plain string, and the command then gets as far as looking for request 0
    // and answers false.
    auto fine =
        call("finish_editor_request",
             object({{"id", "0"}, {"outcome", object({{"busy", nullptr}})}}), "image-editor");
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->data, "false") << "no request is pending";
}

TEST_F(EditorCommandsTest, ExportChecksTheActionAndTheBodyLayout) {
    // "savePdf" passes every check and then decodes the flattened image,
    // which these bytes are not: reaching that answer shows the layout was
    // accepted.
    constexpr std::string_view kAccepted = "Invalid PNG image: Not a PNG file";
    using H = std::vector<platform::Header>;
    const std::string image = "IMAGE";
    const std::string source = "SRC";
    // The full body is three parts without separators: 5 bytes of flattened image, 3 bytes of
    // source, then the annotations as a JSON array. Only the two length headers say where to cut.
    // The blank after the array is deliberate input: trailing white space must not spoil the
    // annotations.
    const std::string full = image + source + R"([{"kind":"arrow"}] )";
    // Lengths are passed as text, not numbers, so that the cases can send signs, letters and
    // values too large to hold.
    auto lengths = [](std::string flattened, std::string source_length) {
        return H{{"quillex-editor-action", "savePdf"},
                 {"quillex-editor-flattened-length", std::move(flattened)},
                 {"quillex-editor-source-length", std::move(source_length)}};
    };
    // The body `full` has 27 bytes. Lengths 5 and 30 ask for 35 and fail, and 10^20 does not fit
    // in 64 bits, whose largest value is about 1.8 * 10^19. With `image + source` alone, 5 and 3
    // use up all 8 bytes, and the empty rest is not a JSON array. A source length without a
    // flattened length is an error too, not a fallback to the flattened form.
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
        {"upload without a destination", {{"quillex-editor-action", "upload"}}, image, kRefused},
        {"upload without a confirmed target",
         {{"quillex-editor-action", "upload"}, {"quillex-editor-destination", "d1"}},
         image,
         kRefused},
        {"upload with an empty target",
         {{"quillex-editor-action", "upload"},
          {"quillex-editor-destination", "d1"},
          {"quillex-editor-confirmed-target", "&&"}},
         image,
         kRefused},
    };
    for (const Case& c : cases) {
        auto answer = export_call(c.headers, c.body);
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->kind, Answer::Kind::error_text) << c.name;
        EXPECT_EQ(answer->data, c.expected) << c.name;
    }
    // The headers name a valid action, so only the kind of body can be what is turned down.
    Call json_body = Call::with_arguments("export_editor_image", json::Object{}, "image-editor");
    json_body.headers = {{"quillex-editor-action", "copy"}};
    auto answer = call(std::move(json_body));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->data, kUndecodable) << "a JSON body carries no image";
}

// A save of the full form keeps the source and the annotations with its
// history entry, so the gallery opens it again as it was; the flattened form
// alone keeps nothing to edit.
TEST_F(EditorCommandsTest, SaveKeepsTheEditableCaptureOfTheFullForm) {
    const auto folder = folder_.path() / "pictures";
    std::filesystem::create_directories(folder);
    // Saves have to land below the test's own folder.
    app_->state().settings.update([&](settings::Settings& s) {
        s.save_directory = folder.string();
        s.language = "en";
    });
    // Four pixels of 4 bytes make a row of 16 bytes, and three rows make the 48 bytes of the
    // buffer.
    image::Image pixels{4, 3, 16, std::vector<std::uint8_t>(48, 120)};
    const auto png = *image::encode_png(image::view_of(pixels));
    const std::string image(png.begin(), png.end());
    const std::string annotations =
        R"([{"tool":"arrow","points":[{"x":0,"y":0},{"x":3,"y":2}],"color":"#ff0000","width":2}])";
    struct Case {
        const char* name;
        std::vector<platform::Header> headers;
        std::string body;
        // The number of annotations expected back, or nothing when the save must leave no editable
        // capture.
        std::optional<std::size_t> kept;
    } cases[] = {
        {"full form",
         {{"quillex-editor-action", "save"},
          {"quillex-editor-flattened-length", std::to_string(image.size())},
          {"quillex-editor-source-length", std::to_string(image.size())}},
         image + image + annotations,
         1},
        {"flattened only", {{"quillex-editor-action", "save"}}, image, std::nullopt},
    };
    for (const Case& c : cases) {
        // Counted anew for each case, since the entry saved by the first case is still in the
        // history during the second.
        const std::size_t before = app_->state().history.get_history().size();
        auto answer = export_call(c.headers, c.body);
        ASSERT_TRUE(answer) << c.name;
        ASSERT_EQ(answer->kind, Answer::Kind::json) << c.name << ": " << answer->data;
        const auto entries = app_->state().history.get_history();
        ASSERT_EQ(entries.size(), before + 1) << c.name;
        // The entry is found by its path, not by its position. `json::quote` escapes the path as
        // it would stand in the JSON answer, and `substr(1)` drops the opening quote but keeps the
        // closing one. For `/a/b.png` it searches for `/a/b.png"`, which matches any string in the
        // answer that ends with the path.
        const auto saved = std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
            return e.kind == "save" &&
                   answer->data.find(json::quote(e.location).substr(1)) != std::string::npos;
        });
        ASSERT_NE(saved, entries.end()) << c.name << ": " << answer->data;
        const auto kept = load_editable_capture(*app_, saved->id, capture::editable_tool_catalog());
        // Compared in both directions: the full form must leave a capture and the flattened form
        // must not.
        EXPECT_EQ(kept.has_value(), c.kept.has_value()) << c.name;
        if (kept && c.kept) {
            EXPECT_EQ(kept->annotations.size(), *c.kept) << c.name;
        }
    }
}

TEST_F(EditorCommandsTest, UploadNeedsTheConfirmedDestination) {
    // A real one-pixel PNG and both upload headers are given, so what remains to fail is the
    // lookup of the destination, which has its own error text.
    image::Image pixel{1, 1, 4, {10, 20, 30, 255}};
    const auto png = *image::encode_png(image::view_of(pixel));
    const std::string body(png.begin(), png.end());
    auto answer = export_call({{"quillex-editor-action", "upload"},
                               {"quillex-editor-destination", "gone+one"},
                               {"quillex-editor-confirmed-target", "https%3A%2F%2Fexample.test"}},
                              body);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, Answer::Kind::error_text);
    EXPECT_EQ(answer->data, "uploader:destinationMissing");
}

TEST_F(EditorCommandsTest, PresetSavesCheckTheRevisionAndMoveImagesIntoAssets) {
    image::Image pixel{1, 1, 4, {10, 20, 30, 255}};
    const auto png = *image::encode_png(image::view_of(pixel));
    const std::string url = "data:image/png;base64," + image::base64_encode(png);
    // Each call builds the same preset with its picture inline; only the revision the window
    // claims to hold differs.
    auto presets = [&](std::uint64_t revision) {
        return object(
            {{"presets",
              object({{"items", json::Array{object(
                                    {{"id", "p1"},
                                     {"name", "Photo"},
                                     {"look", object({{"kind", "image"}, {"image", url}})}})}},
                      {"revision", revision}})}});
    };
    auto first = call("save_background_presets", presets(0), "capture");
    ASSERT_TRUE(first);
    ASSERT_EQ(first->kind, Answer::Kind::json) << first->data;
    const auto stored = json::parse(first->data);
    ASSERT_TRUE(stored);
    // An accepted save raises the revision by one, here from 0 to 1, and the answer hands the new
    // number back for the next save.
    EXPECT_EQ(stored->find("revision")->as_u64(), std::optional<std::uint64_t>(1));
    const std::string reference =
        stored->find("items")->as_array()[0].find("look")->find("image")->as_string();
    ASSERT_TRUE(reference.starts_with("preset-asset:")) << reference;
    // The prefix `preset-asset:` is 13 characters long, so the rest of the reference is the file's
    // name in the asset folder.
    EXPECT_TRUE(std::filesystem::is_regular_file(folder_.path() / "background-presets" /
                                                 reference.substr(13)));
    EXPECT_EQ(app_->state().settings.snapshot().background_presets.revision, 1u);

    // A second window still holding revision 0 loses.
    auto stale = call("save_background_presets", presets(0), "image-editor");
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->data, "Background presets changed in another window");
    // The rejected save must not have raised the revision either.
    EXPECT_EQ(app_->state().settings.snapshot().background_presets.revision, 1u);
    // Reads the file itself, because the snapshot above only shows the settings in memory.
    std::ifstream file(folder_.path() / "settings.json");
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    EXPECT_NE(text.find(reference), std::string::npos) << text;
    EXPECT_EQ(text.find("data:image/png"), std::string::npos) << "no inline picture on disk";

    // Sends the current revision, 1, so the refusal comes from the window and not from a stale
    // number.
    auto from_main = call("save_background_presets", presets(1), "main");
    ASSERT_TRUE(from_main);
    EXPECT_EQ(from_main->data, "Invalid background presets");
    // The item lacks its look and the presets lack their revision as well; the error names just
    // one field, the item's `name`.
    auto malformed = call(
        "save_background_presets",
        object({{"presets", object({{"items", json::Array{object({{"id", "x"}})}}})}}), "capture");
    ASSERT_TRUE(malformed);
    EXPECT_EQ(malformed->data,
              "invalid args `presets` for command `save_background_presets`: missing field `name`");
}

TEST_F(EditorCommandsTest, StartUpMovesInlinePresetImagesOutOfTheSettings) {
    image::Image pixel{1, 1, 4, {1, 2, 3, 255}};
    const auto png = *image::encode_png(image::view_of(pixel));
    // Works on its own copy of the settings, as `move_inline_preset_images` changes the object it
    // is given.
    settings::Settings loaded = app_->state().settings.snapshot();
    image_editor::Preset photo{"p", "Photo", {}};
    photo.look.kind = "image";
    photo.look.image = "data:image/png;base64," + image::base64_encode(png);
    image_editor::Preset broken = photo;
    broken.id = "q";
    broken.look.image = "data:image/png;base64,AAAA";  // no PNG inside: stays
    loaded.background_presets.items = {photo, broken};

    // The picture that cannot be read comes second: it keeps its inline text and does not prevent
    // the first from being moved and the file from being written.
    move_inline_preset_images(*app_, loaded);
    const auto& items = loaded.background_presets.items;
    ASSERT_TRUE(items[0].look.image->starts_with("preset-asset:")) << *items[0].look.image;
    EXPECT_EQ(items[1].look.image, broken.look.image);
    std::ifstream file(folder_.path() / "settings.json");
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    EXPECT_NE(text.find(*items[0].look.image), std::string::npos) << "rewritten";
}

}  // namespace
}  // namespace quillex::shell
