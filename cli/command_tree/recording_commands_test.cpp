// record, step, media and studio.
#include "cli/command_tree/parse_testing.hpp"

namespace quillex::command_tree {
namespace {

using testing::Bad;
using testing::Good;

// Each row pairs the words of a command line with the complete command value they must parse to.
// The value is compared as a whole with ==, not option by option, so a field left out of a row
// stands for its default. This catches an option that also changes a second field, as well as one
// that is dropped.
TEST(CliRecord, GoodLines) {
    // --microphone takes an optional value, which gives three cases: without one it stores
    // "default", with "3" it stores "3", and with nothing after '=' it stores an empty string. A
    // following option is not taken as that value, so in `--microphone --monitor 1` the microphone
    // is "default" and the monitor still gets 1. --fps and --frame-rate both fill
    // video.frame_rate.
    const Good cases[] = {
        {{"record", "sources"}, Record{record::Sources{}}},
        {{"record", "start"}, Record{record::Start{}}},
        {{"record", "start", "--monitor", "2", "--region", "0,0,1280,720"},
         Record{record::Start{.monitor_id = 2u, .region = PixelRect{0, 0, 1280, 720}}}},
        {{"record", "start", "--window", "4242"}, Record{record::Start{.window_id = 4242u}}},
        {{"record", "start", "--window", "7", "--restore"},
         Record{record::Start{.window_id = 7u, .restore = true}}},
        {{"record", "start", "--microphone"}, Record{record::Start{.microphone = "default"}}},
        {{"record", "start", "--microphone", "3"}, Record{record::Start{.microphone = "3"}}},
        {{"record", "start", "--microphone=", "--monitor", "1"},
         Record{record::Start{.monitor_id = 1u, .microphone = ""}}},
        {{"record", "start", "--microphone", "--monitor", "1"},
         Record{record::Start{.monitor_id = 1u, .microphone = "default"}}},
        {{"record", "start", "--audio", "system", "--microphone"},
         Record{record::Start{.audio = "system", .microphone = "default"}}},
        {{"record", "start", "--audio", "dshow:Line In (Realtek)"},
         Record{record::Start{.audio = "dshow:Line In (Realtek)"}}},
        {{"record", "start", "--no-audio"}, Record{record::Start{.no_audio = true}}},
        {{"record", "start", "--profile", "Demo", "--fps", "30", "--quality", "small"},
         Record{
             record::Start{.profile = "Demo",
                           .video = {.frame_rate = cli_ipc::FrameRate{30}, .quality = "small"}}}},
        {{"record", "start", "--frame-rate", "60", "--resolution", "1080p", "--codec", "hevc"},
         Record{record::Start{.video = {.frame_rate = cli_ipc::FrameRate{60},
                                        .resolution = "1080p",
                                        .codec = "hevc"}}}},
        {{"record", "start", "--quality", "balanced", "--resolution", "native", "--codec", "h264"},
         Record{record::Start{
             .video = {.resolution = "native", .codec = "h264", .quality = "balanced"}}}},
        {{"record", "status"}, Record{record::Status{}}},
        {{"record", "pause"}, Record{record::Pause{}}},
        {{"record", "resume"}, Record{record::Resume{}}},
        {{"record", "mark"}, Record{record::Mark{}}},
        {{"record", "stop"}, Record{record::Stop{}}},
        {{"record", "stop", "--clipboard"}, Record{record::Stop{.clipboard = true}}},
        {{"record", "stop", "-o", "clip.mp4", "--clipboard"},
         Record{record::Stop{.output = "clip.mp4", .clipboard = true}}},
        {{"record", "save"}, Record{record::Save{}}},
        {{"record", "save", "-o", "out.mp4"}, Record{record::Save{.output = "out.mp4"}}},
        {{"record", "discard"}, Record{record::Discard{}}},
    };
    // The array size is deduced from the table, so a new row runs without a count to update.
    // ASSERT_TRUE in expect_good returns from that one call only, so the rows after a line that
    // fails to parse are still checked.
    testing::expect_all_good(cases);
}

// A refused line must give exit code 6, an empty `out` and an error text that contains the row's
// message. The message is searched for as a part, so a row can stop early, as "cannot be used with
// '--region" does, but its case, spaces and quotes must match the report exactly.
TEST(CliRecord, BadLines) {
    // In a conflict the report names the later option first: `--window 7 --monitor 2` blames
    // --monitor, and the swapped line blames --window. Values with a leading minus come in pairs.
    // As a separate word, "-1" after --monitor is not taken as its value, so the value counts as
    // missing; written as `--monitor=-1` it reaches the number check and fails its range. --region
    // behaves the same way. Long names are not matched by prefix, so --out does not stand for
    // --output here.
    const Bad cases[] = {
        {{"record", "start", "--window", "7", "--monitor", "2"},
         "the argument '--monitor <ID>' cannot be used with '--window <ID>'"},
        {{"record", "start", "--monitor", "1", "--window", "7"},
         "the argument '--window <ID>' cannot be used with '--monitor <ID>'"},
        {{"record", "start", "--region", "0,0,10,10", "--window", "7"},
         "cannot be used with '--region"},
        {{"record", "start", "--restore"},
         "the following required arguments were not provided: --window <ID>"},
        {{"record", "start", "--window", "active"},
         "invalid value 'active' for '--window <ID>': invalid digit"},
        {{"record", "start", "--microphone", "--no-audio"},
         "the argument '--no-audio' cannot be used with '--microphone [<ID>]'"},
        {{"record", "start", "--no-audio", "--audio", "system"},
         "the argument '--audio <DEVICE>' cannot be used with '--no-audio'"},
        {{"record", "start", "--region", "10,20,300"},
         "Use X,Y,WIDTH,HEIGHT with positive dimensions."},
        {{"record", "start", "--region", "10,20,300,200,5"},
         "Use X,Y,WIDTH,HEIGHT with positive dimensions."},
        {{"record", "start", "--region", "10,20,0,200"}, "The dimensions must be positive."},
        {{"record", "start", "--region=-5,0,10,10"},
         "Expected a nonnegative whole number, got \"-5\"."},
        {{"record", "start", "--region", "-5,0,10,10"},
         "a value is required for '--region <X,Y,WIDTH,HEIGHT>'"},
        {{"record", "start", "--fps", "25"},
         "invalid value '25' for '--fps <FPS>': Expected 15, 30 or 60 fps"},
        {{"record", "start", "--fps", " 30"}, "Expected 15, 30 or 60 fps"},
        {{"record", "start", "--resolution", "4k"}, "possible values: native, 1080p, 720p"},
        {{"record", "start", "--codec", "H264"}, "possible values: h264, hevc"},
        {{"record", "start", "--quality", "80"}, "possible values: sharp, balanced, small"},
        {{"record", "start", "--monitor", "-1"}, "a value is required for '--monitor <ID>'"},
        {{"record", "start", "--monitor=-1"}, "-1 is not in 0..=4294967295"},
        {{"record", "start", "--profile", "A", "--profile", "B"},
         "'--profile <NAME>' cannot be used multiple times"},
        {{"record", "sources", "now"}, "unexpected argument 'now' found"},
        {{"record", "stop", "--output"}, "a value is required for '--output <FILE>'"},
        {{"record", "start", "--out", "x"}, "unexpected argument '--out' found"},
        {{"record", "pause", "--clipboard"}, "unexpected argument '--clipboard' found"},
    };
    // When a line is accepted by mistake, ASSERT_FALSE prints the command it parsed to and leaves
    // expect_bad, because a result that holds a value has no error to read. The trace joins the
    // words with single spaces and adds no quotes, so the row with " 30" shows up as two spaces
    // after --fps.
    testing::expect_all_bad(cases);
}

// The revision rows fix the edges of the number handling. "007" is read as decimal 7, leading
// zeros and all. 18446744073709551615, which is 2^64 - 1, is accepted but lowered to
// 9223372036854775807, which is 2^63 - 1. 9223372036854775806 lies one below that limit and passes
// through unchanged, which shows that only larger numbers are altered.
TEST(CliStep, GoodLines) {
    // An ID may stand after the options, as in `export --format html --out g.html g1`, because
    // each option takes its own value first and the word left over becomes the ID. An update with
    // nothing but an ID parses too, so a caller can receive one that holds no change. An empty
    // --title counts as a given value. The long output option is --out for this command, while
    // `record stop` and `record save` use --output.
    const Good cases[] = {
        {{"step", "start"}, Step{step::Start{}}},
        {{"step", "status"}, Step{step::Status{}}},
        {{"step", "pause"}, Step{step::Pause{}}},
        {{"step", "resume"}, Step{step::Resume{}}},
        {{"step", "stop"}, Step{step::Stop{.open_window = false}}},
        {{"step", "stop", "--open-window"}, Step{step::Stop{.open_window = true}}},
        {{"step", "list"}, Step{step::List{}}},
        {{"step", "get", "g1"}, Step{step::Get{"g1"}}},
        {{"step", "update", "g1"}, Step{step::Update{.id = "g1"}}},
        {{"step", "update", "g1", "--revision", "007", "--title", ""},
         Step{step::Update{.id = "g1", .base_revision = std::uint64_t{7}, .title = ""}}},
        {{"step", "update", "g1", "--caption-step", "s2", "--caption-text", "Click Save"},
         Step{step::Update{.id = "g1", .caption_step = "s2", .caption_text = "Click Save"}}},
        {{"step", "update", "g1", "--title", "T", "--delete-step", "s3"},
         Step{step::Update{.id = "g1", .title = "T", .delete_step = "s3"}}},
        // Revisions travel as signed 64-bit numbers; a larger one simply conflicts.
        {{"step", "update", "g1", "--revision", "18446744073709551615"},
         Step{step::Update{.id = "g1", .base_revision = std::uint64_t{9223372036854775807u}}}},
        {{"step", "update", "g1", "--revision", "9223372036854775806"},
         Step{step::Update{.id = "g1", .base_revision = std::uint64_t{9223372036854775806u}}}},
        {{"step", "delete", "g1"}, Step{step::Delete{"g1"}}},
        {{"step", "export", "g1", "--format", "markdown", "--out", "."},
         Step{step::Export{.id = "g1", .format = "markdown", .output = "."}}},
        {{"step", "export", "g1", "--format", "pdf", "-o", "guide.pdf", "--title", "Setup",
          "--lang", "tr"},
         Step{step::Export{
             .id = "g1", .format = "pdf", .output = "guide.pdf", .title = "Setup", .lang = "tr"}}},
        {{"step", "export", "--format", "html", "--out", "g.html", "g1"},
         Step{step::Export{.id = "g1", .format = "html", .output = "g.html"}}},
        {{"step", "export", "g1", "--format=images", "--out=shots"},
         Step{step::Export{.id = "g1", .format = "images", .output = "shots"}}},
    };
    // On a mismatch gtest prints both sides through PrintTo, which writes the command path and not
    // the fields. Two updates that differ just in their title can therefore look alike in the
    // failure text, and the traced command line is what tells which row to look at.
    testing::expect_all_good(cases);
}

// --caption-step and --caption-text require each other, so there is one row for each being given
// alone, and the report names the absent one. An export needs an ID, a format and an output path;
// three rows leave out one of them at a time, so that each report can name a single missing
// argument. Format names must match exactly: neither "PDF" nor "pdf " with a trailing space is
// accepted.
TEST(CliStep, BadLines) {
    // 18446744073709551616 is 2^64, one more than the largest revision that parses. The unsigned
    // 64-bit limit thus gives an error, while a number between the signed and the unsigned limit
    // is lowered without one. "-1" and "1.5" fail earlier, on a character that is not a digit. A
    // flag such as --open-window accepts no value at all, not even "true".
    const Bad cases[] = {
        {{"step", "export", "g1", "--out", "x"},
         "the following required arguments were not provided: --format <FORMAT>"},
        {{"step", "export", "g1", "--format", "pdf"},
         "the following required arguments were not provided: --out <PATH>"},
        {{"step", "export", "--format", "pdf", "--out", "x"},
         "the following required arguments were not provided: <ID>"},
        {{"step", "export", "g1", "--format", "PDF", "--out", "x"},
         "invalid value 'PDF' for '--format <FORMAT>'; possible values: markdown, html, images, "
         "pdf"},
        {{"step", "export", "g1", "--format", "pdf ", "--out", "x"},
         "invalid value 'pdf ' for '--format <FORMAT>'"},
        {{"step", "update", "g1", "--caption-step", "s2"},
         "the following required arguments were not provided: --caption-text <TEXT>"},
        {{"step", "update", "g1", "--caption-text", "t"},
         "the following required arguments were not provided: --caption-step <STEP_ID>"},
        {{"step", "update", "g1", "--revision=-1"},
         "invalid value '-1' for '--revision <N>': invalid digit found in string"},
        {{"step", "update", "g1", "--revision", "1.5"}, "invalid digit found in string"},
        {{"step", "update", "g1", "--revision", "18446744073709551616"},
         "number too large to fit in target type"},
        {{"step", "get"}, "the following required arguments were not provided: <ID>"},
        {{"step", "get", "a", "b"}, "unexpected argument 'b' found"},
        {{"step", "update", "g1", "--title"}, "a value is required for '--title <TEXT>'"},
        {{"step", "stop", "--open-window=true"},
         "unexpected value 'true' for '--open-window' found"},
    };
    // Some rows give just the reason, such as "number too large to fit in target type", and so do
    // not check which option the report names. Keep the option in the message where that matters,
    // as the row for '--revision <N>' does.
    testing::expect_all_bad(cases);
}

// Number options accept more than plain digits: "1e2" becomes 100.0, " 2 " loses its spaces, and
// "-0" passes the check for negative times because it compares equal to 0. It is written as
// `--start=-0` to keep its minus from being read as the start of an option. A lone "-" is
// different: after -o it is an ordinary value. The rate 0.25 and the volume 1 are the ends of
// their ranges and must be accepted.
TEST(CliMedia, GoodLines) {
    // Designated initializers must follow the order in which the members are declared, not the
    // order of the words. That is why the last gif row sets .crop first although --crop comes near
    // the end of its line. Frame takes an inner braced group and then the output by position.
    // Without options a gif gets 15 fps and a frame is taken at 0.0. "+24" and "024" both give 24,
    // and a width of 1280 and a height of 4096 are the largest allowed. --upload without --confirm
    // still parses and leaves confirm_upload at its default.
    const Good cases[] = {
        {{"media", "clip", "rec-1", "-o", "out.mp4"},
         Media{media::Clip{.source = "rec-1", .output = "out.mp4"}}},
        {{"media", "clip", "in.mp4", "--start", "1.5", "--end", "1e2", "--crop", "1,1,3,3",
          "--rate", "0.25", "--volume", "1", "--output", "out.mp4"},
         Media{media::Clip{.source = "in.mp4",
                           .start = 1.5,
                           .end = 100.0,
                           .crop = PixelRect{1, 1, 3, 3},
                           .rate = 0.25,
                           .volume = 1.0,
                           .output = "out.mp4"}}},
        {{"media", "clip", "in.mp4", "--audio-only", "-o", "a.m4a", "--start=-0"},
         Media{
             media::Clip{.source = "in.mp4", .start = 0.0, .audio_only = true, .output = "a.m4a"}}},
        {{"media", "clip", "in.mp4", "--crop", " 0, 0, 10, 10", "--rate", " 2 ", "-o", "o.mp4"},
         Media{media::Clip{
             .source = "in.mp4", .crop = PixelRect{0, 0, 10, 10}, .rate = 2.0, .output = "o.mp4"}}},
        {{"media", "frame", "rec-1"}, Media{media::Frame{{.source = "rec-1", .at = 0.0}}}},
        {{"media", "frame", "rec-1", "--at", "2.5", "-o", "-", "--format", "png"},
         Media{media::Frame{{.source = "rec-1", .at = 2.5, .format = ImageFormat::png}, "-"}}},
        {{"media", "frame", "rec-1", "--clipboard", "--quality", "90"},
         Media{media::Frame{{.source = "rec-1", .quality = std::uint8_t{90}, .clipboard = true}}}},
        {{"media", "gif", "rec-1", "-o", "a.gif"},
         Media{media::Gif{.source = "rec-1", .fps = 15, .output = "a.gif"}}},
        {{"media", "gif", "rec-1", "--width", "1280", "--height", "4096", "--fps", "+24", "-o",
          "a.gif", "--clipboard"},
         Media{media::Gif{.source = "rec-1",
                          .width = 1280u,
                          .height = 4096u,
                          .fps = 24,
                          .output = "a.gif",
                          .clipboard = true}}},
        {{"media", "gif", "rec-1", "--width", "640", "--fps", "024", "--rate", "0.5", "--crop",
          "1,1,3,3", "-o", "a.gif"},
         Media{media::Gif{.source = "rec-1",
                          .crop = PixelRect{1, 1, 3, 3},
                          .width = 640u,
                          .fps = 24,
                          .rate = 0.5,
                          .output = "a.gif"}}},
        {{"media", "guide", "rec-1"}, Media{media::Guide{.id = "rec-1"}}},
        {{"media", "guide", "rec-1", "--out", "guides"},
         Media{media::Guide{.id = "rec-1", .output_dir = "guides"}}},
        {{"media", "share-page", "rec-1"}, Media{media::SharePage{.id = "rec-1"}}},
        {{"media", "share-page", "rec-1", "--upload", "S3"},
         Media{media::SharePage{.id = "rec-1", .upload_destination = "S3"}}},
        {{"media", "share-page", "rec-1", "--upload", "S3", "--confirm"},
         Media{
             media::SharePage{.id = "rec-1", .upload_destination = "S3", .confirm_upload = true}}},
        {{"media", "share-page", "rec-1", "--out", "site"},
         Media{media::SharePage{.id = "rec-1", .output_dir = "site"}}},
        {{"media", "timeline", "rec-1"}, Media{media::Timeline{"rec-1"}}},
    };
    // The fractions in these rows, such as 0.25, 1.5 and 2.5, are sums of powers of two and have
    // an exact binary form. Comparing them with == therefore needs no tolerance.
    testing::expect_all_good(cases);
}

// Values are tried just outside their limits: 2.01 for a rate that ends at 2.0, 1.1 for a volume
// that ends at 1.0, 1281 for the width and 4097 for the height. "inf" and "nan" are refused
// because a timestamp must be finite, and "x" gets the same report. The GIF frame rate is a set
// and not a range, so 12 fails although it lies between 10 and 15.
TEST(CliMedia, BadLines) {
    // In `clip -o x.mp4` the file name belongs to -o, so the source is still missing. --confirm
    // needs --upload, and --upload excludes --out, so a page is either written to a chosen folder
    // or uploaded. Cropping excludes --audio-only. `media guide` knows --out but has no -o, unlike
    // `step export`, which takes both.
    const Bad cases[] = {
        {{"media", "clip", "rec-1"},
         "the following required arguments were not provided: --output <FILE>"},
        {{"media", "clip", "-o", "x.mp4"},
         "the following required arguments were not provided: <ID_OR_FILE>"},
        {{"media", "clip", "rec-1", "--crop", "0,0,2,2", "--audio-only", "-o", "a.m4a"},
         "the argument '--audio-only' cannot be used with '--crop <X,Y,WIDTH,HEIGHT>'"},
        {{"media", "clip", "rec-1", "--crop", "10,10,0,5", "-o", "x"},
         "The dimensions must be positive."},
        {{"media", "clip", "rec-1", "--crop", "1,2,3", "-o", "x"},
         "Use X,Y,WIDTH,HEIGHT with positive dimensions."},
        {{"media", "clip", "rec-1", "--rate", "0", "-o", "x"},
         "Playback rate must be between 0.25 and 2.0."},
        {{"media", "clip", "rec-1", "--rate", "2.01", "-o", "x"},
         "Playback rate must be between 0.25 and 2.0."},
        {{"media", "clip", "rec-1", "--volume", "1.1", "-o", "x"},
         "Volume must be between 0.0 and 1.0."},
        {{"media", "clip", "rec-1", "--start=-1", "-o", "x"},
         "invalid value '-1' for '--start <SECONDS>': Timestamp must be a finite non-negative "
         "number of seconds."},
        {{"media", "clip", "rec-1", "--start", "inf", "-o", "x"},
         "Timestamp must be a finite non-negative number"},
        {{"media", "clip", "rec-1", "--end", "nan", "-o", "x"},
         "Timestamp must be a finite non-negative number"},
        {{"media", "gif", "rec-1", "--fps", "12", "-o", "a.gif"},
         "GIF frame rate must be 10, 15, or 24 fps."},
        {{"media", "gif", "rec-1", "--width", "0", "-o", "a.gif"}, "0 is not in 1..=1280"},
        {{"media", "gif", "rec-1", "--width", "1281", "-o", "a.gif"}, "1281 is not in 1..=1280"},
        {{"media", "gif", "rec-1", "--height", "4097", "-o", "a.gif"}, "4097 is not in 1..=4096"},
        {{"media", "gif", "rec-1"},
         "the following required arguments were not provided: --output <FILE>"},
        {{"media", "share-page", "rec-1", "--confirm"},
         "the following required arguments were not provided: --upload <DEST_ID_OR_NAME>"},
        {{"media", "share-page", "rec-1", "--out", "site", "--upload", "S3", "--confirm"},
         "the argument '--upload <DEST_ID_OR_NAME>' cannot be used with '--out <DIR>'"},
        {{"media", "timeline"},
         "the following required arguments were not provided: <RECORDING_ID>"},
        {{"media", "guide", "rec-1", "-o", "x"}, "unexpected argument '-o' found"},
        {{"media", "frame", "rec-1", "--at", "x"},
         "Timestamp must be a finite non-negative number of seconds."},
        {{"media", "frame", "rec-1", "--clipboard=no"},
         "unexpected value 'no' for '--clipboard' found"},
    };
    // These rows pass through the same checks as the other bad tables, so a line that fails with a
    // different exit code, or puts text into `out`, fails the test even when its message is right.
    testing::expect_all_bad(cases);
}

// The strength is compared as a number and not as text: " 1.5 " and "2.00" are accepted as 1.5 and
// 2.0. Leaving out --strength gives 2.0, and so does a bare --auto-zoom on an export. That bare
// form is tried before another option and at the end of the line, the two places where no value
// can follow it.
TEST(CliStudio, GoodLines) {
    // The row with --start 10 and --end 5 is meant to parse: each time is checked by itself, and
    // the parser does not compare the two. Code that uses the range cannot rely on the start
    // coming first. The project "-" is likewise stored just as it was typed.
    const Good cases[] = {
        {{"studio", "capabilities"}, Studio{studio::Capabilities{}}},
        {{"studio", "load", "rec-1"}, Studio{studio::Load{"rec-1"}}},
        {{"studio", "auto-zoom", "rec-1"},
         Studio{studio::AutoZoom{.id = "rec-1", .strength = 2.0}}},
        {{"studio", "auto-zoom", "rec-1", "--strength", " 1.5 "},
         Studio{studio::AutoZoom{.id = "rec-1", .strength = 1.5}}},
        {{"studio", "auto-zoom", "rec-1", "--strength", "2.00"},
         Studio{studio::AutoZoom{.id = "rec-1", .strength = 2.0}}},
        {{"studio", "save", "rec-1", "--project", "-"},
         Studio{studio::Save{.request = {.id = "rec-1"}, .project = "-"}}},
        {{"studio", "export", "rec-1", "-o", "out.mp4"},
         Studio{studio::Export{.request = {.id = "rec-1", .output = "out.mp4"}}}},
        {{"studio", "export", "rec-1", "--auto-zoom", "-o", "out.mp4"},
         Studio{studio::Export{.request = {.id = "rec-1", .auto_zoom = 2.0, .output = "out.mp4"}}}},
        {{"studio", "export", "rec-1", "-o", "out.mp4", "--auto-zoom"},
         Studio{studio::Export{.request = {.id = "rec-1", .auto_zoom = 2.0, .output = "out.mp4"}}}},
        {{"studio", "export", "rec-1", "--auto-zoom", "1.5", "-o", "out.mp4"},
         Studio{studio::Export{.request = {.id = "rec-1", .auto_zoom = 1.5, .output = "out.mp4"}}}},
        {{"studio", "export", "rec-1", "--auto-zoom=2.5", "--project", "p.json", "-o", "out.mp4"},
         Studio{studio::Export{.request = {.id = "rec-1", .auto_zoom = 2.5, .output = "out.mp4"},
                               .project = "p.json"}}},
        {{"studio", "export", "rec-1", "--start", "10", "--end", "5", "--crop", "0,0,1920,1080",
          "--fps", "60", "--codec", "hevc", "--plain", "--output", "o.mp4"},
         Studio{studio::Export{
             .request = {.id = "rec-1",
                         .start = 10.0,
                         .end = 5.0,
                         .crop = PixelRect{0, 0, 1920, 1080},
                         .video = {.frame_rate = cli_ipc::FrameRate{60}, .codec = "hevc"},
                         .plain = true,
                         .output = "o.mp4"}}}},
        {{"studio", "export", "rec-1", "-o", "o.mp4", "--resolution", "720p", "--quality", "sharp",
          "--frame-rate", "15"},
         Studio{studio::Export{.request = {.id = "rec-1",
                                           .video = {.frame_rate = cli_ipc::FrameRate{15},
                                                     .resolution = "720p",
                                                     .quality = "sharp"},
                                           .output = "o.mp4"}}}},
    };
    // A changed default shows up here as well: if a bare --auto-zoom stopped meaning 2.0, both
    // rows that use it would fail, while those with 1.5 and 2.5 would still pass.
    testing::expect_all_good(cases);
}

// Only 1.5, 2.0 and 2.5 are valid strengths, so 1.75 is refused although it lies between two of
// them, and 3 lies above them all. --plain excludes both --auto-zoom and --project, with one row
// for each pair. In the first of these --auto-zoom has no value, since -o follows it, and the
// conflict is still reported.
TEST(CliStudio, BadLines) {
    // --crop gives the same reports as --region of `record start`: a zero width, a missing number
    // and a part that is no whole number each have their own text. The "-2" needs the '=' form to
    // get as far as that check. "NaN" is refused here in mixed case, as "nan" is for media clips.
    const Bad cases[] = {
        {{"studio", "capabilities", "x"}, "unexpected argument 'x' found"},
        {{"studio", "load"}, "the following required arguments were not provided: <RECORDING_ID>"},
        {{"studio", "auto-zoom", "rec-1", "--strength", "1.75"},
         "invalid value '1.75' for '--strength <1.5|2.0|2.5>': Zoom strength must be 1.5, 2.0, or "
         "2.5."},
        {{"studio", "auto-zoom", "rec-1", "--strength", "3"},
         "Zoom strength must be 1.5, 2.0, or 2.5."},
        {{"studio", "save", "rec-1"},
         "the following required arguments were not provided: --project <FILE|->"},
        {{"studio", "export", "rec-1"},
         "the following required arguments were not provided: --output <FILE>"},
        // A bare --auto-zoom takes the next plain word, here the recording ID.
        {{"studio", "export", "--auto-zoom", "rec-1", "-o", "out.mp4"},
         "invalid value 'rec-1' for '--auto-zoom [<1.5|2.0|2.5>]': Zoom strength must be 1.5, 2.0, "
         "or 2.5."},
        {{"studio", "export", "rec-1", "--plain", "--auto-zoom", "-o", "o.mp4"},
         "the argument '--auto-zoom [<1.5|2.0|2.5>]' cannot be used with '--plain'"},
        {{"studio", "export", "rec-1", "--project", "p.json", "--plain", "-o", "o.mp4"},
         "the argument '--plain' cannot be used with '--project <FILE|->'"},
        {{"studio", "export", "rec-1", "--start=-1", "-o", "o.mp4"},
         "Timestamp must be a finite non-negative number"},
        {{"studio", "export", "rec-1", "--start", "NaN", "-o", "o.mp4"},
         "Timestamp must be a finite non-negative"},
        {{"studio", "export", "rec-1", "--crop", "0,0,0,1080", "-o", "o.mp4"},
         "The dimensions must be positive."},
        {{"studio", "export", "rec-1", "--crop", "0,0,1920", "-o", "o.mp4"},
         "Use X,Y,WIDTH,HEIGHT with positive"},
        {{"studio", "export", "rec-1", "--crop", "a,0,10,10", "-o", "o.mp4"}, "got \"a\"."},
        {{"studio", "export", "rec-1", "--crop=-2,0,10,10", "-o", "o.mp4"}, "got \"-2\"."},
    };
    // Several messages here are cut short, such as `got "a".`, which checks the quoted part of the
    // rectangle but not the option it came from.
    testing::expect_all_bad(cases);
}

}  // namespace
}  // namespace quillex::command_tree
