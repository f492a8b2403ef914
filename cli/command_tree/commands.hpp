// The parsed command line of quillex-cli: one `Cli` with the global options
// and one `Commands` value, the choice of the 22 subcommands with their typed
// records. The runner acts on this value alone and never looks at the
// command line again.
//
// Conventions: an absent flag is false, an absent optional value none and an
// absent list empty; paths are kept as typed (not resolved), "-" included.
// Records of different groups that share a name live in the group's
// namespace (record::Start, scroll::Start).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/command_tree/value_enums.hpp"
#include "cli/command_tree/value_parsers.hpp"
#include "shared/cli_ipc/request.hpp"

namespace quillex::command_tree {

using Path = std::string;

#define QUILLEX_RECORD(Name) bool operator==(const Name&) const = default
// A subcommand that carries nothing.
#define QUILLEX_EMPTY_RECORD(Name) \
    struct Name {                  \
        QUILLEX_RECORD(Name);      \
    }

struct Encoding {
    std::optional<ImageFormat> format;
    std::optional<std::uint8_t> quality;  // 1 to 100
    QUILLEX_RECORD(Encoding);
};

// Video overrides are read in the request's form: the words as the app takes them.
using Overrides = cli_ipc::Overrides;

QUILLEX_EMPTY_RECORD(Mcp);

// The parser fills the request the app is asked; the runner adds only what
// follows from where the image goes (save_default, return_image,
// stream_output, PNG for a stream).
struct Screenshot {
    cli_ipc::Screenshot request;
    std::optional<Path> output;
    bool raw = false;
    QUILLEX_RECORD(Screenshot);
};

// Commands whose options are the request's fields are the shared record itself.
using Windows = cli_ipc::Windows;

QUILLEX_EMPTY_RECORD(Monitors);
QUILLEX_EMPTY_RECORD(Select);

namespace record {
QUILLEX_EMPTY_RECORD(Sources);
using Start = cli_ipc::RecordingStart;
QUILLEX_EMPTY_RECORD(Status);
QUILLEX_EMPTY_RECORD(Pause);
QUILLEX_EMPTY_RECORD(Resume);
QUILLEX_EMPTY_RECORD(Mark);
struct Stop {
    std::optional<Path> output;
    bool clipboard = false;
    QUILLEX_RECORD(Stop);
};
// The output as typed; the runner makes it absolute.
using Save = cli_ipc::RecordSave;
QUILLEX_EMPTY_RECORD(Discard);
}  // namespace record

using RecordCommand =
    std::variant<record::Sources, record::Start, record::Status, record::Pause, record::Resume,
                 record::Mark, record::Stop, record::Save, record::Discard>;
struct Record {
    RecordCommand command;
    QUILLEX_RECORD(Record);
};

namespace scroll {
using Start = cli_ipc::ScrollStart;
QUILLEX_EMPTY_RECORD(Status);
QUILLEX_EMPTY_RECORD(Auto);
// The format, quality and output as typed; the runner checks them against the
// output, makes the output absolute and asks for the image back for "-".
using Stop = cli_ipc::ScrollStop;
QUILLEX_EMPTY_RECORD(Cancel);
}  // namespace scroll

using ScrollCommand =
    std::variant<scroll::Start, scroll::Status, scroll::Auto, scroll::Stop, scroll::Cancel>;
struct Scroll {
    ScrollCommand command;
    QUILLEX_RECORD(Scroll);
};

namespace step {
QUILLEX_EMPTY_RECORD(Start);
QUILLEX_EMPTY_RECORD(Status);
QUILLEX_EMPTY_RECORD(Pause);
QUILLEX_EMPTY_RECORD(Resume);
using Stop = cli_ipc::StepStop;
QUILLEX_EMPTY_RECORD(List);
using Get = cli_ipc::StepGet;
// The parser holds the revision to what the wire carries.
using Update = cli_ipc::StepUpdate;
using Delete = cli_ipc::StepDelete;
// The format travels as its word; the runner makes the output absolute.
using Export = cli_ipc::StepExport;
}  // namespace step

using StepCommand = std::variant<step::Start, step::Status, step::Pause, step::Resume, step::Stop,
                                 step::List, step::Get, step::Update, step::Delete, step::Export>;
struct Step {
    StepCommand command;
    QUILLEX_RECORD(Step);
};

namespace color {
// The format travels as its word.
using Pick = cli_ipc::ColorPick;
QUILLEX_EMPTY_RECORD(History);
}  // namespace color

using ColorCommand = std::variant<color::Pick, color::History>;
struct Color {
    ColorCommand command;
    QUILLEX_RECORD(Color);
};

namespace media {
// Sources, outputs and folders as typed; the runner resolves them.
using Clip = cli_ipc::MediaClip;
// The parser fills the request with the source as typed; the runner resolves
// the source, settles the format against the output and asks for the image
// back when there is one.
struct Frame {
    cli_ipc::MediaFrame request;
    std::optional<Path> output;
    QUILLEX_RECORD(Frame);
};
using Gif = cli_ipc::MediaGif;
using Guide = cli_ipc::MediaGuide;
using SharePage = cli_ipc::MediaSharePage;
using Timeline = cli_ipc::MediaTimeline;
}  // namespace media

using MediaCommand = std::variant<media::Clip, media::Frame, media::Gif, media::Guide,
                                  media::SharePage, media::Timeline>;
struct Media {
    MediaCommand command;
    QUILLEX_RECORD(Media);
};

namespace studio {
QUILLEX_EMPTY_RECORD(Capabilities);
using Load = cli_ipc::StudioLoad;
using AutoZoom = cli_ipc::StudioAutoZoom;
// The parser fills the request but for the project, which the runner reads
// from the file (or standard input) named here.
struct Save {
    cli_ipc::StudioSave request;
    Path project;
    QUILLEX_RECORD(Save);
};
// The parser fills the request with the output as typed; the runner reads the
// project file and makes the output absolute.
struct Export {
    cli_ipc::StudioExport request;
    std::optional<Path> project;
    QUILLEX_RECORD(Export);
};
}  // namespace studio

using StudioCommand = std::variant<studio::Capabilities, studio::Load, studio::AutoZoom,
                                   studio::Save, studio::Export>;
struct Studio {
    StudioCommand command;
    QUILLEX_RECORD(Studio);
};

namespace gallery {
// --app inside `gallery list` is the captured application, not the global --app.
using List = cli_ipc::GalleryList;
using Get = cli_ipc::GalleryGet;
using Search = cli_ipc::GallerySearch;
using Tag = cli_ipc::GalleryTag;
using Rename = cli_ipc::GalleryRename;
using Delete = cli_ipc::GalleryDelete;
struct Clear {
    bool confirm = false;
    QUILLEX_RECORD(Clear);
};
// The folder as typed; the runner makes it absolute.
using Export = cli_ipc::GalleryExport;
using Open = cli_ipc::GalleryOpen;
}  // namespace gallery

using GalleryCommand =
    std::variant<gallery::List, gallery::Get, gallery::Search, gallery::Tag, gallery::Rename,
                 gallery::Delete, gallery::Clear, gallery::Export, gallery::Open>;
struct Gallery {
    GalleryCommand command;
    QUILLEX_RECORD(Gallery);
};

namespace upload {
QUILLEX_EMPTY_RECORD(Destinations);
// The format as typed; the runner applies the request's rule that a lone
// quality means JPEG.
struct File {
    cli_ipc::UploadFile request;
    Path input;
    QUILLEX_RECORD(File);
};
using Test = cli_ipc::UploadTest;
// Paths as typed; the runner checks the import and makes the export absolute.
using Import = cli_ipc::UploadImport;
using Export = cli_ipc::UploadExport;
}  // namespace upload

using UploadCommand =
    std::variant<upload::Destinations, upload::File, upload::Test, upload::Import, upload::Export>;
struct Upload {
    UploadCommand command;
    QUILLEX_RECORD(Upload);
};

namespace ai {
QUILLEX_EMPTY_RECORD(Status);
struct Ask {
    Path input;
    // All but the image's type, which the runner reads from the image.
    cli_ipc::AiAsk request;
    QUILLEX_RECORD(Ask);
};
// The parser fills the request but for the key, which the runner reads from
// the file (or standard input) named here; it also asks for the file or
// --clear.
struct SetKey {
    cli_ipc::AiSetKey request;
    std::optional<Path> key_file;
    bool clear = false;
    QUILLEX_RECORD(SetKey);
};
namespace inbox {
QUILLEX_EMPTY_RECORD(List);
// The request as sent; the output is where the runner saves the image.
struct Latest {
    cli_ipc::GetLatestAnnotation request;
    std::optional<Path> output;
    QUILLEX_RECORD(Latest);
};
struct Get {
    cli_ipc::GetAnnotation request;
    std::optional<Path> output;
    QUILLEX_RECORD(Get);
};
QUILLEX_EMPTY_RECORD(Clear);
}  // namespace inbox

using AiInboxCommand = std::variant<inbox::List, inbox::Latest, inbox::Get, inbox::Clear>;
struct AiInbox {
    AiInboxCommand command;
    QUILLEX_RECORD(AiInbox);
};
}  // namespace ai

using AiCommand = std::variant<ai::Status, ai::Ask, ai::SetKey, ai::AiInbox>;
struct Ai {
    AiCommand command;
    QUILLEX_RECORD(Ai);
};

namespace settings {
using Get = cli_ipc::SettingsGet;
// KEY VALUE is read into the request's patch; a patch file (or "-") is named
// here and read by the runner.
struct Set {
    cli_ipc::SettingsSet request;
    std::optional<Path> patch_file;
    QUILLEX_RECORD(Set);
};
using Open = cli_ipc::SettingsOpen;
QUILLEX_EMPTY_RECORD(Presets);
QUILLEX_EMPTY_RECORD(Status);
}  // namespace settings

using SettingsCommand =
    std::variant<settings::Get, settings::Set, settings::Open, settings::Presets, settings::Status>;
struct Settings {
    SettingsCommand command;
    QUILLEX_RECORD(Settings);
};

struct Edit {
    // The redaction options, their own group inside the record.
    struct Options {
        std::optional<RedactMode> redact;
        std::vector<SensitiveCategory> redact_categories;
        QUILLEX_RECORD(Options);
    };

    Path input;
    std::optional<PixelRect> crop;
    std::optional<ResizeSize> resize;
    std::optional<Path> annotations;
    std::vector<TextLabel> text;
    std::optional<Path> font;
    std::optional<Path> output;
    bool clipboard = false;
    std::optional<std::string> background;  // kept unparsed
    std::optional<std::string> bg_preset;
    std::optional<std::uint32_t> bg_padding;
    std::optional<std::uint32_t> bg_radius;
    std::optional<std::uint32_t> bg_shadow;
    std::optional<std::uint32_t> bg_inset;
    std::optional<BackgroundRatio> bg_ratio;
    bool bg_border = false;
    Options options;
    Encoding encoding;
    QUILLEX_RECORD(Edit);
};

namespace shots {
struct Validate {
    Path recipe;
    QUILLEX_RECORD(Validate);
};
struct Run {
    Path recipe;
    std::vector<std::string> only;
    std::vector<std::string> variables;  // NAME=VALUE, unsplit
    std::optional<Path> out;
    bool dry_run = false;
    bool overwrite = false;
    bool fail_fast = false;
    QUILLEX_RECORD(Run);
};
}  // namespace shots

using ShotsCommand = std::variant<shots::Validate, shots::Run>;
struct Shots {
    ShotsCommand command;
    QUILLEX_RECORD(Shots);
};

struct Annotate {
    Path file;
    QUILLEX_RECORD(Annotate);
};

namespace pin {
// The image as typed; the runner checks it and makes it absolute.
using Image = cli_ipc::PinImage;
QUILLEX_EMPTY_RECORD(List);
// One pin by its id, or all of them.
using Close = cli_ipc::PinClose;
QUILLEX_EMPTY_RECORD(Clipboard);
}  // namespace pin

// The tree lets exactly one of the modes through.
using PinMode = std::variant<pin::Image, pin::List, pin::Close, pin::Clipboard>;
struct Pin {
    PinMode mode;
    QUILLEX_RECORD(Pin);
};

struct Ocr {
    Path input;
    QUILLEX_RECORD(Ocr);
};

struct Scan {
    Path input;
    std::vector<SensitiveCategory> categories;
    std::vector<std::string> literals;
    QUILLEX_RECORD(Scan);
};

namespace document {
struct Info {
    Path input;
    QUILLEX_RECORD(Info);
};
struct Render {
    Path input;
    std::optional<std::vector<PageRange>> pages;  // none: every page
    std::uint32_t dpi = 150;
    ImageFormat to = ImageFormat::png;
    std::optional<std::uint8_t> quality;
    Path out = ".";
    std::optional<Path> password_file;
    QUILLEX_RECORD(Render);
};
struct Compose {
    std::vector<Path> inputs;
    Path output;
    PageSize page_size;
    PageOrientation orientation = PageOrientation::Portrait;
    SplitMode split = SplitMode::Smart;
    double margin_mm = 0;
    bool ocr = false;
    std::optional<std::string> header;
    std::optional<std::string> footer;
    std::optional<std::string> title;
    std::optional<std::string> url;
    std::optional<Path> password_file;
    QUILLEX_RECORD(Compose);
};
// The input as typed; the runner checks it and makes it absolute.
using Open = cli_ipc::DocumentOpen;
QUILLEX_EMPTY_RECORD(Capture);
}  // namespace document

using DocumentCommand = std::variant<document::Info, document::Render, document::Compose,
                                     document::Open, document::Capture>;
struct Document {
    DocumentCommand command;
    QUILLEX_RECORD(Document);
};

#undef QUILLEX_EMPTY_RECORD
#undef QUILLEX_RECORD

using Commands = std::variant<Mcp, Screenshot, Windows, Monitors, Select, Record, Scroll, Step,
                              Color, Media, Studio, Gallery, Upload, Ai, Settings, Edit, Shots,
                              Annotate, Pin, Ocr, Scan, Document>;

struct Cli {
    bool json = false;
    std::optional<Path> app;
    std::uint32_t timeout = 30;  // seconds, 1 to 600
    Commands command;
};

// The subcommand path as typed, such as "record start" or "ai inbox get"
// ("color" also for the alias).
std::string command_path(const Commands& command);

}  // namespace quillex::command_tree
