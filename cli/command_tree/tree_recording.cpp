// The record, step, media and studio groups.
#include "cli/command_tree/commands.hpp"
#include "cli/command_tree/tree.hpp"
#include "cli/command_tree/value_parsers.hpp"

namespace quillex::command_tree::detail {
namespace {

// 4294967295 does not fit a signed 32-bit integer, so the bound is held in 64 bits. It is the top
// of the accepted range for monitor and window IDs.
constexpr std::int64_t kU32Max = 4294967295;

// The field is a template parameter, so one helper serves the start and end of a trim and could
// serve a further member of R. parse_timestamp_seconds refuses negative values, infinity and nan,
// so a field filled through here holds a finite number of seconds from 0 up.
template <class R, class Field>
void timestamp_option(const Form<R>& f, std::string id, std::string help, Field field) {
    f.option(std::move(id), "SECONDS", std::move(help), parsed_value(parse_timestamp_seconds),
             field);
}

// The trim of the records that carry a start and an end.
template <class R>
void trim_options(const Form<R>& f) {
    // R must have members named start and end, or the template does not compile. The clip, gif and
    // studio export records use it.
    timestamp_option(f, "start", "Trim start timestamp in seconds", &R::start);
    timestamp_option(f, "end", "Trim end timestamp in seconds", &R::end);
}

// The help text is a parameter because the commands word the rule for the rectangle differently.
// The check is the same for all: four whole numbers, the last two above zero, so "0,0,640,480"
// passes and "0,0,0,480" is refused.
template <class R>
void crop_option(const Form<R>& f, std::string help) {
    f.option("crop", "X,Y,WIDTH,HEIGHT", std::move(help), parsed_value(parse_pixel_rect), &R::crop);
}

// The limits in the help repeat those in parse_playback_rate, both ends included. A change to one
// must be made in the other, since nothing ties them together.
template <class R>
void rate_option(const Form<R>& f) {
    f.option("rate", "RATE", "Playback speed multiplier (0.25 to 2.0)",
             parsed_value(parse_playback_rate), &R::rate);
}

// The text goes into the field as typed. Whether it names a recording or a file is not decided
// while the command line is read.
template <class R>
void source_positional(const Form<R>& f) {
    f.positional("source", "ID_OR_FILE", text_value(), &R::source).make_required();
}

// It fills R::id under the argument id "id", just as guide_id_positional does. The two differ only
// in the placeholder that the user sees.
template <class R>
void recording_id_positional(const Form<R>& f) {
    f.positional("id", "RECORDING_ID", text_value(), &R::id).make_required();
}

template <class R>
void guide_id_positional(const Form<R>& f) {
    f.positional("id", "ID", text_value(), &R::id).make_required();
}

}  // namespace

// The caller passes the part of its own form that covers its video member. The same four options
// thus fill a nested Overrides in both "record start" and "studio export", and a change here shows
// up in both commands.
void overrides_args(const Form<cli_ipc::Overrides>& f) {
    using cli_ipc::Overrides;
    // The parser checks the number first and the conversion then wraps it, so only 15, 30 or 60
    // can end up in a FrameRate. The id stays frame_rate, while the user types --fps or its alias
    // --frame-rate.
    f.option("frame_rate", "FPS", "Video frame rate (15, 30 or 60)",
             parsed_value(parse_frame_rate).to([](std::uint8_t fps) {
                 return cli_ipc::FrameRate{fps};
             }),
             &Overrides::frame_rate)
        .with_long("fps")
        .with_alias("frame-rate");
    // The accepted words come from the ValueEnum table of the enum type. A new member needs its
    // word there, at the position of the member, and no change here.
    f.option("resolution", "RESOLUTION", "Fit video within this resolution",
             enum_word_value<VideoResolution>(), &Overrides::resolution);
    f.option("codec", "CODEC", "Video codec", enum_word_value<VideoCodec>(), &Overrides::codec);
    f.option("quality", "QUALITY", "Video quality", enum_word_value<RecordingQuality>(),
             &Overrides::quality);
}

// Subcommands without arguments of their own, such as pause and resume, are only named. Those with
// arguments get a form, which ties the command to the one record type its arguments fill.
void build_record_commands(Command& record) {
    record.subcommand("sources", "List display IDs and supported audio options");

    Command& start =
        record.subcommand("start", "Start recording a display, region, window, or saved setup");
    using record::Start;
    // A second form_of on this command with another record type would throw, so every option of
    // start is declared through this form or a part of it.
    const auto s = form_of<Start>(start);
    s.option("profile", "NAME",
             "Use a named recording profile. Explicit options override the profile.", text_value(),
             &Start::profile);
    // The options belong to the start command, but their values go into the video member of Start.
    overrides_args(s.part(&Start::video));
    // The range begins at 0, so 0 is an accepted monitor ID.
    s.option("monitor", "ID", "A monitor ID from 'record sources'",
             ranged_value<std::uint32_t>(0, kU32Max), &Start::monitor_id);
    s.option("region", "X,Y,WIDTH,HEIGHT",
             "A rectangle in logical coordinates relative to the selected display",
             parsed_value(parse_pixel_rect), &Start::region);
    s.option("window", "ID", "A window ID from 'windows'", ranged_value<std::uint32_t>(0, kU32Max),
             &Start::window_id);
    s.flag("restore", "Restore a minimized target window before starting recording",
           &Start::restore);
    // Any text passes at this point. The name is not compared with the list of sources while the
    // arguments are read.
    s.option("audio", "DEVICE",
             "Record system sound ('system') or a PulseAudio input from 'record sources', by "
             "its name",
             text_value(), &Start::audio);
    // The value may be left out: a bare --microphone reads as "default", while --microphone with
    // an ID reads that ID. When the option is absent, the missing value does not apply.
    s.option("microphone", "ID",
             "Enable the microphone, using the system default or a device ID from 'record sources'",
             text_value(), &Start::microphone)
        .with_missing_value("default");
    s.flag("no_audio", "Record a silent video", &Start::no_audio);
    // A window excludes both other targets, but monitor and region may be given together, because
    // the region is measured relative to the selected display. The rules name arguments by id, so
    // a renamed id must be changed here too.
    start.conflicts("window", {"monitor", "region"});
    // Restoring concerns the target window, so the flag has no meaning unless a window is chosen.
    start.requires_arg("restore", "window");
    // The id is written with an underscore, as in the declaration, although the user types
    // --no-audio. A silent recording cannot be combined with either sound source.
    start.conflicts("no_audio", {"audio", "microphone"});

    record.subcommand("status",
                      "Report live state, elapsed time, or the location of a pending recording");
    record.subcommand("pause", "Pause the current recording when the platform supports it");
    record.subcommand("resume", "Resume a paused recording");
    record.subcommand("mark", "Add a marker at the current recording position");

    const auto stop = form_of<record::Stop>(
        record.subcommand("stop",
                          "Stop using the profile's destination or save to the configured "
                          "recording folder. When the profile uploads "
                          "after stop, the JSON also reports the link or the upload error"));
    // Output is optional here. The copy comes on top of the normal destination and does not
    // replace it.
    stop.option("output", "FILE", "Also copy the finalized recording to a new file", path_value(),
                &record::Stop::output)
        .with_short('o');
    stop.flag("clipboard", "Copy the video file so it can be pasted into a file manager",
              &record::Stop::clipboard);

    // Save has a single option, so the form is not kept in a variable. The option call returns the
    // new argument, and the short name is set on that.
    form_of<record::Save>(
        record.subcommand("save",
                          "Save a pending recording to a file or the configured recording "
                          "folder"))
        .option("output", "FILE", "Save the pending recording to this new file", path_value(),
                &record::Save::output)
        .with_short('o');

    record.subcommand("discard", "Discard a pending unsaved recording");
}

// Only stop, get, update, delete and export take arguments, and each of them has its own record
// type. The others are complete once they are named.
void build_step_commands(Command& step) {
    step.subcommand("start", "Start recording mouse clicks into a new step guide");
    step.subcommand("status", "Show the status and step count of any active step capture session");
    step.subcommand("pause", "Pause the active step capture session");
    step.subcommand("resume", "Resume a paused step capture session");
    form_of<step::Stop>(step.subcommand("stop", "Stop the active step capture session"))
        .flag("open_window", "Open the Step Guides window after stopping",
              &step::Stop::open_window);
    step.subcommand("list", "List saved step guides");
    guide_id_positional(
        form_of<step::Get>(step.subcommand("get", "Inspect one saved step guide and its steps")));

    // The command is kept by reference because the rules between arguments are set on the command,
    // while the options are declared on the form.
    Command& update =
        step.subcommand("update", "Update one guide title, step caption, or delete a step");
    using step::Update;
    const auto u = form_of<Update>(update);
    guide_id_positional(u);
    // parse_wire_unsigned caps its result at the largest signed 64-bit number and never returns a
    // negative one, so the cast to unsigned keeps the value. For example, 18446744073709551615
    // arrives here as 9223372036854775807.
    u.option("revision", "N", "Expected guide revision for optimistic concurrency",
             parsed_value(parse_wire_unsigned).to([](std::int64_t revision) {
                 return static_cast<std::uint64_t>(revision);
             }),
             &Update::base_revision);
    u.option("title", "TEXT", "Set the guide title", text_value(), &Update::title);
    u.option("caption_step", "STEP_ID", "Step ID whose caption to edit", text_value(),
             &Update::caption_step);
    u.option("caption_text", "TEXT", "New caption text for --caption-step", text_value(),
             &Update::caption_text);
    u.option("delete_step", "STEP_ID", "Delete one step from the guide", text_value(),
             &Update::delete_step);
    // The two rules together make a pair: a step ID without a text is refused, and so is a text
    // without a step ID.
    update.requires_arg("caption_step", "caption_text");
    update.requires_arg("caption_text", "caption_step");

    guide_id_positional(
        form_of<step::Delete>(step.subcommand("delete", "Permanently delete a saved step guide")));

    using step::Export;
    const auto exp = form_of<Export>(
        step.subcommand("export", "Export a step guide as Markdown, HTML, images, or PDF"));
    guide_id_positional(exp);
    exp.option("format", "FORMAT", "", enum_word_value<StepExportFormat>(), &Export::format)
        .make_required();
    // Whether the path must be an existing folder or a new file depends on the format, so the
    // declaration accepts a path without telling the two apart. The argument id is "out", but the
    // field is named output.
    exp.option("out", "PATH", "Existing folder (markdown/images) or new file path (html/pdf)",
               path_value(), &Export::output)
        .with_short('o')
        .make_required();
    exp.option("title", "TEXT", "Override the exported guide title", text_value(), &Export::title);
    exp.option("lang", "CODE", "Language code such as 'en' or 'tr'", text_value(), &Export::lang);
}

// Each command is tied to its own record. The helpers for source, trim, crop and rate keep shared
// options the same across commands, so an edit to a helper changes every command that calls it.
void build_media_commands(Command& media) {
    Command& clip = media.subcommand(
        "clip",
        "Trim, crop, re-time, adjust volume, or extract audio from a recording or media file");
    using media::Clip;
    const auto c = form_of<Clip>(clip);
    source_positional(c);
    trim_options(c);
    crop_option(c, "Crop rectangle in source video pixels (even x, y, width, height >= 2)");
    rate_option(c);
    c.option("volume", "LEVEL", "Audio volume multiplier (0.0 to 1.0)", parsed_value(parse_volume),
             &Clip::volume);
    c.flag("audio_only", "Export audio only (.m4a)", &Clip::audio_only);
    c.option("output", "FILE", "Write the exported clip (.mp4 or .m4a) to this new file",
             path_value(), &Clip::output)
        .with_short('o')
        .make_required();
    // A crop works on the picture, and an audio-only export has none.
    clip.conflicts("crop", {"audio_only"});

    using media::Frame;
    // The record has two levels. Source, time, clipboard and encoding go into the nested request,
    // while the output path stays in the outer Frame. An option declared on the wrong form would
    // not compile, as its field belongs to the other type.
    const auto frame = form_of<Frame>(
        media.subcommand("frame", "Extract one still frame from a video recording or file"));
    const auto fr = frame.part(&Frame::request);
    source_positional(fr);
    // The default is text and is read by the same parser, so leaving out --at gives 0.0, the start
    // of the video.
    fr.option("at", "SECONDS", "Timestamp in seconds to capture",
              parsed_value(parse_timestamp_seconds), &cli_ipc::MediaFrame::at)
        .with_default("0");
    // Unlike the outputs of clip and gif, this one is not marked as required.
    frame
        .option("output", "FILE|-", "Write the frame to a new file or stream bytes with '-'",
                path_value(), &Frame::output)
        .with_short('o');
    fr.flag("clipboard", "Copy the extracted frame to the clipboard",
            &cli_ipc::MediaFrame::clipboard);
    encoding_args(fr);

    using media::Gif;
    const auto gif = form_of<Gif>(
        media.subcommand("gif", "Export an animated GIF from a video recording or file"));
    source_positional(gif);
    trim_options(gif);
    crop_option(gif, "Crop rectangle in source pixels");
    // Width and height are independent and both optional. Their upper limits differ: 1280 for the
    // width and 4096 for the height.
    gif.option("width", "PX",
               "Output width in pixels (1-1280, aspect-preserving when --height is omitted)",
               ranged_value<std::uint32_t>(1, 1280), &Gif::width);
    gif.option("height", "PX", "Output height in pixels (1-4096)",
               ranged_value<std::uint32_t>(1, 4096), &Gif::height);
    // The default has to be one of the three rates that parse_gif_fps accepts, since it is written
    // as text like a typed value.
    gif.option("fps", "10|15|24", "GIF frame rate: 10, 15, or 24", parsed_value(parse_gif_fps),
               &Gif::fps)
        .with_default("15");
    rate_option(gif);
    gif.option("output", "FILE", "Write the animated GIF to this new file", path_value(),
               &Gif::output)
        .with_short('o')
        .make_required();
    gif.flag("clipboard", "Copy the GIF file to the clipboard", &Gif::clipboard);

    using media::Guide;
    const auto guide = form_of<Guide>(
        media.subcommand("guide", "Export a click-timeline recording guide bundle into a folder"));
    recording_id_positional(guide);
    guide.option("out", "DIR", "Existing destination folder (defaults to your recording folder)",
                 path_value(), &Guide::output_dir);

    using media::SharePage;
    Command& share = media.subcommand(
        "share-page", "Generate a self-contained HTML share page bundle locally or upload via S3");
    const auto sp = form_of<SharePage>(share);
    recording_id_positional(sp);
    sp.option("out", "DIR", "Write the share page bundle into this existing folder", path_value(),
              &SharePage::output_dir);
    sp.option("upload", "DEST_ID_OR_NAME", "Upload the share page bundle to a saved S3 destination",
              text_value(), &SharePage::upload_destination);
    sp.flag("confirm", "Confirm uploading the share page publicly when using --upload",
            &SharePage::confirm_upload);
    // Writing to a folder and uploading are two destinations for one bundle, so only one may be
    // named. The confirmation is about the upload alone and is refused without it.
    share.conflicts("out", {"upload"});
    share.requires_arg("confirm", "upload");

    recording_id_positional(form_of<media::Timeline>(media.subcommand(
        "timeline", "Show markers and linked capture stills on a recording's timeline")));
}

// The save and export records wrap a nested request and keep the project path beside it, so each
// argument must be declared on the form of the level that owns its field.
void build_studio_commands(Command& studio) {
    studio.subcommand(
        "capabilities",
        "Report whether Studio video compositing export is supported on this machine");
    recording_id_positional(form_of<studio::Load>(studio.subcommand(
        "load", "Load a recording's Studio project, pointer summary, and source metadata")));

    using studio::AutoZoom;
    const auto zoom = form_of<AutoZoom>(
        studio.subcommand("auto-zoom", "Generate auto-zoom segments from recorded clicks"));
    recording_id_positional(zoom);
    // The default "2" equals the listed 2.0, because parse_zoom_strength compares numbers and not
    // spellings.
    zoom.option("strength", "1.5|2.0|2.5", "", parsed_value(parse_zoom_strength),
                &AutoZoom::strength)
        .with_default("2");

    using studio::Save;
    // Only the recording ID goes into the request. The project path fills the outer Save, and its
    // file is not opened by this declaration.
    const auto save = form_of<Save>(
        studio.subcommand("save", "Save a Studio project JSON document alongside a recording"));
    recording_id_positional(save.part(&Save::request));
    save.option("project", "FILE|-", "Read the StudioProject JSON from a file or stdin",
                path_value(), &Save::project)
        .make_required();

    using studio::Export;
    using Request = cli_ipc::StudioExport;
    Command& export_command = studio.subcommand(
        "export",
        "Render and export a Studio project video with backgrounds, cursor smoothing, and zoom");
    const auto exp = form_of<Export>(export_command);
    const auto r = exp.part(&Export::request);
    recording_id_positional(r);
    exp.option("project", "FILE|-",
               "Override the saved StudioProject with JSON from a file or stdin", path_value(),
               &Export::project);
    // A missing value differs from a default. A bare --auto-zoom reads as 2.0 and --auto-zoom with
    // 1.5 reads as 1.5, but without the option the field is left as it was.
    r.option("auto_zoom", "1.5|2.0|2.5",
             "Replace zoom segments with auto-zoom using strength 1.5, 2.0 (default), or 2.5",
             parsed_value(parse_zoom_strength), &Request::auto_zoom)
        .with_missing_value("2.0");
    trim_options(r);
    crop_option(r, "Crop rectangle in source pixels");
    // This goes two levels down, to the video member of the request inside Export.
    overrides_args(r.part(&Request::video));
    r.flag("plain", "Export with no Studio background framing, cursor overlay, or zoom",
           &Request::plain);
    r.option("output", "FILE", "Write the exported MP4 video to this new file", path_value(),
             &Request::output)
        .with_short('o')
        .make_required();
    // Plain leaves out the background, cursor and zoom that a project or auto-zoom would set, so
    // it excludes both. Trim, crop and the video options can still be combined with it.
    export_command.conflicts("plain", {"project", "auto_zoom"});
}

}  // namespace quillex::command_tree::detail
