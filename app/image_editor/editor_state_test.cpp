/*
 * Checks the editor's request hand-off, the routine that opens the editor, and the readers that
 * turn a file, a history item or clipboard bytes into an editor image. A request moves through
 * EditorState in a fixed order: registered, described once, its image served, then finished, and
 * the first tests walk that path by calling the state directly. The open_image_editor tests run
 * the same path through FakeEditorHost, whose thread plays the page while the test thread waits
 * for the answer. Most tests are tables of cases, and those that touch EditorState build a new one
 * per case, so ids start again at "0" and nothing carries over.
 */
#include "app/image_editor/editor_state.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "platform/testing/fifo_deadline.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "shared/image/image.hpp"

namespace quillex::image_editor {
namespace {

using namespace std::chrono_literals;

// The id is drawn from `state`, so the first request made for a state is "0", the next "1"; the
// tests spell these ids out and depend on the number of earlier calls. The outcome channel is new
// and nobody waits on it, yet it counts as listening because close() was not called. `shared_flag`
// stays null.
PendingEditorRequest request_with(EditorState& state, std::vector<std::uint8_t> bytes,
                                  std::optional<EditorDocumentRef> document = std::nullopt) {
    PendingEditorRequest request;
    request.id = state.next_request_id();
    request.annotations = std::vector<json::Value>{json::Value("arrow")};
    request.image_bytes = std::move(bytes);
    request.mime_type = "image/png";
    request.document = std::move(document);
    request.outcome = std::make_shared<OutcomeChannel>();
    return request;
}

TEST(EditorOutcomeNames, AcceptAStringOrAOneKeyObjectWithNull) {
    struct Case {
        const char* json;
        std::optional<EditorOutcome> expected;
    } cases[] = {
        {R"("opened")", EditorOutcome::opened},
        {R"("invalid")", EditorOutcome::invalid},
        {R"({"busy":null})", EditorOutcome::busy},
        {R"({"busy":1})", std::nullopt},
        {R"({"busy":null,"opened":null})", std::nullopt},
        {R"("closed")", std::nullopt},
        {"3", std::nullopt},
    };
    for (const Case& c : cases) {
        // The parse result is dereferenced unchecked, so each case has to be valid JSON; what may
        // fail here is only the reading of the outcome from the value.
        const auto read = editor_outcome_from_value(*json::parse(c.json));
        // An error becomes nullopt, so one comparison covers both kinds of case: "closed" parses
        // as a string, names no outcome and has to end as nullopt.
        EXPECT_EQ(read ? std::optional(*read) : std::nullopt, c.expected) << c.json;
    }
}

TEST(EditorRequests, AreDescribedOnceThenServedOnceThenFinished) {
    EditorState state;
    EXPECT_EQ(state.pending_editor_image(), "null");
    // The argument is evaluated first and draws id 0, which is why the paths and ids below are
    // "/0" and "0".
    state.register_request(request_with(state, {1, 2, 3}));
    // Not fetched yet: neither served nor finishable.
    EXPECT_EQ(state.serve_image("image-editor", "GET", "/0").status, 404);
    // A refused finish must leave the request waiting, or the fetch that follows would find
    // nothing to describe.
    EXPECT_FALSE(state.finish_editor_request("0", EditorOutcome::opened));

    EXPECT_EQ(
        state.pending_editor_image(),
        R"({"id":"0","annotations":["arrow"],"document":false,"allowText":true,"unsaved":false})");
    // The request itself is still held at this point; only its description is used up, and the
    // image can be served from here on.
    EXPECT_EQ(state.pending_editor_image(), "null");

    const platform::SchemeResponse served = state.serve_image("image-editor", "GET", "/0");
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.content_type, "image/png");
    EXPECT_EQ(served.body, std::string("\x01\x02\x03", 3));
    EXPECT_EQ(state.serve_image("image-editor", "GET", "/0").status, 404) << "served once";

    // A wrong id must not use up the request: the right id still succeeds right after.
    EXPECT_FALSE(state.finish_editor_request("1", EditorOutcome::opened)) << "another id";
    // The opener is still listening: the outcome reaches it.
    EXPECT_TRUE(state.finish_editor_request("0", EditorOutcome::cancelled));
    // The successful finish removed the request, so even the right id with the same outcome finds
    // nothing.
    EXPECT_FALSE(state.finish_editor_request("0", EditorOutcome::cancelled)) << "gone";
}

// Window label, method and path each have to match. The path is compared as text, not as a number,
// so "/00" is refused although it would also read as zero.
TEST(EditorRequests, TheSchemeServesOnlyTheEditorsGetOfTheExactPath) {
    struct Case {
        const char* window;
        const char* method;
        const char* path;
        int status;
    } cases[] = {
        {"main", "GET", "/0", 404},          {"image-editor", "POST", "/0", 404},
        {"image-editor", "GET", "/0/", 404}, {"image-editor", "GET", "/00", 404},
        {"image-editor", "GET", "0", 404},   {"image-editor", "GET", "", 404},
        {"image-editor", "GET", "/0", 200},
    };
    for (const Case& c : cases) {
        // A new state for each case keeps the id at 0 and the image unserved; with a shared one,
        // the id would grow and "/0" would stop matching.
        EditorState state;
        state.register_request(request_with(state, {9}));
        (void)state.pending_editor_image();
        const platform::SchemeResponse response = state.serve_image(c.window, c.method, c.path);
        EXPECT_EQ(response.status, c.status) << c.window << " " << c.method << " " << c.path;
        std::vector<std::string> headers;
        for (const platform::Header& h : response.headers)
            headers.push_back(h.name + ": " + h.value);
        // The headers are compared in order and for each case, so a 404 has to carry the same two
        // as the 200.
        EXPECT_EQ(headers, (std::vector<std::string>{
                               "Cache-Control: no-store",
                               "Access-Control-Allow-Origin: quillex-app://localhost"}));
    }
}

TEST(EditorRequests, OpenedMakesTheDocumentCurrentAndOthersLeaveIt) {
    EditorState state;
    // Page index 3 and allow_text false, with `page_file` left empty. The false shows up as
    // "allowText":false in the description, while the reference itself appears only as
    // "document":true.
    const EditorDocumentRef page{"review-1", "doc-2", 3, false};
    state.register_request(request_with(state, {1}, page));
    EXPECT_EQ(
        state.pending_editor_image(),
        R"({"id":"0","annotations":["arrow"],"document":true,"allowText":false,"unsaved":false})");
    // The image was never served here: a finish needs the description to have been fetched, not
    // the bytes.
    EXPECT_TRUE(state.finish_editor_request("0", EditorOutcome::opened));
    EXPECT_EQ(state.current_document(), page);

    // The second request of this state, hence id "1" below; it carries no document.
    state.register_request(request_with(state, {1}));
    (void)state.pending_editor_image();
    EXPECT_TRUE(state.finish_editor_request("1", EditorOutcome::cancelled));
    EXPECT_EQ(state.current_document(), page) << "only opened replaces it";

    state.register_request(request_with(state, {1}));
    (void)state.pending_editor_image();
    EXPECT_TRUE(state.finish_editor_request("2", EditorOutcome::opened));
    // An opened image without a document clears the earlier reference, so `page` cannot be taken
    // for the page now in the editor.
    EXPECT_EQ(state.current_document(), std::nullopt);
}

// The editor window and its page: the page answers each request from a
// thread of its own, as the web view would.
class FakeEditorHost final : public EditorWindowHost {
  public:
    explicit FakeEditorHost(EditorState& state) : state_(state) {}
    // The page thread uses this object and the state, so it has to end before either goes away;
    // destroying a std::thread that is still joinable would also terminate the program.
    ~FakeEditorHost() override {
        if (page_.joinable()) page_.join();
    }
    std::string native_text(i18n::TextId id) override {
        return std::string(i18n::native_text("en", id));
    }
    // The value returned tells the opener whether the window was showing beforehand, which decides
    // if a cancelled request hides it again.
    std::expected<bool, std::string> prepare_window() override {
        if (fail == Step::prepare) return std::unexpected(std::string("no window"));
        return visible;
    }
    std::expected<void, std::string> show_window() override {
        if (fail == Step::show) return std::unexpected(std::string("cannot show"));
        shown = true;
        return {};
    }
    std::expected<void, std::string> emit_request() override {
        if (fail == Step::emit) return std::unexpected(std::string("cannot emit"));
        // Telling the page succeeds but nothing reacts, which leaves the opener to run into its
        // time-out.
        if (!answer) return {};
        // Assigning to a joinable std::thread terminates the program, so the thread of an earlier
        // request is joined first.
        if (page_.joinable()) page_.join();
        // The answer has to come from another thread because the opener waits on the calling one
        // once this returns.
        page_ = std::thread([this] {
            described = state_.pending_editor_image();
            // Relies on a request being registered before the page is told: for "null" there would
            // be no "id" to find, and the dereference below would be invalid.
            const json::Value description = *json::parse(described);
            const std::string id = description.find("id")->as_string();
            // Served before the finish, since a finished request is gone and its image with it.
            served = state_.serve_image("image-editor", "GET", "/" + id).body;
            (void)state_.finish_editor_request(id, *answer);
        });
        return {};
    }
    void hide_window() override { hidden = true; }

    enum class Step { none, prepare, show, emit };
    Step fail = Step::none;
    std::optional<EditorOutcome> answer;  // none: the page never answers
    bool visible = false;
    bool shown = false;
    bool hidden = false;
    // Both strings are filled on the page thread before it sends its outcome, so a test may read
    // them once open_image_editor has returned with that outcome.
    std::string served;
    std::string described;  // what the page read of the request

  private:
    // Not owned: each test declares its state before the host, so the state is destroyed after the
    // host has joined its thread.
    EditorState& state_;
    std::thread page_;
};

// The loader keeps its own copy of the bytes and returns a fresh copy on each call, with no
// annotations and `unsaved` left false.
EditorLoader loader_of(std::vector<std::uint8_t> bytes) {
    return [bytes]() -> std::expected<LoadedEditorImage, EditorImageError> {
        return LoadedEditorImage{bytes, "image/png", {}};
    };
}

// An opened image keeps the window up. A cancelled one hides it only if this open brought it up,
// so a window that was already visible stays; busy, invalid and no answer give the user's message
// instead of a bool.
TEST(OpenImageEditor, MapsThePagesAnswer) {
    struct Case {
        std::optional<EditorOutcome> answer;
        bool visible_before;
        std::expected<bool, std::string> result;
        bool hidden_after;
    } cases[] = {
        {EditorOutcome::opened, false, true, false},
        {EditorOutcome::cancelled, false, false, true},
        {EditorOutcome::cancelled, true, false, false},
        {EditorOutcome::busy, false,
         std::unexpected("The image editor is busy. Try again in a moment."), true},
        {EditorOutcome::invalid, false, std::unexpected("Could not decode this image."), true},
        {std::nullopt, false, std::unexpected("Could not open the image editor."), true},
    };
    for (const Case& c : cases) {
        EditorState state;
        FakeEditorHost host(state);
        host.answer = c.answer;
        host.visible = c.visible_before;
        // The case without an answer waits 50 ms rather than the full kEditorWait, which keeps the
        // test short; the others end as soon as the page answers.
        const auto result =
            open_image_editor(state, host, loader_of({7, 8}), std::nullopt, nullptr,
                              c.answer ? std::chrono::milliseconds(kEditorWait) : 50ms);
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(host.shown);
        EXPECT_EQ(host.hidden, c.hidden_after);
        // Without an answer no page thread ran, so `served` was never filled.
        if (c.answer) {
            EXPECT_EQ(host.served, std::string("\x07\x08", 2));
        }
        // Taking the gate succeeds only if the open released it, whichever way it ended.
        EXPECT_TRUE(state.try_take_gate()) << "the gate is given back";
    }
}

// An image that only the editor holds is described so, which makes the
// page ask before it lets the image go; a file's image is not.
TEST(OpenImageEditor, TellsThePageWhenItHoldsTheOnlyCopy) {
    for (const bool unsaved : {false, true}) {
        EditorState state;
        FakeEditorHost host(state);
        host.answer = EditorOutcome::opened;
        const EditorLoader loader =
            [unsaved]() -> std::expected<LoadedEditorImage, EditorImageError> {
            // The fourth value is `unsaved`; the outer braces fill the struct in field order and
            // the inner {7} is the one-byte image.
            return LoadedEditorImage{{7}, "image/png", {}, unsaved};
        };
        ASSERT_EQ(open_image_editor(state, host, loader, std::nullopt, nullptr), true);
        // Doubled braces are fmt's escape for a single one, and the lone {} prints the bool as
        // true or false, just as JSON spells it.
        EXPECT_EQ(host.described, fmt::format(R"({{"id":"0","annotations":[],"document":false,)"
                                              R"("allowText":true,"unsaved":{}}})",
                                              unsaved));
    }
}

TEST(OpenImageEditor, AnOpenThatGetsNoAnswerLeavesNoRequestBehind) {
    using Step = FakeEditorHost::Step;
    struct Case {
        const char* why;
        Step fail;
        // The first three texts are the host's own errors and must come through unchanged; only
        // the time-out is replaced by the native text.
        std::string error;
        // Failing to build or show the window leaves nothing to hide. Once it has been shown, a
        // failure has to hide it again.
        bool hidden_after;
    } cases[] = {
        {"the window cannot be built", Step::prepare, "no window", false},
        {"the window cannot be shown", Step::show, "cannot show", false},
        {"the page cannot be told", Step::emit, "cannot emit", true},
        {"the page never answers", Step::none, "Could not open the image editor.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EditorState state;
        FakeEditorHost host(state);
        host.fail = c.fail;
        // `answer` stays unset in each case, so for Step::none the page is told successfully and
        // the 50 ms wait runs out.
        const auto result = open_image_editor(state, host, loader_of({7, 8}), std::nullopt, nullptr,
                                              std::chrono::milliseconds(50));
        EXPECT_EQ(result, std::unexpected(c.error));
        EXPECT_EQ(host.hidden, c.hidden_after);
        // A page that comes up later finds nothing to open.
        EXPECT_EQ(state.pending_editor_image(), "null");
        EXPECT_EQ(state.serve_image("image-editor", "GET", "/0").status, 404);
        EXPECT_FALSE(state.finish_editor_request("0", EditorOutcome::opened));
        EXPECT_TRUE(state.try_take_gate()) << "the gate is given back";
    }
}

TEST(OpenImageEditor, RefusesWhileAnotherOpenHoldsTheGateAndReportsLoaderErrors) {
    EditorState state;
    FakeEditorHost host(state);
    // The test holds the gate itself, standing in for another open that is still under way.
    ASSERT_TRUE(state.try_take_gate());
    EXPECT_EQ(open_image_editor(state, host, loader_of({1}), std::nullopt, nullptr).error(),
              "The image editor is busy. Try again in a moment.");
    // The refusal comes before the window is touched, so an editor already in use is not
    // disturbed.
    EXPECT_FALSE(host.shown);
    state.release_gate();

    const EditorLoader too_large = []() -> std::expected<LoadedEditorImage, EditorImageError> {
        return std::unexpected(EditorImageError::too_large);
    };
    // The kind too_large has value 2, so its message is native text 34 + 2 = 36. The loader fails
    // before the window is shown or a request registered, as the two checks below confirm.
    EXPECT_EQ(open_image_editor(state, host, too_large, std::nullopt, nullptr).error(),
              "Images must be at most 64 megapixels and 32,768 pixels per side.");
    EXPECT_FALSE(host.shown);
    EXPECT_EQ(state.pending_editor_image(), "null") << "nothing registered";
}

TEST(ReadDroppedImageFile, AcceptsOnlyRegularImageFilesWithinTheLimits) {
    platform::testing::ScopedTempDir dir;
    // Two by two pixels of four bytes: a row takes 8 bytes and the picture 16.
    image::Image pixels{2, 2, 8, std::vector<std::uint8_t>(16, 200)};
    const auto png = *image::encode_png(image::view_of(pixels));
    // The stream is a temporary that closes at the end of its statement, so the file is complete
    // on disk before the path is returned.
    auto write = [&](const char* name, std::string_view bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    };
    const std::string png_text(png.begin(), png.end());
    image::Image photo{32, 32, 128, std::vector<std::uint8_t>(32 * 128)};
    // The product is cut to one byte, so values wrap at 256: index 7 gives 259, stored as 3. The
    // varied pixels give the JPEG picture data for the cut below to damage.
    for (std::size_t i = 0; i < photo.pixels.size(); ++i) photo.pixels[i] = std::uint8_t(i * 37);
    const auto jpeg = *image::encode_jpeg(image::view_of(photo));
    const std::string jpeg_text(jpeg.begin(), jpeg.end());
    const auto good = write("good.png", png_text);
    // The link leads to the good PNG, so its refusal can only come from being a link, not from its
    // content.
    std::filesystem::create_symlink(good, dir / "link.png");
    std::filesystem::create_directory(dir / "folder.png");
    // Opening a named pipe for reading normally blocks until a writer appears, and none ever does
    // here.
    ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0600), 0);
    struct Case {
        std::filesystem::path path;
        std::optional<EditorImageError> error;
    } cases[] = {
        {good, std::nullopt},
        {write("notes.txt", "plain words"), EditorImageError::undecodable},
        {write("cut.png", png_text.substr(0, png_text.size() / 2)), EditorImageError::undecodable},
        // Its header is whole, its pixels are not: it would open as an empty canvas.
        {write("cut.jpg", jpeg_text.substr(0, jpeg_text.size() - 10)),
         EditorImageError::undecodable},
        {dir / "link.png", EditorImageError::undecodable},
        {dir / "folder.png", EditorImageError::undecodable},
        {dir / "fifo.png", EditorImageError::undecodable},
        {"/dev/zero", EditorImageError::undecodable},
        {dir / "missing.png", EditorImageError::unreadable},
    };
    for (const Case& c : cases) {
        // The read runs under a helper that gives back an empty result if it got stuck on the
        // pipe, so a blocking open fails the test instead of hanging it.
        const auto answered = platform::testing::call_refusing_fifo(
            dir / "fifo.png", [&] { return read_dropped_image_file(c.path); });
        ASSERT_TRUE(answered) << c.path << ": the read waits on the file";
        const auto& read = *answered;
        if (c.error) {
            ASSERT_FALSE(read) << c.path;
            EXPECT_EQ(read.error(), *c.error) << c.path;
        } else {
            ASSERT_TRUE(read) << c.path;
            EXPECT_EQ(read->mime, "image/png");
            // The file's own bytes have to come back, not a re-encoded picture.
            EXPECT_EQ(read->bytes, png);
        }
    }
}

struct SmallImages {
    // Has to stay the first member: members are initialised in declaration order, and both
    // encoders below read it.
    image::Image pixels{2, 2, 8, std::vector<std::uint8_t>(16, 90)};
    std::vector<std::uint8_t> png = *image::encode_png(image::view_of(pixels));
    std::vector<std::uint8_t> jpeg = *image::encode_jpeg(image::view_of(pixels));
};

// The first source that applies settles the result. A folder given as the file therefore ends in
// an error although a good saved image stands behind it, while an editable capture with a bad
// picture lets the search go on.
TEST(GalleryEditorImage, TakesTheEditableCaptureThenTheFileThenTheSavedImage) {
    platform::testing::ScopedTempDir dir;
    const SmallImages images;
    const auto saved = dir / "saved.jpg";
    std::ofstream(saved, std::ios::binary)
        .write(reinterpret_cast<const char*>(images.jpeg.data()),
               static_cast<std::streamsize>(images.jpeg.size()));
    std::filesystem::create_directory(dir / "folder.png");
    const std::vector<json::Value> marks{json::Value("arrow-1")};
    using Editable = GalleryEditorSource::Editable;
    // Wraps a fixed value as the callback. editable_of(std::nullopt) is a callback that finds
    // nothing, whereas {} in the table is an empty std::function, which throws if called; the
    // loader has to cope with both.
    auto editable_of = [](std::optional<Editable> e) { return [e] { return e; }; };
    auto saved_as = [](std::optional<std::filesystem::path> p) { return [p] { return p; }; };
    struct Case {
        const char* name;
        GalleryEditorSource source;
        std::optional<EditorImageError> error;
        std::string mime;
        std::size_t annotations = 0;
    } cases[] = {
        {"editable capture wins",
         {editable_of(Editable{images.png, marks}), saved, {}},
         {},
         "image/png",
         1},
        {"editable picture that is no image is passed over",
         {editable_of(Editable{{1, 2, 3}, marks}), std::nullopt, saved_as(saved)},
         {},
         "image/jpeg",
         0},
        {"the file before the saved image",
         {{}, dir / "folder.png", saved_as(saved)},
         EditorImageError::undecodable,
         "",
         0},
        {"the saved image",
         {editable_of(std::nullopt), std::nullopt, saved_as(saved)},
         {},
         "image/jpeg",
         0},
        {"saved image gone",
         {{}, std::nullopt, saved_as(dir / "gone.png")},
         EditorImageError::unreadable,
         "",
         0},
        {"nothing usable",
         {editable_of(std::nullopt), std::nullopt, saved_as(std::nullopt)},
         EditorImageError::unreadable,
         "",
         0},
        {"no inputs at all", {}, EditorImageError::unreadable, "", 0},
    };
    for (const Case& c : cases) {
        const auto loaded = load_gallery_editor_image(c.source);
        if (c.error) {
            ASSERT_FALSE(loaded) << c.name;
            EXPECT_EQ(loaded.error(), *c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(loaded) << c.name;
        EXPECT_EQ(loaded->mime, c.mime) << c.name;
        EXPECT_EQ(loaded->bytes, c.mime == "image/png" ? images.png : images.jpeg) << c.name;
        // A passed-over capture must lose its marks along with its picture: that case expects 0,
        // not the 1 in `marks`.
        EXPECT_EQ(loaded->annotations.size(), c.annotations) << c.name;
    }
}

// The type comes from the bytes, so a JPEG offered as PNG is reported as image/jpeg. Empty content
// counts as no image, while bytes that are not an image count as an unreadable clipboard.
TEST(ClipboardEditorImage, PassesImageBytesOnAndNamesWhatIsMissing) {
    const SmallImages images;
    auto text = [](const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); };
    using Read = std::expected<std::string, ClipboardReadFailure>;
    struct Case {
        const char* name;
        Read read;
        std::optional<EditorImageError> error;
        std::string mime;
    } cases[] = {
        {"png", Read(text(images.png)), {}, "image/png"},
        {"jpeg offered as png", Read(text(images.jpeg)), {}, "image/jpeg"},
        {"nothing on it", Read(std::unexpected(ClipboardReadFailure::no_image)),
         EditorImageError::no_clipboard_image, ""},
        {"empty content", Read(std::string()), EditorImageError::no_clipboard_image, ""},
        {"held by another program", Read(std::unexpected(ClipboardReadFailure::unreadable)),
         EditorImageError::clipboard_unreadable, ""},
        {"bytes that are no image", Read(std::string("just words")),
         EditorImageError::clipboard_unreadable, ""},
    };
    for (const Case& c : cases) {
        const auto loaded = editor_image_from_clipboard(c.read);
        if (c.error) {
            ASSERT_FALSE(loaded) << c.name;
            EXPECT_EQ(loaded.error(), *c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(loaded) << c.name;
        EXPECT_EQ(loaded->mime, c.mime) << c.name;
        // The bytes pass through unchanged. value() would throw for a failed read, but those cases
        // have already continued above.
        EXPECT_EQ(text(loaded->bytes), c.read.value()) << c.name;
        EXPECT_TRUE(loaded->annotations.empty()) << c.name;
    }
}

}  // namespace
}  // namespace quillex::image_editor
