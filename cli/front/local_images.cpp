/*
 * Carries out the edit command inside the tool, from option checks to the written image.
 * run_edit_command settles marks, output and format first, then decodes the input, applies crop,
 * resize and marks in one run_edit call, adds the background, encodes, and writes to a file or
 * standard output. Each stage takes over the image the previous one produced, so their order
 * decides what the picture looks like. The helpers above it translate command options into
 * image_edit types and turn that library's error texts into CliErrors with a fitting code.
 */
#include "cli/front/local_images.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "cli/front/inputs.hpp"
#include "cli/front/output.hpp"
#include "cli/front/runner_detail.hpp"
#include "quillex/platform/files.hpp"
#include "shared/image_edit/background.hpp"
#include "shared/image_edit/edit.hpp"
#include "shared/image_edit/image_io.hpp"
#include "shared/image_edit/redaction.hpp"
#include "shared/image_edit/text.hpp"

namespace quillex::cli_front {

namespace {

namespace ct = command_tree;
namespace ie = image_edit;
using detail::invalid;

constexpr std::uint64_t max_annotations_file = 1'000'000;
// Used when --quality is absent.
constexpr std::uint8_t default_quality = 90;

// For work that went wrong while running; `invalid` is used for options the user has to change,
// and the two differ in the error code and so in the exit status.
std::unexpected<CliError> failure(std::string message) {
    return std::unexpected(cli_error(CliErrorCode::failure, std::move(message)));
}
std::unexpected<CliError> not_available(std::string_view what) {
    return std::unexpected(cli_error(CliErrorCode::unsupported,
                                     fmt::format("{} is not available in this build", what)));
}

// Text recognition finds the regions that `--redact` paints. It is not part
// of this build: when shared/ocr and shared/text_scan land, their scan of an
// RGBA image for a list of categories is returned from here.
std::optional<ie::SensitiveScanner> sensitive_scanner() { return std::nullopt; }

// Converts by number, not by name, so both enums must list the same categories with the same
// values. A category added or moved in one has to be changed in the other as well.
ie::SensitiveCategory to_image_edit(ct::SensitiveCategory category) {
    return static_cast<ie::SensitiveCategory>(static_cast<std::uint8_t>(category));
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
    // Reached only by a value outside the enumerators above. Without a default label, a compiler
    // can warn when a new ratio has no case.
    return ie::BackgroundRatio::free;
}

ie::ImageFormatChoice to_image_edit(ImageFormat format) {
    switch (format) {
        case ImageFormat::png:
            return ie::ImageFormatChoice::png;
        case ImageFormat::jpeg:
            return ie::ImageFormatChoice::jpeg;
        case ImageFormat::webp:
            return ie::ImageFormatChoice::webp;
    }
    return ie::ImageFormatChoice::png;
}

// Collects the marks to draw: those from the annotations file first, then one per text label, in
// the order given. Neither source is required, and an empty list is a valid result.
CliResult<std::vector<ie::Mark>> build_marks(const ct::Edit& c) {
    std::vector<ie::Mark> marks;
    if (c.annotations) {
        auto bytes = read_mailbox_file(*c.annotations, max_annotations_file);
        if (!bytes) return failure(bytes.error());
        auto parsed = ie::parse_mark_list(*bytes);
        if (!parsed) return failure(fmt::format("{}: {}", *c.annotations, parsed.error()));
        marks = std::move(*parsed);
    }
    for (const ct::TextLabel& label : c.text)
        marks.push_back(
            ie::marks::Text{{label.x, label.y}, label.text, std::nullopt, std::nullopt});
    // Checked on the merged list, so a font is accepted whether the text came from the file or
    // from a label. A file with neither text nor marker is refused together with --font, but
    // passes once a text label is added.
    const bool has_text = std::any_of(marks.begin(), marks.end(), [](const ie::Mark& m) {
        return std::holds_alternative<ie::marks::Text>(m) ||
               std::holds_alternative<ie::marks::Marker>(m);
    });
    if (c.font && !has_text) return invalid("--font requires a text or marker annotation.");
    return marks;
}

CliResult<image::Image> read_image_input(const std::string& input, const RunContext& context) {
    // A named file is checked and decoded by the library in one step. Standard input has no size
    // to ask for beforehand, so it is read under a cap and then decoded from memory.
    if (!is_stdin_path(input)) {
        auto decoded = ie::check_image_input_file(input);
        if (!decoded) return failure(decoded.error());
        return std::move(*decoded);
    }
    auto bytes = read_limited_input(context.streams, input, ie::max_image_input_bytes,
                                    "The image input must be at most 280 MB.",
                                    "Pipe or redirect an image into stdin.");
    // Passed on unchanged to keep its code, such as too_large or invalid_arguments; wrapping it in
    // failure() would lose that.
    if (!bytes) return std::unexpected(bytes.error());
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
    auto decoded = ie::decode_image_limited({data, bytes->size()});
    if (!decoded) return failure(decoded.error());
    return std::move(*decoded);
}

// The sized options are optionals, so giving one counts even when its value is zero: a padding of
// 0 still asks for a background.
bool wants_background(const ct::Edit& c) {
    return c.background || c.bg_preset || c.bg_padding || c.bg_radius || c.bg_shadow ||
           c.bg_inset || c.bg_ratio || c.bg_border;
}

CliResult<ie::BackgroundSpec> background_spec(const ct::Edit& c, const RunContext& context) {
    // Later steps override earlier ones: defaults, then the whole preset, then --background, then
    // the single options. A preset with padding 40 and --bg-padding 64 ends up with 64.
    ie::BackgroundSpec spec = ie::default_background_spec();
    if (c.bg_preset) {
        // The data folder is needed only to look up a preset, so a run without one cannot fail
        // here for lack of it.
        auto folder = context.data_folder();
        if (!folder) return failure(folder.error());
        auto preset = ie::load_background_preset(*folder, *c.bg_preset);
        if (!preset) return invalid(preset.error());
        spec = std::move(*preset);
    }
    if (c.background) {
        if (auto parsed = ie::parse_background_spec(*c.background, spec); !parsed)
            return invalid(parsed.error());
    }
    // The border is left out on purpose of this test: it is set below for every kind, so
    // --bg-border alone is accepted with kind none.
    const bool sized = c.bg_padding || c.bg_radius || c.bg_shadow || c.bg_inset || c.bg_ratio;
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
    if (c.bg_border) spec.border = true;
    return spec;
}

json::Value redaction_report(const ie::RedactionCounts& counts) {
    json::Object found;
    for (const auto& [category, count] : counts.counts)
        found.emplace(std::string(ie::sensitive_category_name(category)), json::Value(count));
    json::Object report;
    report.emplace("counts", json::Value(std::move(found)));
    report.emplace("ocr", counts.ocr ? json::Value(std::string(ie::ocr_state_name(*counts.ocr)))
                                     : json::Value());
    // True unless text recognition reports `read`; an absent state counts as not read.
    report.emplace("review_required", json::Value(counts.ocr != ie::OcrState::read));
    return json::Value(std::move(report));
}

// Gives run_edit its two ways to a font: the default sans-serif one, and a reader for a font file
// that passes on the size limit run_edit chooses.
ie::FontAccess font_access() {
    return {[] { return ie::default_sans_serif_font(); },
            [](const std::filesystem::path& path, std::uint64_t limit) {
                return read_mailbox_file(path, limit);
            }};
}

}  // namespace

CliResult<json::Value> run_edit_command(const ct::Cli& cli, const ct::Edit& c,
                                        const RunContext& context) {
    // Reads the annotations file, if there is one, so errors in it or in the use of --font come
    // before those about the output.
    auto marks = build_marks(c);
    if (!marks) return std::unexpected(marks.error());
    const bool stdin_input = is_stdin_path(c.input);
    const bool stream = c.output && is_stdin_path(*c.output);
    if (stdin_input && !c.output && !c.clipboard)
        return invalid("Choose --output or --clipboard when reading stdin.");
    // Empty both for standard output and for no output at all; `stream` tells the two apart.
    const std::optional<std::string> file_output = stream ? std::nullopt : c.output;
    auto choice = resolve_output_format(c.encoding.quality.has_value(),
                                        detail::to_wire(c.encoding.format), file_output);
    if (!choice) return invalid(choice.error());
    // PNG applies when neither the options nor the output name settled a format.
    const ImageFormat format = choice->value_or(ImageFormat::png);
    // Done before decoding, so an unusable folder is reported without the work of the edit.
    if (file_output) {
        if (auto checked = check_output_folder(*file_output); !checked)
            return invalid(checked.error());
    }
    // Parts of the command whose subsystems this build lacks are refused
    // before anything is read.
    if (c.clipboard) return not_available("edit --clipboard");
    // From here on c.output is set, so whenever `stream` is false `file_output` holds a path. The
    // write at the end relies on that.
    if (!c.output) return not_available("edit without --output (saving beside the input)");
    const std::optional<ie::SensitiveScanner> scanner = sensitive_scanner();
    if (c.options.redact && !scanner) return not_available("edit --redact");

    auto input = read_image_input(c.input, context);
    if (!input) return std::unexpected(input.error());
    std::optional<ie::Rect> crop;
    if (c.crop) {
        crop = ie::Rect{c.crop->x, c.crop->y, c.crop->width, c.crop->height};
        // Compares with the room left beside the corner instead of adding x and width, a sum that
        // could wrap. In an image 800 wide, x 700 leaves 100: width 100 passes and 101 is refused.
        // A corner at or past the edge leaves 0, which no width fits.
        const std::uint32_t room_x = crop->x < input->width ? input->width - crop->x : 0;
        const std::uint32_t room_y = crop->y < input->height ? input->height - crop->y : 0;
        if (crop->width == 0 || crop->height == 0 || crop->width > room_x || crop->height > room_y)
            return invalid(fmt::format("Region must fit within the {} \u00D7 {} image.",
                                       input->width, input->height));
    }
    ie::EditRequest request;
    request.crop = crop;
    if (c.resize) request.resize = ie::ResizeRequest{c.resize->width, c.resize->height};
    request.marks = *marks;
    if (c.font) request.font = std::filesystem::path(*c.font);
    // The decoded image is moved away here; its size must not be read from `input` after this
    // line.
    auto edited = ie::run_edit(std::move(*input), request, font_access());
    if (!edited) return failure(edited.error());
    image::Image result = std::move(*edited);

    std::optional<ie::RedactionCounts> redaction;
    if (c.options.redact) {
        std::vector<ie::SensitiveCategory> categories;
        for (const ct::SensitiveCategory category : c.options.redact_categories)
            categories.push_back(to_image_edit(category));
        auto counts = ie::redact_sensitive_data(true, categories, result, *scanner);
        if (!counts) return failure(counts.error());
        redaction = std::move(*counts);
    }

    // Comes after the edit, so crop, resize and mark positions refer to the picture itself and not
    // to the frame around it.
    if (wants_background(c)) {
        auto spec = background_spec(c, context);
        if (!spec) return std::unexpected(spec.error());
        auto framed = ie::render_background_frame(std::move(result), *spec);
        if (!framed) return failure(framed.error());
        result = std::move(*framed);
    }

    auto bytes = ie::cli_encode_image_bytes(result, to_image_edit(format),
                                            c.encoding.quality.value_or(default_quality));
    if (!bytes) return failure(bytes.error());
    // Only a view: `bytes` owns the encoded image and must live until it is written.
    const std::string_view encoded(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    json::Value path;
    if (stream) {
        if (auto written = platform::write_all(context.stdout_fd, encoded); !written)
            return failure(written.error().text());
    } else {
        auto folder = context.data_folder();
        if (!folder) return failure(folder.error());
        auto written = write_output_file(*folder, *file_output, encoded);
        if (!written) return failure(written.error());
        // The result carries the path that write_output_file returned, not the argument as typed.
        // When streaming, `path` keeps its default value.
        path = *written;
    }

    json::Object object;
    object.emplace("path", std::move(path));
    // Taken from the final image, so resizing and the background frame are included in the size.
    object.emplace("width", json::Value(result.width));
    object.emplace("height", json::Value(result.height));
    object.emplace("format", json::Value(std::string(image_format_value(format))));
    // Constant, because a run that asked for the clipboard has already returned.
    object.emplace("clipboard", json::Value(false));
    if (redaction) object.emplace("redaction", redaction_report(*redaction));
    json::Value data(std::move(object));
    // Standard output holds only the image bytes; the result goes beside it.
    if (stream && cli.json) (void)platform::write_all(2, json::write_compact(data) + "\n");
    // Returned when streaming as well; it is then up to cli_main, through writes_to_stdout, not to
    // print it after the image bytes.
    return data;
}

}  // namespace quillex::cli_front
