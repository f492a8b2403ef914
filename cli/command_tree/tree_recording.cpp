// The record, step, media and studio groups.
#include "cli/command_tree/tree.hpp"
#include "cli/command_tree/value_parsers.hpp"

namespace quillex::command_tree::detail {
namespace {

constexpr std::int64_t kU32Max = 4294967295;

void timestamp_option(Command& c, std::string id, std::string help) {
    c.option(std::move(id), "SECONDS", std::move(help), parsed_kind(parse_timestamp_seconds));
}

void crop_option(Command& c, std::string help) {
    c.option("crop", "X,Y,WIDTH,HEIGHT", std::move(help), parsed_kind(parse_pixel_rect));
}

void rate_option(Command& c) {
    c.option("rate", "RATE", "Playback speed multiplier (0.25 to 2.0)",
             parsed_kind(parse_playback_rate));
}

void source_positional(Command& c) {
    c.positional("source", "ID_OR_FILE", text_kind()).make_required();
}

void recording_id_positional(Command& c) {
    c.positional("id", "RECORDING_ID", text_kind()).make_required();
}

void guide_id_positional(Command& c) { c.positional("id", "ID", text_kind()).make_required(); }

}  // namespace

void build_record_commands(Command& record) {
    record.subcommand("sources", "List display IDs and supported audio options");

    Command& start =
        record.subcommand("start", "Start recording a display, region, window, or saved setup");
    start.option("profile", "NAME",
                 "Use a named recording profile. Explicit options override the profile.",
                 text_kind());
    overrides_args(start);
    start.option("monitor", "ID", "A monitor ID from 'record sources'", ranged_kind(0, kU32Max));
    start.option("region", "X,Y,WIDTH,HEIGHT",
                 "A rectangle in logical coordinates relative to the selected display",
                 parsed_kind(parse_pixel_rect));
    start.option("window", "ID", "A window ID from 'windows'", ranged_kind(0, kU32Max));
    start.flag("restore", "Restore a minimized target window before starting recording");
    start.option("audio", "DEVICE",
                 "Record system sound ('system'), or on Windows a DirectShow input from 'record "
                 "sources' (by name or "
                 "as 'dshow:NAME')",
                 text_kind());
    start
        .option(
            "microphone", "ID",
            "Enable the microphone, using the system default or a device ID from 'record sources'",
            text_kind())
        .with_missing_value("default");
    start.flag("no_audio", "Record a silent video");
    start.conflicts("window", {"monitor", "region"});
    start.requires_arg("restore", "window");
    start.conflicts("no_audio", {"audio", "microphone"});

    record.subcommand("status",
                      "Report live state, elapsed time, or the location of a pending recording");
    record.subcommand("pause", "Pause the current recording when the platform supports it");
    record.subcommand("resume", "Resume a paused recording");
    record.subcommand("mark", "Add a marker at the current recording position");

    Command& stop =
        record.subcommand("stop",
                          "Stop using the profile's destination or save to the configured "
                          "recording folder. When the profile uploads "
                          "after stop, the JSON also reports the link or the upload error");
    stop.option("output", "FILE", "Also copy the finalized recording to a new file", path_kind())
        .with_short('o');
    stop.flag("clipboard", "Copy the video file so it can be pasted into a file manager");

    Command& save = record.subcommand(
        "save", "Save a pending recording to a file or the configured recording folder");
    save.option("output", "FILE", "Save the pending recording to this new file", path_kind())
        .with_short('o');

    record.subcommand("discard", "Discard a pending unsaved recording");
}

void build_step_commands(Command& step) {
    step.subcommand("start", "Start recording mouse clicks into a new step guide");
    step.subcommand("status", "Show the status and step count of any active step capture session");
    step.subcommand("pause", "Pause the active step capture session");
    step.subcommand("resume", "Resume a paused step capture session");
    step.subcommand("stop", "Stop the active step capture session")
        .flag("open_window", "Open the Step Guides window after stopping");
    step.subcommand("list", "List saved step guides");
    guide_id_positional(step.subcommand("get", "Inspect one saved step guide and its steps"));

    Command& update =
        step.subcommand("update", "Update one guide title, step caption, or delete a step");
    guide_id_positional(update);
    update.option("revision", "N", "Expected guide revision for optimistic concurrency",
                  unsigned_64_kind());
    update.option("title", "TEXT", "Set the guide title", text_kind());
    update.option("caption_step", "STEP_ID", "Step ID whose caption to edit", text_kind());
    update.option("caption_text", "TEXT", "New caption text for --caption-step", text_kind());
    update.option("delete_step", "STEP_ID", "Delete one step from the guide", text_kind());
    update.requires_arg("caption_step", "caption_text");
    update.requires_arg("caption_text", "caption_step");

    guide_id_positional(step.subcommand("delete", "Permanently delete a saved step guide"));

    Command& exp =
        step.subcommand("export", "Export a step guide as Markdown, HTML, images, or PDF");
    guide_id_positional(exp);
    exp.option("format", "FORMAT", "", enum_kind<StepExportFormat>()).make_required();
    exp.option("out", "PATH", "Existing folder (markdown/images) or new file path (html/pdf)",
               path_kind())
        .with_short('o')
        .make_required();
    exp.option("title", "TEXT", "Override the exported guide title", text_kind());
    exp.option("lang", "CODE", "Language code such as 'en' or 'tr'", text_kind());
}

void build_media_commands(Command& media) {
    Command& clip = media.subcommand(
        "clip",
        "Trim, crop, re-time, adjust volume, or extract audio from a recording or media file");
    source_positional(clip);
    timestamp_option(clip, "start", "Trim start timestamp in seconds");
    timestamp_option(clip, "end", "Trim end timestamp in seconds");
    crop_option(clip, "Crop rectangle in source video pixels (even x, y, width, height >= 2)");
    rate_option(clip);
    clip.option("volume", "LEVEL", "Audio volume multiplier (0.0 to 1.0)",
                parsed_kind(parse_volume));
    clip.flag("audio_only", "Export audio only (.m4a)");
    clip.option("output", "FILE", "Write the exported clip (.mp4 or .m4a) to this new file",
                path_kind())
        .with_short('o')
        .make_required();
    clip.conflicts("crop", {"audio_only"});

    Command& frame =
        media.subcommand("frame", "Extract one still frame from a video recording or file");
    source_positional(frame);
    frame
        .option("at", "SECONDS", "Timestamp in seconds to capture",
                parsed_kind(parse_timestamp_seconds))
        .with_default("0");
    frame
        .option("output", "FILE|-", "Write the frame to a new file or stream bytes with '-'",
                path_kind())
        .with_short('o');
    frame.flag("clipboard", "Copy the extracted frame to the clipboard");
    encoding_args(frame);

    Command& gif = media.subcommand("gif", "Export an animated GIF from a video recording or file");
    source_positional(gif);
    timestamp_option(gif, "start", "Trim start timestamp in seconds");
    timestamp_option(gif, "end", "Trim end timestamp in seconds");
    crop_option(gif, "Crop rectangle in source pixels");
    gif.option("width", "PX",
               "Output width in pixels (1-1280, aspect-preserving when --height is omitted)",
               ranged_kind(1, 1280));
    gif.option("height", "PX", "Output height in pixels (1-4096)", ranged_kind(1, 4096));
    gif.option("fps", "10|15|24", "GIF frame rate: 10, 15, or 24", parsed_kind(parse_gif_fps))
        .with_default("15");
    rate_option(gif);
    gif.option("output", "FILE", "Write the animated GIF to this new file", path_kind())
        .with_short('o')
        .make_required();
    gif.flag("clipboard", "Copy the GIF file to the clipboard");

    Command& guide =
        media.subcommand("guide", "Export a click-timeline recording guide bundle into a folder");
    recording_id_positional(guide);
    guide.option("out", "DIR", "Existing destination folder (defaults to your recording folder)",
                 path_kind());

    Command& share = media.subcommand(
        "share-page", "Generate a self-contained HTML share page bundle locally or upload via S3");
    recording_id_positional(share);
    share.option("out", "DIR", "Write the share page bundle into this existing folder",
                 path_kind());
    share.option("upload", "DEST_ID_OR_NAME",
                 "Upload the share page bundle to a saved S3 destination", text_kind());
    share.flag("confirm", "Confirm uploading the share page publicly when using --upload");
    share.conflicts("out", {"upload"});
    share.requires_arg("confirm", "upload");

    recording_id_positional(media.subcommand(
        "timeline", "Show markers and linked capture stills on a recording's timeline"));
}

void build_studio_commands(Command& studio) {
    studio.subcommand(
        "capabilities",
        "Report whether Studio video compositing export is supported on this machine");
    recording_id_positional(studio.subcommand(
        "load", "Load a recording's Studio project, pointer summary, and source metadata"));

    Command& zoom =
        studio.subcommand("auto-zoom", "Generate auto-zoom segments from recorded clicks");
    recording_id_positional(zoom);
    zoom.option("strength", "1.5|2.0|2.5", "", parsed_kind(parse_zoom_strength)).with_default("2");

    Command& save =
        studio.subcommand("save", "Save a Studio project JSON document alongside a recording");
    recording_id_positional(save);
    save.option("project", "FILE|-", "Read the StudioProject JSON from a file or stdin",
                path_kind())
        .make_required();

    Command& exp = studio.subcommand(
        "export",
        "Render and export a Studio project video with backgrounds, cursor smoothing, and zoom");
    recording_id_positional(exp);
    exp.option("project", "FILE|-",
               "Override the saved StudioProject with JSON from a file or stdin", path_kind());
    exp.option("auto_zoom", "1.5|2.0|2.5",
               "Replace zoom segments with auto-zoom using strength 1.5, 2.0 (default), or 2.5",
               parsed_kind(parse_zoom_strength))
        .with_missing_value("2.0");
    timestamp_option(exp, "start", "Trim start timestamp in seconds");
    timestamp_option(exp, "end", "Trim end timestamp in seconds");
    crop_option(exp, "Crop rectangle in source pixels");
    overrides_args(exp);
    exp.flag("plain", "Export with no Studio background framing, cursor overlay, or zoom");
    exp.option("output", "FILE", "Write the exported MP4 video to this new file", path_kind())
        .with_short('o')
        .make_required();
    exp.conflicts("plain", {"project", "auto_zoom"});
}

}  // namespace quillex::command_tree::detail
