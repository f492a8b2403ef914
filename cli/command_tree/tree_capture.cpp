// The root command and the capture commands: screenshot, the window, monitor
// and area listings, the scrolling capture and the colour picker.
#include "cli/command_tree/commands.hpp"
#include "cli/command_tree/tree.hpp"
#include "cli/command_tree/value_parsers.hpp"

namespace quillex::command_tree::detail {

// The root is constructed directly and has no filler, so its global options are added by hand,
// ahead of everything else. Subcommands are kept in the order of these calls.
std::unique_ptr<Command> build_cli_command(const LabelLookup& labels) {
    auto root = std::make_unique<Command>(
        "quillex-cli", "Capture your desktop, record video, and edit images from the terminal.",
        nullptr);
    root->add_global_options(true);

    // Called at once, unlike the builders passed by name below: it adds its commands to the root
    // itself, where find_subcommand() must be able to find them.
    build_capture_commands(*root);
    // Each group is filled only when a run names it or shows its help.
    root->subcommand("record", "Control the Quillex desktop app's current recording",
                     build_record_commands);
    root->subcommand("scroll", "Start, monitor, or finish scrolling & multi-page captures",
                     build_scroll_commands);
    root->subcommand("step", "Capture click-by-click step guides and export them",
                     build_step_commands);
    // The alias is set on the returned command and not inside the builder, because
    // find_subcommand() compares aliases without filling the child. "colour" has to be known
    // before the group is built.
    root->subcommand("color", "Sample pixel colors from the desktop and view recent color history",
                     build_color_commands)
        .add_alias("colour");
    root->subcommand("media",
                     "Trim clips, extract frames, build GIFs, recording guides, and share pages",
                     build_media_commands);
    root->subcommand("studio",
                     "Configure and export Recording Studio videos with zoom and backgrounds",
                     build_studio_commands);
    root->subcommand("gallery", "Browse, search, tag, rename, export, or delete Gallery entries",
                     build_gallery_commands);
    root->subcommand("upload", "Manage upload destinations and upload images from the terminal",
                     build_upload_commands);
    root->subcommand(
        "ai", "Ask configured AI vision providers about images or manage keys and agent inbox",
        build_ai_commands);
    root->subcommand("settings",
                     "Read/update app settings, list presets, or check native capabilities",
                     build_settings_commands);
    // Called directly because it also needs the labels, while a Filler receives only the Command.
    build_edit_command(*root, labels);
    root->subcommand("shots", "Validate or run a repeatable screenshot set", build_shots_commands);
    build_image_commands(*root);
    root->subcommand("document", "Inspect, render, compose, open, or capture documents and PDFs",
                     build_document_commands);

    root->set_after_help(
        "Examples:\n"
        "  quillex-cli screenshot --output capture.png --json\n"
        "  quillex-cli record start --monitor 1\n"
        "  quillex-cli record stop --output walkthrough.mp4\n"
        "  quillex-cli edit capture.png --crop 20,20,640,480 --resize 480x0 --quality 70 --output "
        "smaller.jpg\n"
        "\n"
        "Run 'quillex-cli <command> --help' for flags and examples.");
    return root;
}

void build_capture_commands(Command& root) {
    // Even without a builder of its own, the command gets the global options when first looked at.
    // Its record_type() stays null, since no form is made for it.
    root.subcommand("mcp", "Serve screenshot and annotation tools over MCP stdio");

    root.subcommand(
        "screenshot", "Save the desktop, a region, or a window, or copy it to the clipboard",
        [](Command& s) {
            s.set_after_help(
                "Uses the configured image folder when no destination flag is given. A "
                "clipboard-only "
                "capture creates no "
                "output file. Use --json to see the desktop pixel bounds.");
            // The three forms reach into one Screenshot record: the record itself, its request,
            // and the request's options. No record exists yet at this point; the path to each part
            // is stored and followed when a value is filled in.
            const auto shot = form_of<Screenshot>(s);
            const auto request = shot.part(&Screenshot::request);
            // The options travel only when one of them is given.
            const auto options = request.part([](cli_ipc::Screenshot & r) -> auto& {
                // The first option filled creates the struct and later ones reuse it, so
                // "--monitor 2 --cursor" sets both fields in one object. The lambda must return a
                // reference, or the values would land in a copy.
                return r.options ? *r.options : r.options.emplace();
            });
            request.option("region", "X,Y,WIDTH,HEIGHT",
                           "Crop to these pixel offsets from the screenshot's top left",
                           parsed_value(parse_pixel_rect), &cli_ipc::Screenshot::region);
            // The window belongs to the request and not to its options, so --window alone leaves
            // the options unset. --restore, declared next, does create them.
            request.option("window", "active|ID",
                           "Capture the frontmost window or a window ID from 'windows' (its "
                           "area as it shows on the screen, with anything lying over it)",
                           request_window_value(), &cli_ipc::Screenshot::window);
            options.flag("restore", "Restore a minimized target window before capturing",
                         &cli_ipc::ScreenshotOptions::restore);
            // The bounds are the full range of std::uint32_t, so the narrowing cast in
            // ranged_value() loses nothing.
            options.option("monitor", "ID", "Capture a monitor ID from 'monitors'",
                           ranged_value<std::uint32_t>(0, 4294967295),
                           &cli_ipc::ScreenshotOptions::monitor_id);
            options.flag("last_region", "Capture the last remembered region",
                         &cli_ipc::ScreenshotOptions::last_region);
            options.flag("select", "Choose an area in the capture overlay",
                         &cli_ipc::ScreenshotOptions::select);
            // The argument is given in seconds but the field is delay_ms. Nothing is converted
            // here: what parse_delay_seconds returns is stored as it is.
            options.option(
                "delay", "SECONDS", "Wait before capture or before opening the selection overlay",
                parsed_value(parse_delay_seconds), &cli_ipc::ScreenshotOptions::delay_ms);
            // A member pointer could only set the field to true, so this pair uses setters. That
            // leaves three outcomes: true, false, or untouched when neither flag is given.
            options.flag("cursor", "Include the mouse cursor",
                         [](cli_ipc::ScreenshotOptions& o) { o.cursor = true; });
            options.flag("no_cursor", "Exclude the mouse cursor",
                         [](cli_ipc::ScreenshotOptions& o) { o.cursor = false; });
            // "-" passes the check like any other non-empty path; an empty value is refused.
            shot.option("output", "FILE|-",
                        "Write to a new file or stream image bytes to stdout with '-'",
                        path_value(), &Screenshot::output)
                .with_short('o');
            shot.flag("raw", "Stream image bytes to stdout, like --output -", &Screenshot::raw);
            request.flag("clipboard", "Copy the screenshot as an image",
                         &cli_ipc::Screenshot::clipboard);
            // The request form is passed, not the outer one, because format and quality are
            // members of cli_ipc::Screenshot.
            encoding_args(request);
            // screenshot_target: at most one of the five.
            s.at_most_one({"region", "window", "monitor", "last_region", "select"});
            // Rules come last because they look arguments up by id and throw on one that is not
            // there yet. --restore with --region fails either way: it lacks --window, and adding
            // --window would clash with --region.
            s.requires_arg("restore", "window");
            s.conflicts("cursor", {"no_cursor"});
            // --clipboard is in neither rule, so it can be combined with --output or --raw.
            s.conflicts("raw", {"output"});
        });

    // Adding the flag below fills this command right away, so it is built whenever the root is.
    // The global options still come first, because add() runs the pending filler before it stores
    // the flag.
    Command& w = root.subcommand("windows",
                                 "List windows (visible by default, or include minimized) and "
                                 "their IDs in front-to-back order");
    form_of<Windows>(w)
        .flag("include_minimized",
              "Include minimized windows with their restored bounds and minimized: true",
              &Windows::include_minimized)
        .with_alias("all");

    root.subcommand("monitors", "List screenshot monitor IDs and their desktop pixel bounds");
    root.subcommand("select", "Pick an area and print its rectangle in desktop pixels");
}

// Runs as the filler of the scroll group. The parameter hides the namespace of the same name, yet
// scroll::Start still resolves, because a name before "::" is looked up only among namespaces,
// types and templates.
void build_scroll_commands(Command& scroll) {
    Command& start =
        scroll.subcommand("start", "Start a live scrolling capture or multi-page capture session");
    const auto s = form_of<scroll::Start>(start);
    s.option("region", "X,Y,WIDTH,HEIGHT", "Capture this desktop pixel rectangle",
             parsed_value(parse_pixel_rect), &scroll::Start::region);
    s.option("window", "active|ID", "Capture the active window or a window ID from 'windows'",
             request_window_value(), &scroll::Start::window);
    // The field cannot share the flag's name, since auto is a keyword. The "auto" subcommand below
    // is separate and has no record.
    s.flag("auto", "Automatically scroll through vertical content", &scroll::Start::auto_scroll);
    s.flag("pages", "Capture discrete pages for multi-page documents", &scroll::Start::pages);
    s.option("title", "TEXT", "Title attached to a multi-page document", text_value(),
             &scroll::Start::title);
    // Neither --region nor --window is marked required, so the tree also accepts a start that
    // names no target.
    start.conflicts("window", {"region"});
    start.conflicts("pages", {"auto"});

    scroll.subcommand("status", "Report the active scrolling capture session state and progress");
    scroll.subcommand("auto", "Toggle auto-scrolling on the active scrolling session");

    // The form keeps a reference to the new command, which stays valid because its parent owns it
    // through a pointer.
    const auto stop = form_of<scroll::Stop>(scroll.subcommand(
        "stop", "Finish the scrolling capture and optionally save or stream the result"));
    stop.option("output", "FILE|-",
                "Save the image (.png/.jpg/.webp) or multi-page document (.pdf), or stream image "
                "bytes with '-'",
                path_value(), &scroll::Stop::output)
        .with_short('o');
    // Here the format and quality go straight into scroll::Stop, whereas the screenshot command
    // keeps them in its request.
    encoding_args(stop);

    scroll.subcommand("cancel", "Cancel and discard the active scrolling capture session");
}

void build_color_commands(Command& color) {
    Command& pick = color.subcommand(
        "pick", "Sample a pixel color interactively, at coordinates, or under the cursor");
    const auto p = form_of<color::Pick>(pick);
    // to() converts only a value that was read; a parse error passes through unchanged. "10,20" is
    // read as a PixelPoint and stored as cli_ipc::Point{10, 20}.
    p.option("at", "X,Y", "Sample this composite desktop coordinate without opening the overlay",
             parsed_value(parse_pixel_point).to([](PixelPoint at) {
                 return cli_ipc::Point{at.x, at.y};
             }),
             &color::Pick::at);
    p.flag("cursor", "Sample the pixel currently under the mouse cursor", &color::Pick::cursor);
    // The text is checked against ColorFormat, but the record receives the word and not the enum.
    // The list of possible values survives the conversion, so a refusal still shows it. No default
    // text is set, so the tree supplies no format when the option is left out.
    p.option("format", "FORMAT", "Output format (defaults to your configured format)",
             enum_word_value<ColorFormat>(), &color::Pick::format);
    p.flag("clipboard", "Copy the formatted color string to the clipboard",
           &color::Pick::clipboard);
    // Both flags choose where to sample, so only one may be given. With neither, the record's at
    // and cursor fields are left untouched.
    pick.conflicts("cursor", {"at"});

    color.subcommand("history", "Show recently picked colors in newest-first order");
}

}  // namespace quillex::command_tree::detail
