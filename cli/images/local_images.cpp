/*
 * Runs the edit, ocr and scan commands on one image and gives back a JSON result or a CliError.
 * run_local_image_command picks the command, and all three read their input through
 * read_input_image, from a file or standard input. An edit goes through a fixed chain: crop,
 * resize and marks, then redaction, then the background frame, then encoding, then output to a
 * file, standard output or the clipboard. A scan may make several passes over the image and shares
 * one text recognition between them. Each command returns at its first failing step.
 */
#include "cli/images/local_images.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <memory>

#include "cli/front/clipboard.hpp"
#include "cli/front/inputs.hpp"
#include "cli/front/output.hpp"
#include "cli/front/runner_detail.hpp"
#include "quillex/platform/files.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/image/rect.hpp"
#include "shared/image_edit/background.hpp"
#include "shared/image_edit/edit.hpp"
#include "shared/image_edit/image_io.hpp"
#include "shared/image_edit/redaction.hpp"
#include "shared/image_edit/text.hpp"
#include "shared/ocr/barcodes.hpp"
#include "shared/ocr/ocr.hpp"
#include "shared/text_scan/sensitive_layout.hpp"

namespace quillex::cli_front {

namespace {

namespace ct = command_tree;
namespace ie = image_edit;
namespace ts = text_scan;
using detail::invalid;

// In bytes, the limit handed to the reader of the --annotations file.
constexpr std::uint64_t max_annotations_file = 1'000'000;
// Used when no quality was given. It is passed to the general encoder whatever the format is.
constexpr std::uint8_t default_quality = 90;

// Wraps a message with the general failure code, for work that went wrong. Arguments that
// contradict each other or the image go through `invalid` instead, so callers can tell the two
// apart.
std::unexpected<cli_ipc::CliError> failure(std::string message) {
    return std::unexpected(cli_ipc::cli_error(cli_ipc::CliErrorCode::failure, std::move(message)));
}

// These ids go straight to localized_label, so they must stay in step with the label table of
// i18n.
constexpr i18n::TextId no_text_recognized = 45;
constexpr i18n::TextId text_recognition_unavailable = 46;
constexpr i18n::TextId face_detection_unavailable = 47;
constexpr i18n::TextId review_before_sharing = 48;
constexpr i18n::TextId matches_found = 49;

// The parser's categories list the same names in the same code order.
ts::SensitiveCategory to_scan(ct::SensitiveCategory category) {
    // Converts by number and not by name: a category added to or moved in one enum needs the same
    // change in the other, or a scan looks for the wrong kind of data.
    return static_cast<ts::SensitiveCategory>(static_cast<std::uint8_t>(category));
}
std::vector<ts::SensitiveCategory> to_scan(const std::vector<ct::SensitiveCategory>& categories) {
    std::vector<ts::SensitiveCategory> out;
    for (const ct::SensitiveCategory category : categories) out.push_back(to_scan(category));
    return out;
}

// The system's engines, with the text of the image recognised once however
// many passes a command makes over it.
ts::ScanEngines scan_engines() {
    // Only `recognize` is replaced below; the other engines stay as the system gives them.
    ts::ScanEngines engines = ts::system_scan_engines();
    using Lines = std::expected<std::vector<ocr::OcrLine>, std::string>;
    struct Read {
        bool done = false;
        std::vector<ocr::OcrLine> lines;
        std::optional<std::string> error;
    };
    // The parts are kept apart: assigning the engine's result into an
    // optional left it sharing the temporary's error text once freed.
    auto read = std::make_shared<Read>();
    // The state sits behind a shared_ptr so that copies of this callable share one reading. The
    // image is looked at on the first call only, and later calls get the stored answer whatever
    // they pass. One set of engines must therefore serve a single image. A failure is stored too
    // and is not tried again.
    engines.recognize = [read, recognize = engines.recognize](const image::Image& image) -> Lines {
        if (!read->done) {
            Lines result = recognize(image);
            read->done = true;
            if (result)
                read->lines = std::move(*result);
            else
                read->error = result.error();
        }
        if (read->error) return std::unexpected(*read->error);
        return read->lines;
    };
    return engines;
}

// The regions that `--redact` paints: the scan of the edited image.
ie::SensitiveScanner sensitive_scanner() {
    // Takes fresh system engines at each call, without the stored reading of scan_engines, so the
    // text found belongs to the image passed in. No literal is searched for here.
    return [](const image::Image& image, std::span<const ts::SensitiveCategory> categories) {
        return ts::sensitive_scan(image, categories, std::nullopt, ts::system_scan_engines());
    };
}

ie::BackgroundRatio to_image_edit(ct::BackgroundRatio ratio) {
    switch (ratio) {
        case ct::BackgroundRatio::Free:
            return ie::BackgroundRatio::free;
        case ct::BackgroundRatio::Ratio1x1:
            return ie::BackgroundRatio::square;
        case ct::BackgroundRatio::Ratio16x9:
            return ie::BackgroundRatio::wide;
        case ct::BackgroundRatio::Ratio4x5:
            return ie::BackgroundRatio::portrait;
        case ct::BackgroundRatio::Ratio9x16:
            return ie::BackgroundRatio::tall;
        case ct::BackgroundRatio::Og:
            return ie::BackgroundRatio::og;
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new ratio is not handled.
    return ie::BackgroundRatio::free;
}

// Gathers the marks of the annotations file first and then appends one Text mark for each text
// label, in the order given. Without either, the list is empty, which run_edit_command takes as a
// sign that nothing is drawn.
cli_ipc::CliResult<std::vector<ie::Mark>> build_marks(const ct::Edit& c) {
    std::vector<ie::Mark> marks;
    if (c.annotations) {
        auto bytes = cli_ipc::read_mailbox_file(*c.annotations, max_annotations_file);
        if (!bytes) return failure(bytes.error());
        auto parsed = ie::parse_mark_list(*bytes);
        if (!parsed) return failure(fmt::format("{}: {}", *c.annotations, parsed.error()));
        marks = std::move(*parsed);
    }
    for (const ct::TextLabel& label : c.text)
        marks.push_back(
            ie::marks::Text{{label.x, label.y}, label.text, std::nullopt, std::nullopt});
    // Looks at the joined list, so a text or marker from the annotations file justifies --font as
    // well as a label from the command line. It has to come after both sources are read.
    const bool has_text = std::any_of(marks.begin(), marks.end(), [](const ie::Mark& m) {
        return std::holds_alternative<ie::marks::Text>(m) ||
               std::holds_alternative<ie::marks::Marker>(m);
    });
    if (c.font && !has_text) return invalid("--font requires a text or marker annotation.");
    return marks;
}

// The input file or standard input, decoded; with `deep`, a 16-bit PNG keeps
// its 16 bits.
cli_ipc::CliResult<ie::InputImage> read_input_image(const std::string& input,
                                                    const RunContext& context, bool deep) {
    if (!cli_ipc::is_stdin_path(input)) {
        auto decoded = ie::check_input_image_file(input, deep);
        if (!decoded) return failure(decoded.error());
        return std::move(*decoded);
    }
    // Standard input has no path to open, so its bytes are collected in memory up to the size
    // limit and decoded from there.
    auto bytes = read_limited_input(context.streams, input, ie::max_image_input_bytes,
                                    "The image input must be at most 280 MB.",
                                    "Pipe or redirect an image into stdin.");
    if (!bytes) return std::unexpected(bytes.error());
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
    auto decoded = ie::decode_input_image({data, bytes->size()}, deep);
    if (!decoded) return failure(decoded.error());
    return std::move(*decoded);
}

// For commands that only look at the image: `deep` is off, and the layout details that matter for
// writing it back are dropped.
cli_ipc::CliResult<image::Image> read_image_input(const std::string& input,
                                                  const RunContext& context) {
    auto decoded = read_input_image(input, context, false);
    if (!decoded) return std::unexpected(decoded.error());
    return std::move(decoded->image);
}

// True when any background option was given at all, even one that will be refused or that draws
// nothing. background_draws answers the narrower question.
bool wants_background(const ct::Edit& c) {
    return c.background || c.bg_preset || c.bg_padding || c.bg_radius || c.bg_shadow ||
           c.bg_inset || c.bg_ratio || c.bg_border;
}

// Whether the background options frame the image: a preset may, `none`
// without a border does not. A background that does not read frames nothing
// either; it is refused later.
bool background_draws(const ct::Edit& c) {
    if (!wants_background(c)) return false;
    if (c.bg_preset || c.bg_border || !c.background) return true;
    // Parses into a throwaway spec only to learn its kind. With `--background none --bg-padding
    // 10` this gives false, and background_spec later refuses the pair.
    ie::BackgroundSpec spec = ie::default_background_spec();
    return ie::parse_background_spec(*c.background, spec) && spec.kind != ie::BackgroundKind::none;
}

// Builds the spec in layers, the later ones winning: the defaults, the preset, --background, then
// the single options. With a preset whose padding is 40 and --bg-padding 64, the result is 64. The
// data folder is asked for only when a preset has to be loaded from it.
cli_ipc::CliResult<ie::BackgroundSpec> background_spec(const ct::Edit& c,
                                                       const RunContext& context) {
    ie::BackgroundSpec spec = ie::default_background_spec();
    if (c.bg_preset) {
        auto folder = context.data_folder();
        if (!folder) return failure(folder.error());
        auto preset = ie::load_background_preset(*folder, *c.bg_preset);
        if (!preset) return invalid(preset.error());
        spec = std::move(*preset);
    }
    if (c.background) {
        // Parses on top of `spec`, which already holds the defaults or the preset, so this has to
        // follow the preset.
        if (auto parsed = ie::parse_background_spec(*c.background, spec); !parsed)
            return invalid(parsed.error());
    }
    const bool sized = c.bg_padding || c.bg_radius || c.bg_shadow || c.bg_inset || c.bg_ratio;
    // Tested after the preset and --background have both been applied, since either can decide the
    // kind. Sizes without a background would have no effect, so they are refused rather than
    // ignored.
    if (spec.kind == ie::BackgroundKind::none) {
        if (sized)
            return invalid(
                "Use --background or --bg-preset when setting --bg-padding, --bg-radius, "
                "--bg-shadow, --bg-inset, or --bg-ratio.");
    } else {
        if (c.bg_padding) spec.padding = *c.bg_padding;
        if (c.bg_radius) spec.radius = *c.bg_radius;
        if (c.bg_shadow) spec.shadow = *c.bg_shadow;
        if (c.bg_inset) spec.inset = *c.bg_inset;
        if (c.bg_ratio) spec.ratio = to_image_edit(*c.bg_ratio);
    }
    // Outside the branch above on purpose: a border is allowed even when the background kind is
    // none.
    if (c.bg_border) spec.border = true;
    return spec;
}

// Turns the counts into the `redaction` part of the result. `ocr` is null when the counts carry no
// text state. An empty state also differs from `read`, so review_required is true then as well.
json::Value redaction_report(const ie::RedactionCounts& counts) {
    // The categories in the order a reader of the report expects them.
    static constexpr std::array<std::string_view, 8> kCountOrder = {
        "secret", "email", "iban", "ip", "card", "phone", "face", "literal"};
    json::Object found;
    for (const auto& [category, count] : counts.counts)
        found.emplace(std::string(ts::category_name(category)), json::Value(count));
    json::Object report;
    // The names in kCountOrder have to match those of category_name, as they set the order of the
    // keys in `found`.
    report.emplace("counts", json::Value::ordered_object(std::move(found), kCountOrder));
    report.emplace("ocr", counts.ocr ? json::Value(std::string(ts::ocr_state_name(*counts.ocr)))
                                     : json::Value());
    // Without text read, nothing says the image is clean.
    report.emplace("review_required", json::Value(counts.ocr != ts::OcrState::read));
    return json::Value(std::move(report));
}

// The lines on standard error that tell what a redaction found.
std::string scan_summary(const ie::RedactionCounts& counts) {
    // The total runs over all categories: counts of 2 and 1 are told as 3 matches.
    std::uint64_t total = 0;
    for (const auto& entry : counts.counts) total += entry.second;
    std::string text;
    const bool no_text = counts.ocr == ts::OcrState::no_text;
    if (no_text) text += std::string(i18n::localized_label(no_text_recognized)) + "\n";
    // When no text was recognised and nothing was found, a count of zero is left out, as the line
    // before already explains it. Matches found without text are still told. With text read, the
    // count is printed even when it is 0.
    if (!no_text || total > 0) {
        std::string line(i18n::localized_label(matches_found));
        // Seven is the length of the placeholder `{count}`. A label without the placeholder is
        // printed as it is.
        if (const auto at = line.find("{count}"); at != std::string::npos)
            line.replace(at, 7, std::to_string(total));
        text += line + "\n";
    }
    return text + std::string(i18n::localized_label(review_before_sharing)) + "\n";
}

json::Value box_json(double x, double y, double width, double height) {
    // JSON has no way to write NaN or infinity, so such a coordinate becomes null and the rest of
    // the box is kept.
    auto number = [](double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); };
    json::Object box;
    box.emplace("x", number(x));
    box.emplace("y", number(y));
    box.emplace("width", number(width));
    box.emplace("height", number(height));
    return json::Value(std::move(box));
}

// Keeps the order of the proposals and gives each one all its boxes, since one match can cover
// several rectangles.
json::Value scan_proposals_json(const std::vector<ts::SensitiveProposal>& proposals) {
    json::Array out;
    for (const ts::SensitiveProposal& proposal : proposals) {
        json::Array boxes;
        for (const ts::Rect& r : proposal.boxes) {
            json::Object box;
            box.emplace("x", json::Value(r.x));
            box.emplace("y", json::Value(r.y));
            box.emplace("width", json::Value(r.width));
            box.emplace("height", json::Value(r.height));
            boxes.emplace_back(std::move(box));
        }
        json::Object object;
        object.emplace("category", json::Value(std::string(ts::category_name(proposal.category))));
        object.emplace("boxes", json::Value(std::move(boxes)));
        out.emplace_back(std::move(object));
    }
    return json::Value(std::move(out));
}

}  // namespace

// Two callables: one finds the default sans serif font, the other reads a font file up to a limit
// set by the caller. run_edit_command hands them over for 8-bit images only.
ie::FontAccess cli_font_access() {
    return {[] { return ie::default_sans_serif_font(); },
            [](const std::filesystem::path& path, std::uint64_t limit) {
                return cli_ipc::read_mailbox_file(path, limit);
            }};
}

// Checks the options that can be checked without the image first, then decodes, edits, encodes and
// delivers. Within the chain the order matters: redaction scans the image as cropped, resized and
// annotated, and the background is added last, so the scan does not cover the frame. The returned
// JSON tells the path, size, format and whether the clipboard was filled.
cli_ipc::CliResult<json::Value> run_edit_command(const ct::Cli& cli, const ct::Edit& c,
                                                 const RunContext& context) {
    auto marks = build_marks(c);
    if (!marks) return std::unexpected(marks.error());
    const bool stdin_input = cli_ipc::is_stdin_path(c.input);
    const bool stream = c.output && cli_ipc::is_stdin_path(*c.output);
    // Without an output the result is saved beside the input file, and standard input has no such
    // place.
    if (stdin_input && !c.output && !c.clipboard)
        return invalid("Choose --output or --clipboard when reading stdin.");
    // Empty when the output is standard output, so no file extension takes part in choosing the
    // format and no path is checked.
    const std::optional<std::string> file_output = stream ? std::nullopt : c.output;
    auto choice =
        resolve_output_format(c.encoding.quality.has_value(), c.encoding.format, file_output);
    if (!choice) return invalid(choice.error());
    const ImageFormat format = choice->value_or(ImageFormat::png);
    if (file_output) {
        // Checked before the image is read, so that a path that cannot be used fails before the
        // costly work.
        if (auto checked = resolve_new_output_path(*file_output); !checked)
            return std::unexpected(checked.error());
    }
    // An edit that draws nothing writes a PNG in the input's own pixel layout
    // and bit depth; once anything is drawn the image is 8-bit RGBA.
    const bool keeps_layout =
        marks->empty() && !c.options.redact && !background_draws(c) && format == ImageFormat::png;
    auto input = read_input_image(c.input, context, keeps_layout);
    if (!input) return std::unexpected(input.error());
    std::optional<ie::Rect> crop;
    if (c.crop) {
        crop = ie::Rect{c.crop->x, c.crop->y, c.crop->width, c.crop->height};
        // Can only be checked now, as the size of the image is not known before it is decoded.
        if (!image::fits_image({crop->x, crop->y, crop->width, crop->height}, input->width(),
                               input->height()))
            return invalid(image::does_not_fit_message(input->width(), input->height()));
    }
    ie::EditRequest request;
    request.crop = crop;
    if (c.resize) request.resize = ie::ResizeRequest{c.resize->width, c.resize->height};
    request.marks = *marks;
    if (c.font) request.font = std::filesystem::path(*c.font);
    image::Image result;
    std::optional<image::DeepImage> deep;
    // From here on either `deep` or `result` holds the image, and `deep` tells which one. The
    // 16-bit path is asked for only when there are no marks, so it takes no font access.
    if (input->deep) {
        auto edited = ie::run_edit(std::move(*input->deep), request);
        if (!edited) return failure(edited.error());
        deep = std::move(*edited);
    } else {
        auto edited = ie::run_edit(std::move(input->image), request, cli_font_access());
        if (!edited) return failure(edited.error());
        result = std::move(*edited);
    }

    std::optional<ie::RedactionCounts> redaction;
    if (c.options.redact) {
        // Works on `result`, the 8-bit image. Redacting turns keeps_layout off, so 16 bits were
        // not asked for when the input was decoded.
        auto counts = ie::redact_sensitive_data(true, to_scan(c.options.redact_categories), result,
                                                sensitive_scanner());
        if (!counts) return failure(counts.error());
        redaction = std::move(*counts);
    }

    if (wants_background(c)) {
        // The spec is built for a 16-bit image too, so that contradicting options are still
        // refused although no frame is rendered.
        auto spec = background_spec(c, context);
        if (!spec) return std::unexpected(spec.error());
        // A 16-bit image has only a background that leaves it as it is.
        if (!deep) {
            auto framed = ie::render_background_frame(std::move(result), *spec);
            if (!framed) return failure(framed.error());
            result = std::move(*framed);
        }
    }

    // The first two encoders write PNG only, which fits because keeps_layout requires that format.
    // The quality reaches only the third.
    auto bytes = deep           ? ie::cli_encode_png_deep(*deep)
                 : keeps_layout ? ie::cli_encode_png_in_layout(result, input->layout)
                                : ie::cli_encode_image_bytes(
                                      result, format, c.encoding.quality.value_or(default_quality));
    if (!bytes) return failure(bytes.error());
    const std::uint32_t result_width = deep ? deep->width : result.width;
    const std::uint32_t result_height = deep ? deep->height : result.height;
    // A view into `bytes`, which has to stay alive and unchanged until the output is written.
    const std::string_view encoded(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    json::Value path;
    bool copied = false;
    // Does nothing and succeeds when the clipboard was not asked for, so the branches below can
    // call it freely. `saved` is the path of a file already written, or empty, and goes into the
    // clipboard error.
    auto copy =
        [&](const std::optional<std::string>& saved) -> std::expected<void, cli_ipc::CliError> {
        if (!c.clipboard) return {};
        // The clipboard holds PNG whatever the output's format; a 16-bit
        // result is the PNG just made.
        auto png = deep ? image::Result<std::vector<std::uint8_t>>(*bytes)
                        : image::encode_png(image::view_of(result));
        if (!png)
            return std::unexpected(
                cli_ipc::cli_error(cli_ipc::CliErrorCode::failure, png.error().message));
        auto placed = copy_png_to_clipboard(
            std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
        if (!placed) return std::unexpected(clipboard_failure_error(saved, placed.error()));
        copied = true;
        return {};
    };
    if (file_output) {
        auto folder = context.data_folder();
        if (!folder) return failure(folder.error());
        // The file is written before the clipboard is filled, so a clipboard failure still leaves
        // the saved file, and its path goes into the error.
        auto written = write_output_file(*folder, *file_output, encoded);
        if (!written) return failure(written.error());
        path = *written;
        if (auto placed = copy(*written); !placed) return std::unexpected(placed.error());
    } else if (stream || c.clipboard) {
        // The clipboard comes before standard output here: if it fails, no image bytes have been
        // sent. With the clipboard alone nothing is written and `path` stays null.
        if (auto placed = copy(std::nullopt); !placed) return std::unexpected(placed.error());
        if (stream) {
            if (auto written = platform::write_all(context.stdout_fd, encoded); !written)
                return failure(written.error().text());
        }
    } else {
        // Reached only for an input file with neither output nor clipboard, since standard input
        // was refused above in that case.
        auto folder = context.data_folder();
        if (!folder) return failure(folder.error());
        auto saved = save_beside_input(*folder, std::filesystem::path(c.input), format,
                                       result_width, result_height, encoded);
        if (!saved) return failure(saved.error());
        path = *saved;
    }

    json::Object object;
    object.emplace("path", std::move(path));
    object.emplace("width", json::Value(result_width));
    object.emplace("height", json::Value(result_height));
    object.emplace("format", json::Value(std::string(image_format_value(format))));
    object.emplace("clipboard", json::Value(copied));
    if (redaction) object.emplace("redaction", redaction_report(*redaction));
    json::Value data(std::move(object));
    // Standard output holds only the image bytes; a redaction's result goes
    // beside it, as the one line a caller reads to know what was covered.
    if (redaction && stream && cli.json)
        (void)platform::write_all(2, json::write_compact(data) + "\n");
    // Goes to standard error, apart from the command's result. A failed write is ignored, as the
    // image has already been delivered.
    if (redaction && !cli.json) (void)platform::write_all(2, scan_summary(*redaction));
    return data;
}

// Reads text lines and barcodes from the same decoded image. Finding none of either is not an
// error and gives empty lists, but if one of the two readers fails, the whole command fails.
cli_ipc::CliResult<json::Value> run_ocr_command(const ct::Ocr& c, const RunContext& context) {
    auto input = read_image_input(c.input, context);
    if (!input) return std::unexpected(input.error());
    auto lines = ocr::ocr_recognize(*input);
    if (!lines) return failure(lines.error());
    auto barcodes = ocr::read_barcodes(*input);
    if (!barcodes) return failure(barcodes.error());
    json::Array listed;
    for (const ocr::OcrLine& line : *lines) {
        json::Object object;
        object.emplace("text", json::Value(line.text));
        object.emplace("box", box_json(line.x, line.y, line.width, line.height));
        listed.emplace_back(std::move(object));
    }
    json::Array codes;
    std::string text = ocr::ocr_result_to_text(*lines, false);
    for (const ocr::Barcode& code : *barcodes) {
        json::Object object;
        object.emplace("text", json::Value(code.text));
        object.emplace("box", box_json(code.x, code.y, code.width, code.height));
        codes.emplace_back(std::move(object));
        // Barcode texts follow the recognised lines, each on a line of its own. Text `A` and a
        // code `B` give `A`, a line break and `B`; without recognised text the result is just `B`,
        // with no empty line in front.
        if (!text.empty()) text += '\n';
        text += code.text;
    }
    json::Object object;
    object.emplace("text", json::Value(std::move(text)));
    object.emplace("lines", json::Value(std::move(listed)));
    object.emplace("barcodes", json::Value(std::move(codes)));
    return json::Value(std::move(object));
}

cli_ipc::CliResult<json::Value> run_scan_command(const ct::Scan& c, const RunContext& context) {
    auto input = read_image_input(c.input, context);
    if (!input) return std::unexpected(input.error());
    // Used only when neither categories nor literals were given. Faces are not among them and have
    // to be asked for.
    static constexpr ts::SensitiveCategory default_categories[] = {
        ts::SensitiveCategory::email, ts::SensitiveCategory::phone, ts::SensitiveCategory::card,
        ts::SensitiveCategory::ip,    ts::SensitiveCategory::iban,  ts::SensitiveCategory::secret};
    const std::vector<ts::SensitiveCategory> categories = to_scan(c.categories);
    const ts::ScanEngines engines = scan_engines();

    // One pass for the categories, then one for each literal. With one category and two literals
    // that makes three passes; literals alone bring in no default categories. The shared `engines`
    // keep this to a single text recognition.
    std::vector<ts::SensitiveScanResult> passes;
    if (c.literals.empty())
        passes.push_back(ts::sensitive_scan(
            *input,
            categories.empty() ? std::span<const ts::SensitiveCategory>(default_categories)
                               : std::span<const ts::SensitiveCategory>(categories),
            std::nullopt, engines));
    else {
        if (!categories.empty())
            passes.push_back(ts::sensitive_scan(*input, categories, std::nullopt, engines));
        for (const std::string& literal : c.literals)
            passes.push_back(ts::sensitive_scan(*input, {}, literal, engines));
    }

    std::vector<ts::SensitiveProposal> proposals;
    std::optional<ts::OcrState> state;
    std::optional<bool> faces;
    // The first state reported is the one kept, but a pass whose text recognition is unavailable
    // fails the command at once, so a partial result is not passed off as a full one. Proposals
    // are joined in pass order, and a place found by two passes is listed twice.
    for (ts::SensitiveScanResult& pass : passes) {
        if (!state) state = pass.ocr;
        if (!faces) faces = pass.faces_available;
        if (pass.ocr == ts::OcrState::unavailable)
            return failure(std::string(i18n::localized_label(text_recognition_unavailable)));
        std::move(pass.proposals.begin(), pass.proposals.end(), std::back_inserter(proposals));
    }
    // An empty value is not equal to false, so this fails only when a pass reported that faces
    // cannot be detected.
    if (faces == false)
        return failure(std::string(i18n::localized_label(face_detection_unavailable)));

    json::Object object;
    object.emplace("proposals", scan_proposals_json(proposals));
    object.emplace("ocr",
                   state ? json::Value(std::string(ts::ocr_state_name(*state))) : json::Value());
    // A false value has already returned above, so this is true or, when no pass reported on
    // faces, null.
    object.emplace("facesAvailable", faces ? json::Value(true) : json::Value());
    return json::Value(std::move(object));
}

// Picks by the type held in `cli.command`. Any other command gets the `unsupported` code with its
// own name in the message, so a command added to the tree needs a branch here to run.
cli_ipc::CliResult<json::Value> run_local_image_command(const ct::Cli& cli,
                                                        const RunContext& context) {
    if (const auto* edit = std::get_if<ct::Edit>(&cli.command))
        return run_edit_command(cli, *edit, context);
    if (const auto* ocr = std::get_if<ct::Ocr>(&cli.command)) return run_ocr_command(*ocr, context);
    if (const auto* scan = std::get_if<ct::Scan>(&cli.command))
        return run_scan_command(*scan, context);
    return std::unexpected(cli_ipc::cli_error(
        cli_ipc::CliErrorCode::unsupported,
        fmt::format("{} is not available in this build", ct::command_path(cli.command))));
}

}  // namespace quillex::cli_front
