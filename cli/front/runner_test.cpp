// The runner's own checks, which must fail before anything reaches the app,
// and the local work it does around an answer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <set>

#include "cli/front/entry.hpp"
#include "cli/front/front_testing.hpp"
#include "platform/testing/fifo_deadline.hpp"
#include "shared/image/image.hpp"

namespace quillex::cli_front {
namespace {

using testing::Args;
using testing::CapturedFd;
using testing::FakeApp;

// One row of the table below: the command line to run, and the exact code and message it must be
// refused with. The terminal flag comes last with a default, so that the many rows that don't
// depend on it can leave it out.
struct Refusal {
    Args args;
    cli_ipc::CliErrorCode code;
    std::string message;
    bool terminal = false;  // standard input and output are terminals
};

// The rows compare whole messages, so changing the wording of a refusal means changing its row
// here. The code is checked too, because oversized input is reported as too_large and an
// unreadable image as failure, while the other rows expect invalid_arguments.
TEST(CommandChecks, RefuseBeforeAnythingIsSent) {
    // Some rows also fix which fault is reported first. The clip with crop 1,0,100,100 and output
    // a.gif has both an odd x and a wrong extension, and the crop message must win. The row with
    // out.PDF shows that extensions match whatever their case, and the handoff ID made of U+00A0
    // and U+3000 shows that Unicode spaces count as blank.
    const std::vector<Refusal> cases = {
        {{"screenshot", "--output", "exists.png"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "exists.png already exists. Choose a new file."},
        {{"screenshot", "--output", "dangling.png"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "dangling.png already exists. Choose a new file."},
        {{"screenshot", "--output", "missing/shot.png"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "Output folder missing does not exist."},
        {{"screenshot", "--output", "shot.gif"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "Choose a .png, .jpg, .jpeg, or .webp output file."},
        {{"screenshot", "--output", "shot.png", "--format", "jpeg"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "--format and the output extension must match."},
        {{"screenshot", "--output", "shot.png", "--quality", "80"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "--quality applies to JPEG. Select a .jpg output or use --format jpeg."},
        {{"screenshot", "--raw"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "Redirect or pipe stdout to receive image bytes.",
         true},
        {{"media", "frame", "3", "--output", "-"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "Redirect or pipe stdout to receive image bytes.",
         true},
        {{"pin", "nothing.png"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "File nothing.png was not found."},
        {{"record", "stop", "--output", "exists.png"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "exists.png already exists. Choose a new file."},
        {{"record", "stop", "--output", "take.gif"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "Choose a destination with the extension of a recording: .mp4, .m4a or .wav."},
        {{"record", "stop", "--output", "take"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "Choose a destination with the extension of a recording: .mp4, .m4a or .wav."},
        {{"record", "save", "--output", "missing/a.mp4"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "Output folder missing does not exist."},
        {{"scroll", "stop", "--quality", "80"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "--format and --quality require --output."},
        {{"scroll", "stop", "--output", "-", "--format", "png", "--quality", "80"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "--quality applies to JPEG. Select a .jpg output or use --format jpeg."},
        {{"scroll", "stop", "--output", "out.PDF", "--format", "png"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "--format and --quality only apply to image outputs, not PDF."},
        {{"step", "update", "1", "--title", "A", "--delete-step", "2"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "Specify one change per update: --title, --caption-step/--caption-text, or "
         "--delete-step."},
        {{"step", "update", "1"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "Specify one change per update: --title, --caption-step/--caption-text, or "
         "--delete-step."},
        {{"step", "export", "1", "--format", "images", "--out", "missing-folder"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "Output folder missing-folder does not exist."},
        {{"media", "clip", "3", "--crop", "1,0,100,100", "--output", "a.gif"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "Video crop x, y, width, and height must be even numbers, with width and height at least "
         "2."},
        {{"media", "clip", "3", "--output", "a.mp"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "Video clip output must end with .mp4."},
        {{"media", "clip", "3", "--audio-only", "--output", "a.mp4"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "Audio-only clip output must end with .m4a."},
        {{"media", "clip", "sub/rec.mp4", "--output", "a.mp4"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "File sub/rec.mp4 was not found."},
        {{"media", "frame", "3"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "Choose --output FILE (or '-') and/or --clipboard."},
        {{"media", "share-page", "7", "--upload", "S3"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "Pass --confirm to upload a public share page."},
        {{"gallery", "tag", "a"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "Specify at least one of --add, --remove, or --favourite."},
        {{"gallery", "clear"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "Pass --confirm to delete all Gallery history entries."},
        {{"gallery", "export", "a", "--out", "nowhere"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "Output folder nowhere does not exist."},
        {{"upload", "file", "in.png", "--format", "png", "--quality", "80"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "--quality applies to JPEG. Select a .jpg output or use --format jpeg."},
        {{"upload", "import", "folder"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "File folder was not found."},
        {{"ai", "ask", "anim.gif"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "AI input must be a PNG, JPEG, or WebP image."},
        {{"ai", "ask", "big.png"},
         cli_ipc::CliErrorCode::too_large,
         "AI image input must be at most 18 MiB."},
        {{"ai", "ask", "-"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "Pipe or redirect input into stdin.",
         true},
        {{"ai", "set-key", "openai"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "Pass either --key-file FILE|- or --clear."},
        {{"ai", "set-key", "openai", "--key-file", "long.key"},
         cli_ipc::CliErrorCode::too_large,
         "The key file must be at most 2 KiB."},
        {{"ai", "set-key", "openai", "--key-file", "blank.key"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "The key file is empty."},
        {{"ai", "set-key", "openai", "--key-file", "latin1.key"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "The key file must be valid UTF-8 text."},
        {{"ai", "set-key", "openai", "--key-file", "folder"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "File folder was not found."},
        {{"ai", "inbox", "get", "   "},
         cli_ipc::CliErrorCode::invalid_arguments,
         "Provide an annotation handoff ID."},
        {{"ai", "inbox", "get", "\u00A0\u3000"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "Provide an annotation handoff ID."},
        {{"ai", "inbox", "latest", "--output", "exists.png"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "exists.png already exists. Choose a new file."},
        {{"settings", "set", "--patch", "array.json"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "Settings patch must be a JSON object."},
        {{"settings", "set", "--patch", "broken.json"},
         cli_ipc::CliErrorCode::invalid_arguments,
         "Invalid JSON: EOF while parsing an object at line 1 column 4"},
        {{"studio", "save", "7", "--project", "huge.json"},
         cli_ipc::CliErrorCode::too_large,
         "The JSON input exceeds the allowed size limit."},
        // The local commands read their image first.
        {{"ocr", "in.png"}, cli_ipc::CliErrorCode::failure, "PNG data is truncated"},
        {{"scan", "in.png"}, cli_ipc::CliErrorCode::failure, "PNG data is truncated"},
        // Inputs the tool's reader takes at its depth limit, which the request
        // around them would push past the app's.
        {{"studio", "save", "7", "--project", "deep.json"},
         cli_ipc::CliErrorCode::invalid_arguments,
         std::string(cli_ipc::too_deep_message)},
        {{"settings", "set", "--patch", "deep-patch.json"},
         cli_ipc::CliErrorCode::invalid_arguments,
         std::string(cli_ipc::too_deep_message)},
        {{"settings", "set", "key", std::string(127, '[') + std::string(127, ']')},
         cli_ipc::CliErrorCode::invalid_arguments,
         std::string(cli_ipc::too_deep_message)},
    };
    // A fresh app and folder for each row keep a file or request left by one command from changing
    // the outcome of the next.
    for (const Refusal& c : cases) {
        FakeApp app;
        // One flag drives both streams: the rows that write image bytes look at standard output,
        // and the row that reads its image from "-" looks at standard input.
        app.stdout_terminal = c.terminal;
        app.stdin_terminal = c.terminal;
        app.dir.write("exists.png", "x");
        // The link's target does not exist, and a check that follows links would call the name
        // free. The refusal has to come from looking at the link itself.
        fs::create_symlink("nowhere/target.png", app.dir / "dangling.png");
        // A folder given where a file is expected is reported as not found, in contrast to a FIFO,
        // which is reported as not a regular file.
        fs::create_directory(app.dir / "folder");
        // These eight bytes are the PNG signature and nothing more: enough to be recognised as
        // PNG, but not to be decoded. That is why ocr and scan end with the truncation message.
        app.dir.write("in.png", "\x89PNG\r\n\x1a\n");
        app.dir.write("anim.gif", "GIF89a\x01\x00\x01\x00");
        // Matches a whole argument, not a part of one, so a path that merely contains the name
        // doesn't count.
        const auto named = [&](std::string_view file) {
            return std::find(c.args.begin(), c.args.end(), file) != c.args.end();
        };
        // Written just for the row that names it, since 18 MiB for every row would slow the test.
        // The limit is 18 * 1024 * 1024 = 18,874,368 bytes; with the eight signature bytes in
        // front, the file is eight bytes over.
        if (named("big.png"))
            app.dir.write("big.png", "\x89PNG\r\n\x1a\n" + std::string(18'874'368, 'x'));
        // Three bytes and 2,046 more make 2,049, one over 2 KiB. The first line is only "sk", so
        // the row also shows that the limit holds for the whole file and not for its first line.
        app.dir.write("long.key", "sk\n" + std::string(2'046, 'x'));
        // Besides ASCII blanks this holds U+2003, a Unicode space, so trimming that knows only
        // ASCII would take the file for a key.
        app.dir.write("blank.key", " \t\u2003\r\n");
        // The byte E9 opens a three-byte sequence in UTF-8, and here the file ends right after it,
        // so the text is invalid.
        app.dir.write("latin1.key", "caf\xe9");
        app.dir.write("array.json", "[1]");
        // Four bytes long, which is where the "column 4" in the expected message comes from.
        app.dir.write("broken.json", "{\"a\"");
        // One byte over the 180,000 that LimitsAreInclusive accepts. Blanks alone are not JSON
        // either, so the too_large answer shows that size is checked before the text is parsed.
        app.dir.write("huge.json", std::string(180'001, ' '));
        // 128 arrays inside one another. The request object that would hold them adds at least one
        // more level.
        app.dir.write("deep.json", std::string(128, '[') + std::string(128, ']'));
        // One object around 127 arrays gives 128 levels, the same depth as deep.json, but with the
        // object at the top that a settings patch must have.
        app.dir.write("deep-patch.json",
                      "{\"a\":" + std::string(127, '[') + std::string(127, ']') + "}");
        // Run without a prepared answer, as no row should get far enough to need one.
        auto result = app.run(c.args);
        // This has to stop the test, because the lines after it read the error, which a successful
        // result doesn't have.
        ASSERT_FALSE(result.has_value()) << testing::joined(c.args);
        EXPECT_EQ(result.error().message, c.message) << testing::joined(c.args);
        EXPECT_EQ(result.error().code, c.code) << testing::joined(c.args);
        EXPECT_TRUE(app.sent.empty()) << testing::joined(c.args);
        // Refusing a name must also leave what stands there alone: the link is not replaced or
        // removed, and the existing file keeps its one byte.
        EXPECT_TRUE(fs::is_symlink(app.dir / "dangling.png"));
        EXPECT_EQ(app.dir.read("exists.png"), "x");
    }
}

// A result names the file a command writes, and JSON holds only UTF-8: a
// name that is not is refused before anything is sent or written, whether
// the tool writes the file or the app does; a name beyond ASCII is reported
// as it is.
TEST(CommandChecks, AnOutputNameThatIsNotUtf8IsRefusedBeforeAnythingIsWritten) {
    // Four rows of 16 bytes, four bytes a pixel, make the 64 bytes of the buffer. A real image is
    // needed here: edit must be able to decode its input and cut 2 by 2 pixels from it, so that
    // nothing but the name is left to refuse.
    image::Image red{4, 4, 16, std::vector<std::uint8_t>(64, 255)};
    const auto encoded = image::encode_png(image::view_of(red));
    ASSERT_TRUE(encoded.has_value());
    const std::string png(encoded->begin(), encoded->end());
    // The bytes FF and FE occur nowhere in valid UTF-8. They stand in the last component, under a
    // folder that exists, so the refusal can't be put down to a missing folder.
    const std::string bad = "out/\xff\xfe";
    // The bad bytes appear in a file name, in an output folder, and in the folder of an input
    // whose result is saved next to it. A new command that writes a file belongs in this list.
    const std::vector<Args> cases = {
        {"screenshot", "--output", bad + ".png"},
        {"media", "frame", "3", "--output", bad + ".png"},
        {"edit", "in.png", "--crop", "0,0,2,2", "--output", bad + ".png"},
        {"edit", "bad\xff/in.png", "--crop", "0,0,2,2"},  // saved beside its input
        {"record", "stop", "--output", bad + ".mp4"},
        {"ai", "inbox", "latest", "--output", bad + ".png"},
        {"record", "save", "--output", bad + ".mp4"},
        {"scroll", "stop", "--output", bad + ".png"},
        {"scroll", "stop", "--output", bad + ".pdf"},
        {"step", "export", "g1", "--format", "pdf", "--out", bad + ".pdf"},
        {"step", "export", "g1", "--format", "images", "--out", "bad\xff"},
        {"media", "clip", "3", "--output", bad + ".mp4"},
        {"media", "gif", "3", "--output", bad + ".gif"},
        {"media", "guide", "7", "--out", "bad\xff"},
        {"media", "share-page", "7", "--out", "bad\xff"},
        {"studio", "export", "7", "--output", bad + ".mp4"},
        {"gallery", "export", "a", "--out", "bad\xff"},
        {"upload", "export", "S3", "--output", bad + ".json"},
    };
    // The order of a directory listing is unspecified; a set makes two listings comparable.
    const auto names = [](const fs::path& folder) {
        std::set<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder))
            out.insert(entry.path().filename().string());
        return out;
    };
    for (const Args& args : cases) {
        SCOPED_TRACE(testing::joined(args));
        FakeApp app;
        // The folder with the bad name really exists, otherwise the commands that write into it
        // could be refused for a missing folder instead.
        ASSERT_EQ(::mkdir((app.dir / "bad\xff").c_str(), 0700), 0);
        app.dir.write("in.png", png);
        app.dir.write("bad\xff/in.png", png);
        app.dir.write("rec.mp4", "video");
        // An app that would do what it is asked: stop a take, return an
        // image, write a file.
        app.answer(json::Object{{"path", (app.dir / "rec.mp4").string()},
                                {"pending", false},
                                {"format", "png"},
                                {"kind", "image"}},
                   {{"screenshot", png}});
        // Both folders are listed after the inputs are in place and before the command runs, so a
        // difference afterwards can only be something the command created, removed or renamed.
        const auto out_before = names(app.dir / "out");
        const auto bad_before = names(app.dir / "bad\xff");
        auto result = app.run(args);
        // An expectation and not an assertion, so that after an unwanted success the checks on
        // requests and files still run and show how far the command got. The value is printed to
        // tell what it claimed to have done.
        EXPECT_FALSE(result.has_value()) << json::write_compact(result.value_or(nullptr));
        // Reading the error of a successful result is not allowed, and the line above lets the
        // test go on after one.
        if (!result) {
            EXPECT_EQ(result.error().message, cli_ipc::invalid_path_message);
            EXPECT_EQ(result.error().code, cli_ipc::CliErrorCode::failure);
        }
        EXPECT_TRUE(app.sent.empty());
        EXPECT_EQ(names(app.dir / "out"), out_before);
        EXPECT_EQ(names(app.dir / "bad\xff"), bad_before);
        // A saved screenshot moves this counter to "1", as TheReturnedImageBecomesANewFileOnce
        // shows. A refused name must not use up a number.
        EXPECT_EQ(app.dir.read("data/file-counter"), "") << "no number was taken";
    }
    // The other side of the rule: U+00EF is valid UTF-8 beyond ASCII, so both commands must accept
    // it, and must report the name without escaping or replacing it.
    for (const std::string_view command : {"screenshot", "edit"}) {
        FakeApp app;
        app.dir.write("in.png", png);
        app.answer(json::Object{{"format", "png"}}, {{"screenshot", png}});
        Args args{std::string(command), "--output", "out/na\u00efve.png"};
        // Gives "edit in.png --output ...", with the input directly after the command's name.
        if (command == "edit") args.insert(args.begin() + 1, "in.png");
        auto result = app.run(args);
        ASSERT_TRUE(result.has_value()) << result.error().message;
        EXPECT_EQ(*result->find("path"), json::Value(app.shown("out/na\u00efve.png")));
        EXPECT_TRUE(fs::is_regular_file(app.dir / "out/na\u00efve.png"));
    }
}

// A FIFO named as an input file is refused at once, as a folder is, and
// never waits for a writer.
TEST(CommandChecks, AFifoAsAnInputFileIsRefusedWithoutWaiting) {
    // Every door says what `document open` says of it: the file is there,
    // but it is no regular file.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"studio", "export", "7", "--project", "fifo", "--output", "new.mp4"},
         "Not a regular file."},
        {{"studio", "save", "7", "--project", "fifo"}, "Not a regular file."},
        {{"settings", "set", "--patch", "fifo"}, "Not a regular file."},
        {{"ai", "set-key", "openai", "--key-file", "fifo"}, "Not a regular file."},
        {{"upload", "import", "fifo"}, "Not a regular file."},
    };
    // Opening a FIFO for reading normally blocks until something opens it for writing, and here
    // nothing does. A command that opened it the plain way would hang.
    for (const auto& [args, message] : cases) {
        FakeApp app;
        const fs::path fifo = app.dir / "fifo";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // The async policy forces a thread of its own; a deferred call would start only at get()
        // and make the timed wait below meaningless. The lambda holds app and args by reference,
        // so the call must end before this round of the loop does.
        auto run = std::async(std::launch::async, [&] { return app.run(args); });
        const bool answered = run.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        // With O_NONBLOCK, opening for writing succeeds only if a reader is already there, and
        // fails at once otherwise, so this can't hang in turn. Closing the writer then gives the
        // stuck reader its end of file.
        if (!answered) {
            // Let a reader stuck in its open go, so that the test ends.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
        }
        EXPECT_TRUE(answered) << testing::joined(args);
        // Waits for the thread without a time limit, so it has to come after the release above.
        auto result = run.get();
        ASSERT_FALSE(result.has_value()) << testing::joined(args);
        EXPECT_EQ(result.error().message, message) << testing::joined(args);
        EXPECT_EQ(result.error().code, cli_ipc::CliErrorCode::invalid_arguments)
            << testing::joined(args);
        EXPECT_TRUE(app.sent.empty()) << testing::joined(args);
    }
}

// The accepting side of the size limits: files of exactly the largest size pass, where the refusal
// table has them one byte over.
TEST(CommandChecks, LimitsAreInclusive) {
    FakeApp app;
    // Two bytes of JSON and 179,998 blanks make exactly 180,000 bytes.
    app.dir.write("exact.json", "{}" + std::string(180'000 - 2, ' '));
    // One byte of key and 2,047 blanks make 2,048, exactly 2 KiB. The request then holds just "k",
    // so the size is measured before the blanks are trimmed.
    app.dir.write("exact.key", "k" + std::string(2'047, ' '));
    app.answer(json::Object{});
    EXPECT_TRUE(app.run({"settings", "set", "--patch", "exact.json"}).has_value());
    EXPECT_TRUE(app.run({"ai", "set-key", "openai", "--key-file", "exact.key"}).has_value());
    EXPECT_EQ(app.last_request(), R"({"command":"ai_set_key","provider":"openai","key":"k"})");
}

// The input starts with the three bytes of a UTF-8 byte order mark, which some editors write and
// JSON doesn't allow. It must be dropped before parsing, and the project goes into the request as
// an object, not as a string.
TEST(CommandChecks, StandardInputFeedsDashArguments) {
    FakeApp app;
    CapturedFd input(app.dir / "stdin");
    input.feed("\xEF\xBB\xBF{\"zoom\":[]}");
    app.stdin_fd = input.fd();
    app.answer(json::Object{});
    ASSERT_TRUE(app.run({"studio", "save", "4", "--project", "-"}).has_value());
    EXPECT_EQ(app.last_request(), R"({"command":"studio_save","id":"4","project":{"zoom":[]}})");
}

TEST(ScreenshotOutput, TheReturnedImageBecomesANewFileOnce) {
    FakeApp app;
    // The answer carries a path of its own. The result must not pass it on but name the new file,
    // as the check on "path" below makes sure.
    app.answer(json::Object{{"format", "png"}, {"path", "/request/screenshot"}},
               {{"screenshot", "PNGBYTES"}});
    // No --format is given: the "png" in the expected request comes from the extension of
    // shot.png.
    auto first = app.run({"screenshot", "--output", "shot.png"});
    ASSERT_TRUE(first.has_value()) << first.error().message;
    EXPECT_EQ(
        app.last_request(),
        R"({"command":"screenshot","region":null,"format":"png","quality":null,"clipboard":false,"save_default":false,"return_image":true})");
    EXPECT_EQ(app.dir.read("shot.png"), "PNGBYTES");
    EXPECT_EQ(*first->find("path"), json::Value(app.shown("shot.png")));
    EXPECT_EQ(app.dir.read("data/file-counter"), "1");
    EXPECT_FALSE(fs::exists(app.folders.back())) << "the request folder is removed after use";

    // The same command again, now that its file exists. The request count staying at one shows
    // that the refusal came from the local check and that no second capture was asked for.
    auto second = app.run({"screenshot", "--output", "shot.png"});
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().message, "shot.png already exists. Choose a new file.");
    EXPECT_EQ(app.sent.size(), 1u);
}

// With "-" the image goes to standard output, and whatever else was printed there would corrupt it
// for the program reading the pipe. Hence the comparison of the whole content, and the last check
// that "-" was not taken for a file name.
TEST(ScreenshotOutput, StreamingWritesOnlyTheImageBytes) {
    FakeApp app;
    CapturedFd out(app.dir / "stdout");
    app.stdout_fd = out.fd();
    app.answer(json::Object{{"format", "png"}}, {{"screenshot", "\x89PNG-image"}});
    ASSERT_TRUE(app.run({"screenshot", "--output", "-"}).has_value());
    EXPECT_EQ(
        app.last_request(),
        R"({"command":"screenshot","region":null,"format":"png","quality":null,"clipboard":false,"save_default":false,"return_image":true,"options":{"stream_output":true}})");
    EXPECT_EQ(out.content(), "\x89PNG-image");
    EXPECT_FALSE(fs::exists(app.dir / "-"));
}

// The app reports success but hands over no image. The command must fail without leaving an empty
// file behind, which would also block a second try under the same name.
TEST(ScreenshotOutput, AMissingReturnedImageFailsWithoutAFile) {
    FakeApp app;
    app.answer(json::Object{{"format", "png"}});
    auto result = app.run({"screenshot", "--output", "shot.png"});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, cli_ipc::CliErrorCode::failure);
    EXPECT_FALSE(fs::exists(app.dir / "shot.png"));
    EXPECT_EQ(app.dir.read("data/file-counter"), "") << "the counter was never advanced";
}

// The tool adds no prefix and maps no code: what the app says is what the caller gets.
TEST(AnswerHandling, AppErrorsPassThroughUnchanged) {
    FakeApp app;
    app.fail(cli_ipc::cli_error(cli_ipc::CliErrorCode::permission_denied,
                                "Screen recording permission is required for quillex."));
    auto result = app.run({"screenshot"});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, cli_ipc::CliErrorCode::permission_denied);
    EXPECT_EQ(result.error().message, "Screen recording permission is required for quillex.");
}

TEST(AnswerHandling, AnnotateClosedWithoutOpeningIsCancelled) {
    struct Case {
        json::Value opened;
        bool cancelled;
    };
    // Only a literal false means cancelled. The string "no" is not a boolean, so the command still
    // counts as successful.
    for (const Case& c : {Case{false, true}, Case{true, false}, Case{"no", false}}) {
        FakeApp app;
        app.answer(json::Object{{"opened", c.opened}});
        auto result = app.run({"annotate", "in.png"});
        EXPECT_EQ(!result.has_value(), c.cancelled);
        if (!result) {
            EXPECT_EQ(result.error().code, cli_ipc::CliErrorCode::cancelled);
            EXPECT_EQ(result.error().message, "Image opening cancelled.");
        }
    }
}

// A file the app could not copy fails the export, copied or not beside it,
// and each such file is named with its reason.
TEST(AnswerHandling, AnExportThatLeftAFileBehindFailsAndSaysWhy) {
    struct Case {
        json::Value data;
        std::optional<std::string> message;  // none: the report is the result
    };
    // The app's report: copied, failed, missing, skipped, and the file not
    // copied with its reason, if any.
    const auto report = [](unsigned copied, unsigned failed, unsigned missing,
                           std::optional<std::pair<std::string, std::string>> error) {
        // skipped is always 1, to show that it stays out of the total. The total is copied +
        // failed + missing: 0 + 1 + 0 gives "0 of 1", and 2 + 0 + 1 gives "2 of 3".
        json::Object out{
            {"copied", copied}, {"failed", failed}, {"missing", missing}, {"skipped", 1u}};
        // Without an error the key is left out altogether, not set to an empty array.
        if (error)
            out["errors"] =
                json::Array{json::Object{{"path", error->first}, {"error", error->second}}};
        return json::Value(std::move(out));
    };
    const json::Value full =
        report(0, 1, 0, std::pair{"/p/a.png", "No space left on device (os error 28)"});
    const json::Value partial =
        report(2, 0, 1, std::pair{"/p/b.png", "No such file or directory (os error 2)"});
    const json::Value done = report(2, 0, 0, std::nullopt);
    const Case cases[] = {
        {full, "Copied 0 of 1 files.\n/p/a.png: No space left on device (os error 28)"},
        {partial, "Copied 2 of 3 files.\n/p/b.png: No such file or directory (os error 2)"},
        {done, std::nullopt},
    };
    for (const Case& c : cases) {
        FakeApp app;
        app.answer(c.data);
        auto result = app.run({"gallery", "export", "a", "b", "--out", "out"});
        // The failure is worked out from the app's report, so unlike the refusals above the
        // request must have gone out.
        ASSERT_EQ(app.sent.size(), 1u);
        if (!c.message) {
            ASSERT_TRUE(result.has_value()) << result.error().message;
            // A clean export hands back the report as it came, the skipped count included.
            EXPECT_EQ(*result, c.data);
            continue;
        }
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, cli_ipc::CliErrorCode::failure);
        EXPECT_EQ(result.error().message, *c.message);
    }
}

TEST(AnswerHandling, RecordStopBuildsItsOwnResult) {
    FakeApp app;
    app.dir.write("rec/recording.mp4", "video");
    const std::string recording = (app.dir / "rec/recording.mp4").string();
    // clipboard and upload have the wrong types on purpose. The result is put together from
    // checked fields: "x" is not a boolean and becomes false, and 3 is not an object and is
    // dropped.
    app.answer(
        json::Object{{"path", recording}, {"pending", true}, {"clipboard", "x"}, {"upload", 3}});
    auto pending = app.run({"record", "stop"});
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(*pending, json::Value(json::Object{{"archivePath", nullptr},
                                                 {"clipboard", false},
                                                 {"path", recording},
                                                 {"pending", true}}));

    app.answer(json::Object{
        {"path", recording}, {"pending", false}, {"upload", json::Object{{"url", "u"}}}});
    // With --output, path names the copy and archivePath the app's own recording; without it,
    // archivePath is null. The upper-case extension must count as the same as the recording's
    // .mp4.
    auto copied = app.run({"record", "stop", "--output", "copy.MP4"});
    ASSERT_TRUE(copied.has_value()) << copied.error().message;
    EXPECT_EQ(*copied, json::Value(json::Object{{"archivePath", recording},
                                                {"clipboard", false},
                                                {"path", app.shown("copy.MP4")},
                                                {"pending", false},
                                                {"upload", json::Object{{"url", "u"}}}}));
    EXPECT_EQ(app.dir.read("copy.MP4"), "video");

    // A take's extension that differs is known only once it is stopped.
    auto wrong = app.run({"record", "stop", "--output", "copy.wav"});
    // .wav passes the check before sending, since it is an extension recordings can have, and
    // fails against the .mp4 that came back. The message gives the recording's place, because the
    // take has ended and the user needs to find it.
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().message, "Recording saved at " + recording +
                                         ". Choose a destination with the same extension.");

    app.answer(json::Object{{"pending", false}});
    auto no_path = app.run({"record", "stop"});
    ASSERT_FALSE(no_path.has_value());
    EXPECT_EQ(no_path.error().message, "The app returned no path for the recording.");
}

// The path in the app's answer is read without waiting: a FIFO in the
// recording's place is refused at once, and nothing is written.
TEST(AnswerHandling, RecordStopNeverWaitsOnTheAnsweredFile) {
    FakeApp app;
    // The name ends in .mp4 like the requested copy, so the command gets past the comparison of
    // extensions and reaches the file itself.
    const fs::path fifo = app.dir / "rec.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    app.answer(json::Object{{"path", fifo.string()}, {"pending", false}});
    auto stopped = platform::testing::call_refusing_fifo(fifo, [&] {
        return app.run({"record", "stop", "--output", "copy.mp4"});
    });
    // Tells a call that had to be freed from the FIFO apart from one that returned by itself; only
    // the latter has a result to look at.
    ASSERT_TRUE(stopped) << "the copy waits on the FIFO";
    ASSERT_FALSE(stopped->has_value());
    EXPECT_EQ(stopped->error().message, fifo.string() + " is not a regular file");
    EXPECT_FALSE(fs::exists(app.dir / "copy.mp4"));
}

TEST(AnswerHandling, ScrollStreamingNeedsOneImage) {
    FakeApp app;
    CapturedFd out(app.dir / "stdout");
    app.stdout_fd = out.fd();
    // Image bytes come with this answer, so the empty output checked below is a decision based on
    // "pages" and not a lack of data.
    app.answer(json::Object{{"kind", "pages"}}, {{"screenshot", "x"}});
    auto pages = app.run({"scroll", "stop", "--output", "-"});
    ASSERT_FALSE(pages.has_value());
    EXPECT_EQ(pages.error().message,
              "Multi-page scrolling capture cannot stream to stdout; pass --output FILE.pdf.");
    EXPECT_EQ(out.content(), "");

    app.answer(json::Object{{"kind", "image"}}, {{"screenshot", "JPEGDATA"}});
    // --quality without --format selects JPEG here, as the expected request shows. The output is
    // null because the tool writes the stream itself and the app has no file to save.
    ASSERT_TRUE(app.run({"scroll", "stop", "--output", "-", "--quality", "80"}).has_value());
    EXPECT_EQ(
        app.last_request(),
        R"({"command":"scroll_stop","capture_output":true,"format":"jpeg","quality":80,"output":null})");
    EXPECT_EQ(out.content(), "JPEGDATA");
}

// Trailing slashes must not hide the extension: "page.png/" still selects png, and
// "out/long.jpg//" selects jpeg and allows a quality. For a PDF both format and quality are null.
TEST(AnswerHandling, AScrollOutputEndingInASeparatorNamesItsLastComponent) {
    struct Case {
        Args args;
        std::string encoding;  // the request's format and quality
        std::string file;
    };
    const std::vector<Case> cases = {
        {{"scroll", "stop", "--output", "page.png/"},
         R"("format":"png","quality":null)",
         "page.png"},
        {{"scroll", "stop", "--output", "out/long.jpg//", "--quality", "70"},
         R"("format":"jpeg","quality":70)",
         "out/long.jpg"},
        {{"scroll", "stop", "--output", "out/long.PDF/"},
         R"("format":null,"quality":null)",
         "out/long.PDF"},
    };
    FakeApp app;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::joined(c.args));
        app.answer(json::Object{{"kind", "image"}});
        auto stopped = app.run(c.args);
        ASSERT_TRUE(stopped.has_value()) << stopped.error().message;
        // capture_output is false because the app is given the destination and saves the file. The
        // path sent has its trailing slashes removed.
        EXPECT_EQ(app.last_request(), R"({"command":"scroll_stop","capture_output":false,)" +
                                          c.encoding + R"(,"output":")" + app.shown(c.file) +
                                          R"("})");
    }
}

TEST(AnswerHandling, InboxImagesAreSavedAndAnnotated) {
    FakeApp app;
    app.answer(json::Object{{"format", "png"}, {"id", "h1"}},
               {{"screenshot", "PNGDATA"}, {"annotation.json", R"({"marks":[{"kind":"arrow"}]})"}});
    auto saved = app.run({"ai", "inbox", "latest", "--output", "inbox.png"});
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    // "PNGDATA" is no decodable image, so the command could only succeed by copying it; decoding
    // and encoding it again would fail.
    EXPECT_EQ(app.dir.read("inbox.png"), "PNGDATA") << "same format: the bytes are copied";
    EXPECT_EQ(
        *saved,
        json::Value(json::Object{
            {"annotation", json::Object{{"marks", json::Array{json::Object{{"kind", "arrow"}}}}}},
            {"format", "png"},
            {"id", "h1"},
            {"path", app.shown("inbox.png")}}));

    // An annotation that can't be parsed fails the command and is not left out silently, even
    // though no output was asked for.
    app.answer(json::Object{{"format", "png"}}, {{"annotation.json", "{broken"}});
    auto broken = app.run({"ai", "inbox", "latest"});
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().code, cli_ipc::CliErrorCode::failure);

    // A null answer means there is no handoff. Without an output that is a valid result, passed on
    // as null; the cases below show that it becomes a failure once a file was asked for.
    app.answer(nullptr);
    auto none = app.run({"ai", "inbox", "get", "h2"});
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->is_null());

    // With an output, no hand-off says so and leaves no file.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } empty[] = {
        {{"ai", "inbox", "latest", "-o", "x.png"},
         "The agent inbox is empty; nothing was written."},
        {{"ai", "inbox", "get", "h2", "-o", "y.png"},
         "No handoff with this ID is in the agent inbox; nothing was written."},
    };
    for (const auto& c : empty) {
        app.answer(nullptr);
        auto refused = app.run(c.args);
        ASSERT_FALSE(refused.has_value()) << c.args[2];
        // Compares the whole error, code and message together.
        EXPECT_EQ(refused.error(), cli_ipc::cli_error(cli_ipc::CliErrorCode::failure, c.message));
        EXPECT_FALSE(fs::exists(app.dir / c.args.back()));
    }
}

// A success that comes with a warning (a capture saved without its history
// entry) says so on standard error; --json carries it in the result.
TEST(CommandOutput, WarningsBesideASuccessReachStandardError) {
    // The loop variable shares its name with the json namespace. Uses such as json::Object still
    // work, because a name before :: is looked up among namespaces and types, not variables.
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "--json" : "text");
        FakeApp app;
        CapturedFd out(app.dir / "stdout");
        CapturedFd err(app.dir / "stderr");
        app.stdout_fd = out.fd();
        json::Object data;
        data.emplace("path", json::Value("/p/shot.png"));
        data.emplace("warnings", json::Value(json::Array{json::Value(
                                     "Could not update history: No space left on device")}));
        app.answer(json::Value(std::move(data)));
        Args args = {"screenshot"};
        if (json) args.insert(args.begin(), "--json");
        // Warnings go to the process's descriptor 2, while standard output can be redirected
        // through the app's context. Descriptor 2 is therefore swapped for the capture during the
        // call and put back before the checks, so that later tests don't write into this one's
        // file.
        const int saved_stderr = ::dup(2);
        ::dup2(err.fd(), 2);
        const int status =
            cli_main(args, [&app](const command_tree::Cli&) { return app.context(); });
        ::dup2(saved_stderr, 2);
        ::close(saved_stderr);
        EXPECT_EQ(status, 0);
        if (json) {
            // With --json nothing may appear on standard error: the warning travels in the result,
            // where a script can read it.
            EXPECT_EQ(err.content(), "");
            EXPECT_NE(out.content().find("Could not update history"), std::string::npos);
        } else {
            // In text mode standard output holds the path and nothing else, so a caller can use it
            // directly.
            EXPECT_EQ(out.content(), "/p/shot.png\n");
            EXPECT_EQ(err.content(),
                      "quillex-cli: Could not update history: No space left on device\n");
        }
    }
}

}  // namespace
}  // namespace quillex::cli_front
