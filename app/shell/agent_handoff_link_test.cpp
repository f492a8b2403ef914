// send_to_agent through the dispatcher, then the annotation requests that
// read the item back into a request folder.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "app/ai/agent_export.hpp"
#include "app/ai/agent_inbox.hpp"
#include "app/capture/capture_session.hpp"
#include "app/cli_server/executor.hpp"
#include "app/shell/ai_link.hpp"
#include "app/shell/shell_test_fixture.hpp"
#include "shared/image/base64.hpp"
#include "shared/image/limits.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;

// Encodes a w × h RGBA image whose colours vary from pixel to pixel and whose alpha is `alpha`
// throughout. Byte offset 40, the eleventh pixel, gets 280 mod 256 = 24, then 8, then 40.
std::string png_of(std::uint32_t w, std::uint32_t h, std::uint8_t alpha = 255) {
    image::Image img;
    img.width = w;
    img.height = h;
    img.stride = std::size_t{w} * 4;
    img.pixels.assign(img.stride * h, 0);
    for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
        img.pixels[i] = static_cast<std::uint8_t>(i * 7);
        img.pixels[i + 1] = static_cast<std::uint8_t>(i / 5);
        img.pixels[i + 2] = static_cast<std::uint8_t>(i % 251);
        img.pixels[i + 3] = alpha;
    }
    auto bytes = image::encode_png(image::view_of(img));
    return std::string(bytes->begin(), bytes->end());
}

std::vector<std::uint8_t> png_bytes(std::string_view png) { return {png.begin(), png.end()}; }

// Builds the binary form: the length of `meta` in four bytes, lowest first, then `meta`, then the
// PNG. A length of 300 is written 2C 01 00 00. Shifts bind tighter than `&`, so `n >> 8 & 0xFF` is
// the second byte.
std::string body(std::string_view meta, std::string_view png) {
    const auto n = static_cast<std::uint32_t>(meta.size());
    std::string out{char(n & 0xFF), char(n >> 8 & 0xFF), char(n >> 16 & 0xFF), char(n >> 24)};
    return out + std::string(meta) + std::string(png);
}

// Ends in a space that belongs to the metadata and must be accepted; the case that adds an `x`
// after it must be refused.
const std::string kMeta =
    R"({"crop":{"x":5,"y":6,"width":7,"height":8},"imagePlacement":[0,0,7,8],"annotations":[{"kind":"arrow"}]} )";

TEST(HandoffPayload, BinaryAndJsonForms) {
    struct Case {
        std::string body;
        std::string expected;  // "" for success
    };
    // A plain literal ends at its first zero byte, so the second body is a single byte and too
    // short to hold a length. The next three pass a size of 4 to keep their zeros. Lengths of 0,
    // of more than 8 MiB, and of 16 with only two bytes behind it are refused alike.
    const Case cases[] = {
        {body(kMeta, "PNG"), ""},
        {"\x01\x00", "Invalid handoff payload."},
        {std::string("\0\0\0\0", 4) + "x", "Invalid handoff metadata."},
        {std::string("\x01\x00\x80\x00", 4) + "x", "Invalid handoff metadata."},  // 8 MiB + 1
        {std::string("\x10\0\0\0", 4) + "{}", "Invalid handoff metadata."},
        {body(kMeta, ""), "The handoff image is too large."},
        {body(R"({"crop":{"x":0,"y":0,"width":1,"height":1},"annotations":[]})", "P"),
         "missing field `imagePlacement`"},
        {body(
             R"({"crop":{"x":0,"y":0,"width":1,"height":1},"imagePlacement":[1,2,3],"annotations":[]})",
             "P"),
         "invalid length 3"},
        {body(kMeta + "x", "P"), "line 1"},
    };
    for (const Case& c : cases) {
        auto read = ai::read_handoff_body(c.body);
        if (c.expected.empty()) {
            ASSERT_TRUE(read.has_value()) << read.error();
            EXPECT_EQ(read->png, "PNG");
            EXPECT_EQ(read->meta.crop, (ai::PixelRect{5, 6, 7, 8}));
            EXPECT_EQ(read->meta.annotations.size(), 1u);
        } else {
            ASSERT_FALSE(read.has_value()) << c.expected;
            EXPECT_NE(read.error().find(c.expected), std::string::npos) << read.error();
        }
    }
    // Bytes after the metadata are the PNG, whatever they look like.
    EXPECT_EQ(ai::read_handoff_body(body(kMeta, "{\"crop\":1}"))->png, "{\"crop\":1}");

    EXPECT_EQ(ai::read_legacy_handoff(*json::parse("{}")).error(), "Expected a handoff payload.");
}

// Sends go through the app's dispatcher, while annotation requests go through a command table
// built for the call. Both meet in the inbox under `folder_`, which a test can clear by removing
// `agent-inbox`.
class AgentHandoff : public testing::ShellTest {
  protected:
    // The label names the sending window. An image-editor send needs no capture session, a capture
    // send needs the current one, and a send from `main` is refused.
    std::optional<Answer> send(std::string payload, std::string label = "image-editor") {
        Call c;
        c.command = "send_to_agent";
        c.window_label = std::move(label);
        c.body = std::move(payload);
        return call(std::move(c));
    }
    // The JSON form: the arguments' `handoff` with its image as a data URL.
    std::optional<Answer> send_json(std::string_view data_url, std::string label) {
        Call c;
        c.command = "send_to_agent";
        c.window_label = std::move(label);
        // Doubled braces are fmt's escape for single ones. json::quote adds the quotes around the
        // URL, so the placeholder has none.
        c.arguments = *json::parse(
            fmt::format(R"({{"handoff":{{"dataUrl":{},"crop":{{"x":0,"y":0,"width":7,"height":8}},)"
                        R"("imagePlacement":[0,0,7,8],"annotations":[]}}}})",
                        json::quote(data_url)));
        return call(std::move(c));
    }
    cli_ipc::CliOutcome request(cli_ipc::CliRequest r) {
        cli_server::CommandTable table;
        register_ai_requests(table, *app_);
        cli_server::RequestContext context;
        context.request_folder = folder_.path() / "request";
        // Succeeds when the folder is there already and leaves its files, so a test must remove
        // the folder before a second request that writes into it.
        fs::create_directories(context.request_folder);
        context.data_folder = folder_.path();
        return table.execute(r, context);
    }
    // The current capture session "cap-1" of a black w × h shot, filled in
    // further by `fill`.
    void open_session(std::uint32_t w, std::uint32_t h,
                      const std::function<void(capture::CaptureSession&)>& fill) {
        capture::CaptureSystem& system = app_capture_system(*app_);
        // Held until `fill` returns, so code that takes this mutex never sees a half-filled
        // session. emplace replaces a session left from before.
        std::lock_guard guard(system.state.session_mutex);
        capture::CaptureSession& session = system.state.session.emplace();
        session.id = "cap-1";
        image::Image shot;
        shot.width = w;
        shot.height = h;
        shot.stride = std::size_t{w} * 4;
        shot.pixels.assign(shot.stride * h, 0);
        session.image = std::make_shared<const image::Image>(std::move(shot));
        // Seconds since the Unix epoch; the monitor test below expects the same moment back as UTC
        // text.
        session.captured_at = platform::SystemTime(std::chrono::seconds(1'750'000'000));
        fill(session);
    }
    cli_ipc::CliOutcome latest(std::optional<std::int64_t> max_edge = {}) {
        // The request files are created new and never replaced, so what an earlier request left
        // would make this one fail.
        fs::remove_all(folder_.path() / "request");
        cli_ipc::CliRequest r;
        r.command = cli_ipc::Command::get_latest_annotation;
        r.payload = cli_ipc::GetLatestAnnotation{max_edge};
        return request(r);
    }
};

TEST_F(AgentHandoff, SentImagesComeBackThroughTheRequests) {
    EXPECT_TRUE(latest()->is_null()) << "an empty inbox has no latest item";
    // The prune flag is this app's: a send sets it, a clear drops it.
    app_->agent_inbox_prune_pending->store(false);
    const std::string png = png_of(7, 8);
    auto answer = send(body(kMeta, png));
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->ok()) << answer->data;
    EXPECT_EQ(answer->data, "null");
    EXPECT_TRUE(app_->agent_inbox_prune_pending->load());

    auto listed = request(cli_ipc::CliRequest{cli_ipc::Command::list_annotations, {}});
    ASSERT_TRUE(listed.has_value()) << listed.error().message;
    const auto& items = listed->find("annotations")->as_array();
    ASSERT_EQ(items.size(), 1u);
    const std::string id = items[0].find("id")->as_string();
    EXPECT_EQ(json::write(*items[0].find("source")), R"({"kind":"image"})");
    EXPECT_TRUE(items[0].find("capturedAt")->is_null());
    EXPECT_EQ(items[0].find("width")->as_u64(), 7u);

    auto got = latest();
    ASSERT_TRUE(got.has_value()) << got.error().message;
    // 7 × 8 is under the edge limit and the file is under the pass-through size, so nothing is
    // scaled or encoded again. The keys come out in alphabetical order, not in the order they were
    // added.
    EXPECT_EQ(json::write(*got), R"({"format":"png","height":8,"scale":1,"width":7})");
    EXPECT_EQ(folder_.read("request/screenshot"), png) << "passed through byte for byte";
    auto annotation = ai::read_handoff_annotation(folder_.read("request/annotation.json"));
    ASSERT_TRUE(annotation.has_value());
    EXPECT_EQ(annotation->summary.id, id);

    cli_ipc::CliRequest by_id{cli_ipc::Command::get_annotation, cli_ipc::GetAnnotation{id, {}}};
    fs::remove_all(folder_.path() / "request");
    EXPECT_TRUE(request(by_id)->is_object());
    // An id that names no item answers null, not an error, just as an empty inbox does.
    by_id.payload = cli_ipc::GetAnnotation{std::string(37, '0'), {}};
    fs::remove_all(folder_.path() / "request");
    EXPECT_TRUE(request(by_id)->is_null());

    auto info = call("mcp_setup_info");
    ASSERT_TRUE(info->ok()) << info->data;
    EXPECT_NE(info->data.find(R"("inboxCount":1)"), std::string::npos) << info->data;
    auto cleared = request(cli_ipc::CliRequest{cli_ipc::Command::ai_inbox_clear, {}});
    EXPECT_EQ(json::write(*cleared), R"({"cleared":1})");
    EXPECT_FALSE(app_->agent_inbox_prune_pending->load());
    // The request above emptied the same inbox, so the window's command has 0 items left to clear.
    EXPECT_EQ(call("mcp_clear_inbox")->data, "0");
}

TEST_F(AgentHandoff, RefusedHandoffsLeaveNoItem) {
    struct Case {
        std::string payload;
        std::string label;
        std::string expected;
    };
    const std::string png = png_of(7, 8);
    // The first two payloads are the ones that succeed from the image editor, so the window alone
    // decides. The last two reach the geometry check with a valid PNG: a crop of no size, and a
    // placement starting at -1.
    const Case cases[] = {
        {body(kMeta, png), "main", "Open the image editor to send an annotation."},
        {body(kMeta, png), "capture", "The capture is no longer available."},
        {body(kMeta, "not a png"), "image-editor", "Invalid PNG"},
        {body(
             R"({"crop":{"x":0,"y":0,"width":0,"height":0},"imagePlacement":[0,0,0,0],"annotations":[]})",
             png),
         "image-editor", "Invalid handoff geometry."},
        {body(
             R"({"crop":{"x":0,"y":0,"width":1,"height":1},"imagePlacement":[-1,0,10,10],"annotations":[]})",
             png),
         "image-editor", "Invalid handoff geometry."},
    };
    for (const Case& c : cases) {
        auto answer = send(c.payload, c.label);
        ASSERT_TRUE(answer.has_value());
        EXPECT_FALSE(answer->ok()) << c.expected;
        EXPECT_NE(answer->data.find(c.expected), std::string::npos) << answer->data;
    }
    // The JSON form's image is looked at only after the window's checks.
    const std::string png_url = "data:image/png;base64," + image::base64_encode(png_bytes(png));
    // The JPEG URL is wrong for a handoff in the first three rows, yet only the editor row says
    // so, which shows that the window is checked first. `AAA` has 3 characters, and padded base64
    // comes in groups of 4.
    const Case json_cases[] = {
        {"data:image/jpeg;base64,AAAA", "main", "Open the image editor to send an annotation."},
        {"data:image/jpeg;base64,AAAA", "capture", "The capture is no longer available."},
        {"data:image/jpeg;base64,AAAA", "image-editor", "Expected a PNG handoff."},
        {"data:image/png;base64,AAA", "image-editor", "Invalid base64 length 3"},
    };
    for (const Case& c : json_cases) {
        auto answer = send_json(c.payload, c.label);
        ASSERT_TRUE(answer.has_value());
        EXPECT_FALSE(answer->ok()) << c.expected;
        EXPECT_NE(answer->data.find(c.expected), std::string::npos) << answer->data;
    }
    // Holds whether the inbox folder was never made or was made and is empty.
    EXPECT_FALSE(fs::exists(folder_.path() / "agent-inbox") &&
                 !fs::is_empty(folder_.path() / "agent-inbox"));
    auto legacy = send_json(png_url, "image-editor");
    ASSERT_TRUE(legacy.has_value());
    EXPECT_TRUE(legacy->ok()) << legacy->data;
    fs::remove_all(folder_.path() / "agent-inbox");
    // [0, 0, 0, 0] is a placement like any other.
    auto zero = send(body(
        R"({"crop":{"x":0,"y":0,"width":1,"height":1},"imagePlacement":[0,0,0,0],"annotations":[]})",
        png));
    EXPECT_TRUE(zero->ok()) << zero->data;
}

TEST_F(AgentHandoff, TheCaptureOverlayHandsOffFromItsSession) {
    open_session(100, 50, [](capture::CaptureSession& session) {
        session.source = capture::CaptureSource{"monitor", "DP-1", 2};
    });
    const std::string png = png_of(7, 8);
    // `id` arrives as JSON text, quotes included, so a row can pass null as well as a name.
    const auto meta = [](std::string_view id, std::string_view crop) {
        return fmt::format(
            R"({{"captureId":{},"crop":{},"imagePlacement":[0,0,7,8],"annotations":[]}})", id,
            crop);
    };
    struct Case {
        std::string meta;
        std::string expected;
    };
    // A wrong id and a null one get the same answer. 94 + 7 = 101 is one column past the image's
    // 100, and an empty crop is refused in the same words as one that sticks out.
    const Case cases[] = {
        {meta("\"cap-2\"", R"({"x":0,"y":0,"width":7,"height":8})"),
         "The capture is no longer available."},
        {meta("null", R"({"x":0,"y":0,"width":7,"height":8})"),
         "The capture is no longer available."},
        {meta("\"cap-1\"", R"({"x":94,"y":0,"width":7,"height":8})"),
         "Region must fit within the 100 × 50 image."},
        {meta("\"cap-1\"", R"({"x":0,"y":0,"width":0,"height":0})"),
         "Region must fit within the 100 × 50 image."},
    };
    for (const Case& c : cases) {
        auto answer = send(body(c.meta, png), "capture");
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->data, c.expected);
    }
    // 93 + 7 = 100 and 42 + 8 = 50, so the crop touches the right and bottom edges and still fits.
    auto sent =
        send(body(meta("\"cap-1\"", R"({"x":93,"y":42,"width":7,"height":8})"), png), "capture");
    ASSERT_TRUE(sent->ok()) << sent->data;
    auto listed = request(cli_ipc::CliRequest{cli_ipc::Command::list_annotations, {}});
    const json::Value& item = listed->find("annotations")->as_array().at(0);
    // Source and capture time come from the session, since the payload carries neither.
    EXPECT_EQ(json::write(*item.find("source")), R"({"id":2,"kind":"monitor","name":"DP-1"})");
    EXPECT_EQ(item.find("capturedAt")->as_string(), "2025-06-15T15:06:40Z");
}

TEST_F(AgentHandoff, ACropOfADesktopGrabNamesTheWindowOrMonitorItShows) {
    // Two monitors side by side and one window on the left one; a desktop
    // grab also notes its first monitor as the session's source.
    open_session(200, 50, [](capture::CaptureSession& session) {
        session.monitors = {{0, 0, 100, 50}, {100, 0, 100, 50}};
        // The session's own source says DP-1, so an answer of HDMI-1 must come from where the crop
        // lies among these rectangles.
        session.monitor_sources = {
            {{0, 0, 100, 50}, capture::CaptureSource{"monitor", "DP-1", 1}},
            {{100, 0, 100, 50}, capture::CaptureSource{"monitor", "HDMI-1", 2}}};
        session.window_sources = {{{10, 5, 30, 20}, "Editor", "notes.txt", 77}};
        session.source = capture::CaptureSource{"monitor", "DP-1", 1};
    });
    const std::string png = png_of(7, 8);
    struct Case {
        std::string crop;
        std::string source;
    };
    // The first two crops lie within the right monitor, one covering a part and one filling it.
    // The third equals the window's rectangle and names the window, although it also lies within
    // DP-1. The last runs from x 95 to 105 across both monitors, so no single source fits and the
    // rectangle itself is recorded.
    const Case cases[] = {
        {R"({"x":120,"y":10,"width":7,"height":8})",
         R"({"id":2,"kind":"monitor","name":"HDMI-1"})"},
        {R"({"x":100,"y":0,"width":100,"height":50})",
         R"({"id":2,"kind":"monitor","name":"HDMI-1"})"},
        {R"({"x":10,"y":5,"width":30,"height":20})",
         R"({"appName":"Editor","id":77,"kind":"window","title":"notes.txt"})"},
        {R"({"x":95,"y":10,"width":10,"height":8})",
         R"({"kind":"region","rect":{"height":8,"width":10,"x":95,"y":10}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crop);
        // Leaves this row's item as the only one, so at(0) below is the one just sent.
        fs::remove_all(folder_.path() / "agent-inbox");
        auto sent = send(body(fmt::format(R"({{"captureId":"cap-1","crop":{},)"
                                          R"("imagePlacement":[0,0,7,8],"annotations":[]}})",
                                          c.crop),
                              png),
                         "capture");
        ASSERT_TRUE(sent->ok()) << sent->data;
        auto listed = request(cli_ipc::CliRequest{cli_ipc::Command::list_annotations, {}});
        ASSERT_TRUE(listed.has_value()) << listed.error().message;
        const json::Value& item = listed->find("annotations")->as_array().at(0);
        EXPECT_EQ(json::write(*item.find("source")), c.source);
    }
}

TEST(AgentExport, StagingScalesAndPicksTheFormat) {
    struct Case {
        std::uint32_t w, h;
        std::optional<std::int64_t> max_edge;
        std::uint8_t alpha;
        std::string expected;
    };
    // Row by row: 1568 / 4000 = 0.392 and 3000 × 0.392 = 1176, and the opaque noise is large, so
    // JPEG. An edge of exactly 1568 is not scaled, and alpha 128 keeps it PNG. A limit of 10 is
    // raised to 64, where 10 × 64 / 3000 = 0.21 rounds to 0 and is held at 1. -5 becomes 64 too.
    // 9999 is lowered to 2048, and 100 × 2048 / 3000 = 68.3 gives 68.
    const Case cases[] = {
        {4000, 3000, {}, 255, R"({"format":"jpeg","height":1176,"scale":0.392,"width":1568})"},
        {1568, 1568, {}, 128, R"({"format":"png","height":1568,"scale":1,"width":1568})"},
        {3000, 10, 10, 255,
         R"({"format":"png","height":1,"scale":0.021333333333333333,"width":64})"},
        {100, 50, -5, 255, R"({"format":"png","height":32,"scale":0.64,"width":64})"},
        {3000, 100, 9999, 254,
         R"({"format":"png","height":68,"scale":0.6826666666666666,"width":2048})"},
    };
    for (const Case& c : cases) {
        platform::testing::ScopedTempDir dir;
        image::Image img;
        img.width = c.w;
        img.height = c.h;
        img.stride = std::size_t{c.w} * 4;
        img.pixels.resize(img.stride * c.h);
        // Noise, so an opaque image gives a large PNG.
        std::uint32_t seed = 12345;
        // Unsigned arithmetic wraps, and the fixed seed gives the same picture in each run. Bits
        // 16 to 23 are used because the low bits of such a generator repeat after few steps. Every
        // fourth byte is alpha and takes the row's value.
        for (std::size_t i = 0; i < img.pixels.size(); ++i) {
            seed = seed * 1103515245 + 12345;
            img.pixels[i] = (i % 4 == 3) ? c.alpha : static_cast<std::uint8_t>(seed >> 16);
        }
        auto staged = ai::stage_agent_handoff(dir.path(), img, c.max_edge);
        ASSERT_TRUE(staged.has_value()) << staged.error();
        EXPECT_EQ(json::write(*staged), c.expected) << c.w << "x" << c.h;
        EXPECT_FALSE(dir.read("screenshot").empty());
        // The file is never replaced.
        EXPECT_FALSE(ai::stage_agent_handoff(dir.path(), img, c.max_edge).has_value());
    }
}

TEST(AgentExport, ChecksTheStoredItem) {
    ai::HandoffAnnotation record;
    record.summary.id = "x";
    record.summary.source = ai::ImageSource{};
    record.summary.crop = {0, 0, 1, 1};
    // Changes the shared `record` and returns its JSON at once, so rows built one after another do
    // not affect each other. The dereference assumes that the write succeeds.
    const auto annotation = [&](std::uint32_t w, std::uint32_t h) {
        record.summary.width = w;
        record.summary.height = h;
        return *ai::write_handoff_annotation(record);
    };
    struct Case {
        std::string annotation;
        std::string png;
        std::string expected;
    };
    // A leading `!` marks an expected error. 8001 × 8000 is refused from the record's numbers, as
    // the stored PNG is only 7 × 8. In the 2000 × 10 row the record exceeds 1568, so the PNG is
    // decoded and staged, and the answer has the decoded size, 7 × 8 at scale 1.
    const Case cases[] = {
        {annotation(7, 8), png_of(7, 8), R"({"format":"png","height":8,"scale":1,"width":7})"},
        {annotation(8, 8), png_of(7, 8), "!Stored handoff PNG dimensions do not match metadata."},
        {annotation(0, 8), png_of(7, 8), std::string("!") + std::string(image::limit_message)},
        {annotation(8001, 8000), png_of(7, 8),
         std::string("!") + std::string(image::limit_message)},
        // Over the edge limit: re-encoded; a smaller stored PNG is accepted.
        {annotation(2000, 10), png_of(7, 8), R"({"format":"png","height":8,"scale":1,"width":7})"},
        {R"({"id":"x"})", png_of(7, 8), "!missing field `sentAt`"},
    };
    for (const Case& c : cases) {
        platform::testing::ScopedTempDir dir;
        auto exported =
            ai::export_agent_inbox_item({c.annotation, c.png}, dir.path(), std::nullopt);
        const std::string got = exported ? json::write(*exported) : "!" + exported.error();
        EXPECT_EQ(got, c.expected);
        if (exported) {
            EXPECT_EQ(dir.read("annotation.json"), c.annotation);
        }
    }
    // An annotation.json already in the folder stays as it was.
    platform::testing::ScopedTempDir dir;
    dir.write("annotation.json", "mine");
    // The image is written first, so it is there even though the export fails on the second file.
    EXPECT_FALSE(ai::export_agent_inbox_item({annotation(7, 8), png_of(7, 8)}, dir.path(), {}));
    EXPECT_EQ(dir.read("annotation.json"), "mine");
    EXPECT_FALSE(dir.read("screenshot").empty());
}

}  // namespace
}  // namespace quillex::shell
