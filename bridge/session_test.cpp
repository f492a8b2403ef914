/*
 * Drives the bridge's message handling with whole frames and checks replies, exact error texts and
 * the files left on disk. The fixture points a config at a temporary folder, and its helpers push
 * frames through a session until one ends it. Frames must follow the protocol: hello without a
 * number, begin with seq 0, then one more for each message. The later tests skip the session and
 * call the section, tile, image, date and link checks directly at the edges of their ranges.
 */
#include "bridge/session.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "bridge/bridge_testing.hpp"
#include "shared/digest/sha256.hpp"
#include "shared/file_names/testing_folder.hpp"

namespace quillex::bridge {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using file_names::testing::read_text;

// Each test gets its own folder and config, so a test may change the config freely before it
// builds a session.
class SessionTest : public ::testing::Test {
  protected:
    // The data folder is only named here, not created. The app is set to an error, which is why
    // hello reports that no app was found.
    SessionTest() {
        config.data_folder = folder.path() / "data";
        config.app = std::unexpected(std::string("no app here"));
    }
    // Feeds the frames in order; the outcome of the last one.
    SessionOutcome feed(JobSession& session, const std::vector<std::string>& frames) {
        // Starting from an error means an empty frame list cannot pass for a successful reply.
        SessionOutcome last = BridgeError{};
        for (const std::string& f : frames) {
            last = handle_message(session, f);
            // Stopping at the first error or commit keeps a later frame from hiding it, since
            // after an abort each further frame would only yield "The job is already finished."
            if (!std::holds_alternative<Response>(last)) break;
        }
        return last;
    }
    // Returns nothing when the last frame got a reply or committed the job. The session lives only
    // for this call, so its writer is gone before the next case opens a job in the same data
    // folder.
    std::optional<BridgeError> error_of(const std::vector<std::string>& frames) {
        JobSession session(config);
        SessionOutcome out = feed(session, frames);
        if (auto* e = std::get_if<BridgeError>(&out)) return *e;
        return std::nullopt;
    }
    fs::path mailbox() const { return folder.path() / "data" / "cli"; }

    file_names::testing::TestFolder folder;
    BridgeConfig config;
};

// One encoded tile shared by the tests; its 800 by 600 pixels are the size the manifest test
// expects for the tile.
const std::string red = b64(png(800, 600));

TEST_F(SessionTest, RefusesOutOfOrderAndMalformedMessages) {
    // Sent without a hello before it, yet the expected error is about the id: the fields of a
    // message are tested before its place in the order.
    const std::string upper_job = begin(0, 1, "0B6F3C1E-8a2d-4f5e-9c7b-1a2b3c4d5e6f");
    // Carries seq 1, the number due after begin, so the foreign job id is the only thing left to
    // refuse.
    const std::string other_job = fmt::format(R"({{"type":"abort","job":"{}","seq":1}})",
                                              "1b6f3c1e-8a2d-4f5e-9c7b-1a2b3c4d5e6f");
    // Digest of ten digits. The checksum case declares a source of only 4 bytes, so its length is
    // right while the digest cannot match.
    const std::string sha = digest::hex(digest::sha256(std::string_view("0123456789")));
    // Used twice: under the default mime it is refused as a mismatch, and as image/jpeg it gets
    // past that test and fails for its absent frame header.
    const std::string jpeg = b64(std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xDA, 0, 2});
    using E = ErrorCode;
    // In each row the last frame is the one to be refused. If an earlier frame were refused
    // instead, the exact message would normally differ and the row would fail, so keep the
    // sequence numbers unbroken when adding rows.
    const struct {
        std::vector<std::string> frames;
        ErrorCode code;
        std::string message;
    } cases[] = {
        {{begin()}, E::Sequence, "hello must come first."},
        {{hello(), section(0, 0)}, E::Sequence, "begin must open the job."},
        {{hello(), begin(1)}, E::Sequence, "Expected seq 0, got 1."},
        {{hello(), hello()}, E::Sequence, "hello is sent once, first."},
        {{hello(), begin(), hello()}, E::Sequence, "hello is sent once, first."},
        {{upper_job}, E::BadMessage, "Job id must be a lowercase hyphenated uuid."},
        {{hello(), begin(), begin(1)}, E::Sequence, "begin is sent once."},
        {{hello(), begin(), other_job}, E::Sequence, "One connection carries one job."},
        {{hello(), begin(0, 0)}, E::TooLarge, "A job has 1 to 200 sections."},
        {{hello(), begin(0, 201)}, E::TooLarge, "A job has 1 to 200 sections."},
        {{R"({"type":"hello","v":1,"ext":"1","browser":"firefox","x":0})"},
         E::BadMessage,
         "unknown field `x`, expected one of `v`, `ext`, `browser`"},
        {{R"({"type":"hello","v":2,"ext":"1","browser":"firefox"})"},
         E::Version,
         "Protocol version 2 is not supported; this host speaks 1."},
        {{hello("firefox", std::string(33, '1'))},
         E::BadMessage,
         "hello.ext must be a version string."},
        {{hello(), begin(0, 3), section(1, 0), tile(2, 0, red), section(3, 2)},
         E::Sequence,
         "Sections arrive once each, in index order."},
        {{hello(), begin(0, 1), section(1, 0), tile(2, 0, red), section(3, 1)},
         E::Sequence,
         "Sections arrive once each, in index order."},
        {{hello(), begin(0, 2), section(1, 0), tile(2, 0, red), section(3, 1), tile(4, 0, red)},
         E::Sequence,
         "Messages refer to the most recent section only."},
        {{hello(), begin(0, 2), section(1, 0), section(2, 1)},
         E::Sequence,
         "A section needs its tiles or its complete source."},
        {{hello(), begin(0, 2), section(1, 0), tile(2, 0, red), commit(3, 1)},
         E::Sequence,
         "commit follows every declared section."},
        {{hello(), begin(), section(1, 0), tile(2, 0, red), commit(3, 5)},
         E::Sequence,
         "commit counts 5 tiles, 1 arrived."},
        {{hello(), begin(), section(1, 0), layer(2, 0, "a"), commit(3, 0)},
         E::Sequence,
         "A section needs its tiles or its complete source."},
        {{hello(), begin(), section(1, 0), layer(2, 0, "a"),
          source(3, 0, 4, 0, true, "QUJDRA==", sha)},
         E::Sequence,
         "A section has either tiles or a source."},
        {{hello(), begin(), section(1, 0), source(2, 0, 10, 0, false, "MDEyMw=="),
          layer(3, 0, "a")},
         E::Sequence,
         "Only tile sections carry a layer."},
        {{hello(), begin(), section(1, 0), source(2, 0, 10, 0, false, "MDEyMw==", sha)},
         E::BadMessage,
         "sha256 is sent with the last chunk only."},
        {{hello(), begin(), section(1, 0), source(2, 0, 10, 0, false, "MDEyMw=="),
          source(3, 0, 10, 0, false, "NDU2Nw==")},
         E::Sequence,
         "Source chunks arrive in order with the same total, mime and role."},
        {{hello(), begin(), section(1, 0), source(2, 0, 4, 0, true, "MDEyMw==", sha)},
         E::Checksum,
         "The source's SHA-256 does not match its bytes."},
        {{hello(), begin(), section(1, 0), tile(2, 0, jpeg)},
         E::BadMessage,
         "Tile data does not match its mime."},
        {{hello(), begin(), section(1, 0), tile(2, 0, jpeg, "image/jpeg")},
         E::BadMessage,
         "The JPEG tile has no frame header."},
        {{hello(), begin(), section(1, 0), tile(2, 0, "QQ")},
         E::BadMessage,
         "Base64 data has a length that is not a multiple of 4."},
        {{hello(), begin(), abort_job(1)}, E::Aborted, "The extension aborted the job."},
    };
    for (const auto& c : cases) {
        // The assertion must come before the dereference below, because an accepted frame list
        // leaves the optional empty. The last frame is printed to tell which row failed.
        auto error = error_of(c.frames);
        ASSERT_TRUE(error) << c.frames.back();
        EXPECT_EQ(*error, (BridgeError{c.code, c.message})) << c.frames.back();
    }
}

TEST_F(SessionTest, EveryFrameAfterAbortOrCommitIsRefused) {
    JobSession session(config);
    ASSERT_TRUE(
        std::holds_alternative<BridgeError>(feed(session, {hello(), begin(), abort_job(1)})));
    // A second hello normally gets "hello is sent once, first.", so this message shows that the
    // finished state is tested before the order rules.
    EXPECT_EQ(std::get<BridgeError>(handle_message(session, hello())).message,
              "The job is already finished.");
}

// Covers both kinds of section in one job: section 0 has two tiles and a layer sent in two parts,
// section 1 has a source sent in two chunks.
TEST_F(SessionTest, WritesATwoSectionJob) {
    const std::string pdf = "%PDF-1.4 source bytes";
    const std::string sha = digest::hex(digest::sha256(std::string_view(pdf)));
    // The text has 21 bytes, so the chunks hold 12 and 9. The second is sent with offset 12,
    // exactly where the first ended, and only it carries the digest.
    const std::string first = b64(pdf.substr(0, 12)), rest = b64(pdf.substr(12));
    JobSession session(config);
    // The 600 on the second tile is its y position, directly below the first. The 2 in commit
    // counts tiles, not sections, and must equal the number that arrived.
    SessionOutcome out =
        feed(session, {hello(), begin(0, 2), section(1, 0), layer(2, 0, "a"), tile(3, 0, red),
                       tile(4, 0, b64(png(800, 600, 0xff)), "image/png", 600), layer(5, 0, "b"),
                       section(6, 1), source(7, 1, pdf.size(), 0, false, first),
                       source(8, 1, pdf.size(), 12, true, rest, sha), commit(9, 2)});
    // The streamed std::get is evaluated only when the assertion fails, so it does not throw for a
    // committed job.
    ASSERT_TRUE(std::holds_alternative<CommittedJob>(out)) << std::get<BridgeError>(out).message;
    CommittedJob job = std::move(std::get<CommittedJob>(out));
    EXPECT_EQ(job.job, job_id);
    const fs::path dir = job.request_folder / "job";
    // The request lies beside the job folder and refers to it by its relative name.
    EXPECT_EQ(read_text(job.request_folder / "request.json"),
              R"({"command":"document_job","job":"job"})");
    const auto tile0 = png(800, 600);
    // Tiles are stored byte for byte as they were decoded, not encoded again.
    EXPECT_EQ(read_text(dir / "s000/t00000.png"), std::string(tile0.begin(), tile0.end()));
    EXPECT_EQ(read_text(dir / "s001/source.bin"), pdf);
    // Both layer messages end up in one file, in order of arrival, even though a tile came between
    // them.
    EXPECT_EQ(
        read_text(dir / "s000/layer.json"),
        R"({"text":[{"text":"a","x":1,"y":2,"w":3,"h":4},{"text":"b","x":1,"y":2,"w":3,"h":4}],"links":[]})");
    const std::string manifest = read_text(dir / "manifest.json");
    // Compared as exact text, so field order and number format count too. Doubled braces are
    // literal ones for fmt::format; the three single pairs take the job id, the byte count and the
    // digest. A tile section has a null source, while a source section has an empty tile list and
    // a null layer.
    EXPECT_EQ(
        manifest,
        fmt::format(
            R"({{"version":1,"id":"{}","source":"web","engine":"scroll","createdAt":"2026-03-01T09:15:02Z",)"
            R"("output":{{"action":"review","combine":"one","folderPerTask":false,"revealFolder":false}},)"
            R"("sections":[{{"index":0,"title":"Page","url":"https://example.com/","dpr":2,"zoom":1.25,)"
            R"("viewport":{{"w":800,"h":600}},"doc":{{"w":800,"h":1200}},"viewportClip":null,"docCrop":null,)"
            R"("tiles":[{{"file":"s000/t00000.png","x":0,"y":0,"w":800,"h":600,"masked":[]}},)"
            R"({{"file":"s000/t00001.png","x":0,"y":600,"w":800,"h":600,"masked":[]}}],"source":null,)"
            R"("layer":"s000/layer.json"}},{{"index":1,"title":"Page","url":"https://example.com/","dpr":2,)"
            R"("zoom":1.25,"viewport":{{"w":800,"h":600}},"doc":{{"w":800,"h":1200}},"viewportClip":null,)"
            R"("docCrop":null,"tiles":[],"source":{{"file":"s001/source.bin","mime":"application/pdf",)"
            R"("role":"original","bytes":{},"sha256":"{}"}},"layer":null}}]}})",
            job_id, pdf.size(), sha));
    // With the writer gone, ending the session has nothing left to discard, and the committed
    // files stay.
    EXPECT_FALSE(session.writer);
}

TEST_F(SessionTest, AFailedJobLeavesNothingForTheApp) {
    JobSession session(config);
    // The last tile has a valid sequence number and valid Base64, so it is its content that fails,
    // after one good tile has been accepted.
    SessionOutcome out = feed(session, {hello(), begin(), section(1, 0), tile(2, 0, red),
                                        tile(3, 0, b64(std::string("not a png")))});
    ASSERT_TRUE(std::holds_alternative<BridgeError>(out));
    // handle_message reports the error but leaves cleaning up to its caller.
    ASSERT_TRUE(session.writer);
    // The unfinished job already occupies one entry in the mailbox, so the next two steps prove a
    // removal and not merely that nothing was written.
    ASSERT_EQ(std::distance(fs::directory_iterator(mailbox()), {}), 1);
    session.writer.reset();  // what the loop does on every failure
    EXPECT_TRUE(fs::is_empty(mailbox()));
    // The lock file lies outside the mailbox and outlives the writer.
    EXPECT_TRUE(fs::exists(folder.path() / "data/bridge/job.lock"));
}

TEST_F(SessionTest, WithoutADataFolderHelloIsAnsweredAndBeginFails) {
    // Must be set before hello, since the session reads this same config object through its
    // pointer.
    config.data_folder = std::unexpected(std::string("APPDATA is unavailable."));
    JobSession session(config);
    auto reply = handle_message(session, hello());
    ASSERT_TRUE(std::holds_alternative<Response>(reply));
    EXPECT_FALSE(std::get<HelloReply>(std::get<Response>(reply)).app_found);
    // The stored reason is passed on word for word as the message, under the AppMissing code.
    EXPECT_EQ(std::get<BridgeError>(handle_message(session, begin())),
              (BridgeError{ErrorCode::AppMissing, "APPDATA is unavailable."}));
    // Neither hello nor the failed begin may create the folder.
    EXPECT_FALSE(fs::exists(folder.path() / "data"));
}

// The base section sits on several limits at once: highest dpr, lowest zoom, greatest document
// height and a clip one pixel over. Each is therefore shown to be inclusive.
TEST(CheckSection, Bounds) {
    JobSection s;
    s.dpr = 16;
    s.zoom = 0.1;
    s.viewport = {800, 600};
    s.doc = {800, 32'766'000};
    s.viewport_clip = CssRect{1, 0, 800, 600};  // one pixel beyond: rounding
    EXPECT_TRUE(check_section(s));
    auto message = [](JobSection changed) {
        auto r = check_section(changed);
        return r ? std::string("ok") : r.error().message;
    };
    // Each case starts again from the valid section, so just one field is wrong and the message
    // can only be about that field.
    JobSection t = s;
    t.dpr = 16.0001;
    EXPECT_EQ(message(t), "dpr must be in (0, 16].");
    t = s;
    t.zoom = 10.01;
    EXPECT_EQ(message(t), "zoom must be in [0.1, 10].");
    t = s;
    // The right edge becomes 1.5 + 800 = 801.5, past the 801 that the one-pixel tolerance allows
    // for a viewport of 800.
    t.viewport_clip->x = 1.5;
    EXPECT_EQ(message(t), "viewportClip must lie inside its bounds.");
    t = s;
    t.doc.h = 32'766'001;
    EXPECT_EQ(message(t), "doc size is out of range.");
    t = s;
    t.title = std::string(8193, 'a');
    EXPECT_EQ(message(t), "title must be at most 8192 bytes.");

    s.viewport_clip = CssRect{0, 0, 800, 600};
    // Widened so that a tile of 802 still fits the document and only the clip rule can refuse it.
    // Against a clip of 800, a width of 801 is one pixel off and passes; 802 is two off and fails.
    s.doc.w = 1000;
    TileEntry tile{"s000/t00000.png", 0, 0, 801, 600, {}};
    EXPECT_TRUE(check_tile(s, tile));
    tile.w = 802;
    EXPECT_EQ(check_tile(s, tile).error().message,
              "With viewportClip, a tile has the clip's size.");
}

TEST(CheckTileImage, ReadsTheHeaderOnly) {
    // The buffer stops right after width and height. A check that needed pixel data would fail on
    // it.
    auto png_header = [](std::uint32_t w, std::uint32_t h) {
        std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G',  0x0D, 0x0A, 0x1A, 0x0A,
                                       0,    0,   0,   0x0D, 'I',  'H',  'D',  'R'};
        put32(b, w);
        put32(b, h);
        return b;
    };
    // At width 32768, height 1953 gives 63,995,904 pixels and passes; one more row gives
    // 64,028,672 and is TooLarge.
    EXPECT_EQ(check_tile_image(TileMime::png, png_header(32768, 1953)).value(),
              (std::pair<std::uint32_t, std::uint32_t>{32768, 1953}));
    EXPECT_EQ(check_tile_image(TileMime::png, png_header(32768, 1954)).error().code,
              ErrorCode::TooLarge);
    auto no_ihdr = png_header(1, 1);
    // Byte 12 is the first letter of the chunk name. The signature before it stays intact, so the
    // failure concerns the header and not the mime.
    no_ihdr[12] = 'X';
    EXPECT_EQ(check_tile_image(TileMime::png, no_ihdr).error().message,
              "The PNG tile has no image header.");
    // APP0 segment, then a frame header of 0 by 16 pixels.
    std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0,  0xFF,
                                      0xC0, 0,    8,    8,    0, 0, 0, 16, 1};
    // The first segment's length of 4 includes its own two bytes, so the scan moves from offset 4
    // to the next marker at offset 8.
    EXPECT_EQ(check_tile_image(TileMime::jpeg, jpeg).error().message, "The tile image is empty.");
    // Bytes 14 and 16 are the low bytes of height and width. JPEG stores height first, but the
    // result is width first, hence 9 and then 7.
    jpeg[14] = 7;
    jpeg[16] = 9;
    EXPECT_EQ(check_tile_image(TileMime::jpeg, jpeg).value(),
              (std::pair<std::uint32_t, std::uint32_t>{9, 7}));
}

TEST(DocumentContract, DateTimesAndLinks) {
    namespace dc = document_contract;
    // A lowercase t, a fraction and a numeric offset are all accepted; the next case fails because
    // it has no offset at all.
    EXPECT_TRUE(dc::check_rfc3339("2026-03-01t09:15:02.4+01:00"));
    EXPECT_EQ(dc::check_rfc3339("2026-03-01T09:15:02").error().message,
              "'2026-03-01T09:15:02' is not an RFC 3339 date-time.");
    // Schemes match in either case, and nothing needs to follow the prefix.
    for (std::string_view ok : {"HTTPS://a", "Mailto:x@y", "http://"})
        EXPECT_TRUE(dc::is_allowed_link_uri(ok)) << ok;
    // The last two end in a no-break space and a next-line control character in UTF-8, so the test
    // for blanks must go beyond ASCII.
    for (std::string_view bad :
         {"ftp://a", "https:/a", "https://a b", "", "https://a\xc2\xa0", "https://a\xc2\x85"})
        EXPECT_FALSE(dc::is_allowed_link_uri(bad)) << bad;
    // The prefix has 8 bytes: 8 + 2041 = 2049 is refused, while 8 + 2040 = 2048 is still allowed.
    EXPECT_FALSE(dc::is_allowed_link_uri("https://" + std::string(2041, 'a')));
    EXPECT_TRUE(dc::is_allowed_link_uri("https://" + std::string(2040, 'a')));
    // Windows reserves such names even with an extension, so the part before the dot decides.
    EXPECT_EQ(dc::check_file_reference("s000/con.png").error().message,
              "File reference 's000/con.png' uses a reserved device name.");
}

}  // namespace
}  // namespace quillex::bridge
