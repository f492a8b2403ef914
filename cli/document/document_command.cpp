/*
 * Each document subcommand is a function that returns lines for people and a JSON value, or an
 * error; run_document_command picks the function, then prints one of the two forms or reports the
 * error. Arguments, output targets and path names are checked as early as their data allows, so
 * that a refusal comes before anything is written. Existing files are not replaced: render writes
 * each page as a new file, and compose builds the PDF in an unnamed temporary file that gets its
 * name when complete. When the result itself goes to standard output, no lines or JSON are printed
 * after it.
 */
#include "cli/document/document_command.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <span>

#include "cli/document/compose.hpp"
#include "cli/document/document_files.hpp"
#include "cli/front/entry.hpp"
#include "cli/front/output.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/unnamed_files.hpp"
#include "shared/file_names/output_file.hpp"
#include "shared/image/band_threads.hpp"
#include "shared/image_edit/image_io.hpp"
#include "shared/ocr/pdf_recognizer.hpp"

namespace quillex::cli_document {

namespace {

namespace ct = command_tree;
namespace doc = command_tree::document;

// What a subcommand leaves for printing.
struct CommandOutput {
    std::vector<std::string> lines;
    json::Value json;
    // Set when standard output already carries the image or PDF bytes; run_document_command then
    // prints nothing, since any text would end up inside that data.
    bool streamed = false;
};
using Outcome = std::expected<CommandOutput, CliError>;

std::unexpected<CliError> fail(CliErrorCode code, std::string message) {
    return std::unexpected(CliError{std::move(message), code});
}
std::unexpected<CliError> invalid(std::string message) {
    return fail(CliErrorCode::invalid_arguments, std::move(message));
}

// A check supplied in the context takes precedence over isatty, so a caller whose descriptors are
// not its own terminal can answer for them.
bool is_terminal(const cli_front::RunContext& context, int fd) {
    return context.streams.is_terminal ? context.streams.is_terminal(fd) : ::isatty(fd) == 1;
}

// lstat looks at the link itself, so a dangling link counts as existing and its name is not used
// for output.
bool exists_no_follow(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The result names every written file, so a path that no result can hold
// is refused before anything is written.
std::expected<std::vector<json::Value>, CliError> paths_json(std::span<const fs::path> paths) {
    std::vector<json::Value> out;
    for (const fs::path& path : paths) {
        auto value = json_string_from_bytes(cli_front::display_path(path));
        if (!value) return std::unexpected(value.error());
        out.push_back(std::move(*value));
    }
    return out;
}

// `path` made absolute against the current folder without resolving links;
// "." components are dropped, ".." kept (it may cross a link).
std::expected<fs::path, CliError> absolute_folder(const fs::path& path) {
    std::error_code ec;
    // An empty path stands for the current folder, which is what parent_path gives for a bare
    // "out.pdf". From /home/u, "./a/../b" becomes /home/u/a/../b: the dot goes and the dot-dot
    // stays.
    const fs::path absolute = fs::absolute(path.empty() ? fs::path(".") : path, ec);
    if (ec) return std::unexpected(CliError{ec.message(), CliErrorCode::failure});
    fs::path out;
    for (const fs::path& part : absolute)
        if (part != ".") out /= part;
    return out;
}

// Writes a new file through a temporary file beside it; an existing target is
// never touched.
std::expected<void, CliError> write_new_file(const fs::path& target, std::string_view bytes) {
    platform::AtomicWrite how;
    how.temp_prefix = ".quillex-";
    how.replace = false;
    how.user_file = true;
    const std::string_view parts[] = {bytes};
    auto written = platform::write_file_atomic(target, parts, how);
    if (written) return {};
    // With replace off, a target that exists shows up as EEXIST. That counts as a wrong argument,
    // while other errors keep the general failure code and the system's reason.
    if (written.error().error.code == EEXIST)
        return invalid(file_names::output_exists_text(cli_front::display_path(target)));
    return fail(CliErrorCode::failure, fmt::format("{}: {}", cli_front::display_path(target),
                                                   written.error().error.text()));
}

Outcome run_info(const doc::Info& c, const cli_front::RunContext& context) {
    auto bytes = read_pdf_input(c.input, context.streams);
    if (!bytes) return std::unexpected(bytes.error());
    auto info = pdf::pdf_worker_inspect(std::move(*bytes));
    if (!info) return std::unexpected(pdf_failure_error(info.error()));
    // Both output forms are made from the same facts, so the lines and the JSON cannot disagree.
    const InfoFacts facts = info_facts(*info);
    return CommandOutput{info_lines(facts), info_json(facts), false};
}

image_edit::ImageFormatChoice format_choice(ct::ImageFormat format) {
    switch (format) {
        case ct::ImageFormat::jpeg:
            return image_edit::ImageFormatChoice::jpeg;
        case ct::ImageFormat::webp:
            return image_edit::ImageFormatChoice::webp;
        case ct::ImageFormat::png:
            break;
    }
    return image_edit::ImageFormatChoice::png;
}

std::string_view format_name(ct::ImageFormat format) {
    switch (format) {
        case ct::ImageFormat::jpeg:
            return "jpeg";
        case ct::ImageFormat::webp:
            return "webp";
        case ct::ImageFormat::png:
            break;
    }
    return "png";
}

Outcome run_render(const doc::Render& c, const cli_front::RunContext& context) {
    // The check asks whether the option was given, not what it holds, so even --quality 90 is
    // refused for PNG and WebP.
    if (c.quality && c.to != ct::ImageFormat::jpeg)
        return invalid("--quality applies to JPEG. Use --to jpeg.");
    // Standard input can feed just one reader, so the PDF and the password file may not both be
    // "-". This has to come before either is read.
    if (auto single = check_single_stdin({c.input}, c.password_file); !single)
        return std::unexpected(single.error());
    const bool to_stdout = fs::path(c.out) == fs::path("-");
    fs::path folder;
    if (to_stdout) {
        if (is_terminal(context, context.stdout_fd))
            return invalid("Redirect or pipe stdout to receive image bytes.");
    } else {
        std::error_code ec;
        // The folder must exist already; it is not created. Checking it here spares the user the
        // rendering when it is missing.
        if (!fs::is_directory(c.out, ec))
            return invalid(fmt::format("Output folder {} does not exist.", c.out));
        auto absolute = absolute_folder(c.out);
        if (!absolute) return std::unexpected(absolute.error());
        folder = std::move(*absolute);
    }
    auto password = read_password_file(c.password_file, context.streams);
    if (!password) return std::unexpected(password.error());
    auto bytes = read_pdf_input(c.input, context.streams);
    if (!bytes) return std::unexpected(bytes.error());
    auto opened = pdf::pdf_worker_open(std::move(*bytes), std::move(*password));
    if (!opened) return std::unexpected(pdf_failure_error(opened.error()));
    const auto page_count = static_cast<std::uint32_t>(opened->pages.size());
    std::vector<std::uint32_t> pages;
    if (c.pages) {
        // A selection can be resolved only against the real page count, so it waits until the
        // document is open. The list holds page numbers from 1, as the user writes them.
        auto selected = resolve_page_selection(*c.pages, page_count);
        if (!selected) return invalid(selected.error());
        pages = std::move(*selected);
    } else {
        for (std::uint32_t page = 1; page <= page_count; ++page) pages.push_back(page);
    }
    // The resolved list is counted, not the option: a one-page PDF passes without --pages.
    if (to_stdout && pages.size() != 1)
        return invalid("--out - writes one image. Choose one page with --pages N.");
    std::vector<fs::path> targets;
    std::vector<json::Value> target_json;
    if (!to_stdout) {
        targets = page_output_paths(folder, page_file_stem(c.input), pages, page_count, c.to);
        // The targets are checked together before the first page is rendered, so a clash on page 5
        // does not leave pages 1 to 4 behind. A file that appears after this check is still not
        // overwritten, because write_new_file refuses it.
        for (const fs::path& target : targets)
            if (exists_no_follow(target))
                return invalid(fmt::format("{} already exists. Choose another folder.",
                                           cli_front::display_path(target)));
        auto named = paths_json(targets);
        if (!named) return std::unexpected(named.error());
        target_json = std::move(*named);
    }
    const std::uint8_t quality = c.quality.value_or(90);
    CommandOutput output;
    json::Array items;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // The worker counts pages from 0, so page 1 of the selection is index 0.
        auto page = pdf::pdf_worker_render_page(*opened, pages[i] - 1, c.dpi, false);
        if (!page) return std::unexpected(pdf_failure_error(page.error()));
        // The worker ends while the last page is encoded.
        if (i + 1 == pages.size()) pdf::let_pdf_worker_go(*opened->worker);
        // The pixels are moved out to avoid a copy. Width, height and dpi remain in `page` and are
        // read again for the JSON below.
        image::Image pixels{page->width, page->height, std::size_t(page->width) * 4,
                            std::move(page->pixels)};
        // A page is an RGB picture on opaque paper.
        auto encoded =
            image_edit::cli_encode_image_bytes(pixels, format_choice(c.to), quality, true);
        if (!encoded) return fail(CliErrorCode::failure, encoded.error());
        const std::string_view data(reinterpret_cast<const char*>(encoded->data()),
                                    encoded->size());
        json::Object item;
        item.emplace("page", json::Value(pages[i]));
        item.emplace("width", json::Value(page->width));
        item.emplace("height", json::Value(page->height));
        // JSON has no way to write infinity or NaN, so such a resolution becomes null.
        item.emplace("dpi", std::isfinite(page->dpi) ? json::Value(page->dpi) : json::Value());
        if (to_stdout) {
            if (auto written = platform::write_all(context.stdout_fd, data); !written)
                return fail(CliErrorCode::failure, written.error().text());
            output.streamed = true;
            item.emplace("path", json::Value());
        } else {
            if (auto written = write_new_file(targets[i], data); !written)
                return std::unexpected(written.error());
            output.lines.push_back(cli_front::display_path(targets[i]));
            // targets and target_json run parallel to pages, one entry each in the same order.
            // Each JSON path is used once and can be moved.
            item.emplace("path", std::move(target_json[i]));
        }
        items.emplace_back(std::move(item));
    }
    json::Object result;
    result.emplace("pages", std::move(items));
    result.emplace("pageCount", json::Value(page_count));
    result.emplace("format", json::Value(format_name(c.to)));
    result.emplace("policy", json::Value(text_policy_name(opened->policy)));
    output.json = std::move(result);
    return output;
}

// Counts code points in UTF-8 by skipping continuation bytes, which have the form 10xxxxxx. "é" is
// the bytes C3 A9: C3 is counted, A9 & C0 gives 80 and is skipped, so the result is 1.
std::size_t scalar_count(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char ch : text)
        if ((ch & 0xC0) != 0x80) ++n;
    return n;
}

// Turns the parsed command line into writer options without judging them; run_compose passes the
// result to check_pdf_options. Background, links and the look of the stamps are fixed here, as the
// command offers no choice for them.
pdf::PdfOptions compose_options(const doc::Compose& c) {
    pdf::PdfOptions o;
    using K = pdf::PdfPageSizeKind;
    switch (c.page_size.kind) {
        case ct::PageSizeKind::Auto:
            o.page_size.kind = K::auto_size;
            break;
        case ct::PageSizeKind::FitWidth:
            o.page_size.kind = K::fit_width;
            break;
        case ct::PageSizeKind::A3:
            o.page_size.kind = K::a3;
            break;
        case ct::PageSizeKind::A4:
            o.page_size.kind = K::a4;
            break;
        case ct::PageSizeKind::A5:
            o.page_size.kind = K::a5;
            break;
        case ct::PageSizeKind::Letter:
            o.page_size.kind = K::letter;
            break;
        case ct::PageSizeKind::Legal:
            o.page_size.kind = K::legal;
            break;
        case ct::PageSizeKind::Custom:
            o.page_size = {K::custom, c.page_size.width_mm, c.page_size.height_mm};
            break;
    }
    o.orientation = c.orientation == ct::PageOrientation::Landscape ? pdf::PdfOrientation::landscape
                                                                    : pdf::PdfOrientation::portrait;
    o.margin_mm = c.margin_mm;
    o.background = "#ffffff";
    // Anything other than pages or single, including the case where no mode was chosen, ends up as
    // smart.
    o.split = c.split == ct::SplitMode::Pages    ? pdf::PdfSplit::pages
              : c.split == ct::SplitMode::Single ? pdf::PdfSplit::single
                                                 : pdf::PdfSplit::smart;
    // OCR replaces the automatic layer choice and does not add to it. Composer::run reads this
    // same field to decide whether the recognizer reaches the writer.
    o.text_layer = c.ocr ? pdf::PdfTextLayer::ocr : pdf::PdfTextLayer::auto_layer;
    o.links = true;
    if (c.header) o.header = pdf::PdfStamp{*c.header, pdf::StampAlign::center, 9, "#555555"};
    if (c.footer) o.footer = pdf::PdfStamp{*c.footer, pdf::StampAlign::center, 9, "#555555"};
    return o;
}

pdf::PdfDateTime local_now() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    pdf::PdfDateTime out;
    out.unix_seconds = seconds;
    // tm_gmtoff is the number of seconds east of UTC with summer time included, so a clock two
    // hours ahead gives 7200.
    out.offset_seconds = static_cast<std::int32_t>(local.tm_gmtoff);
    return out;
}

// Removes a temporary file unless it was moved into place.
struct TempGuard {
    // The guard owns the descriptor and closes it whether or not the file is kept. It must not be
    // copied, as each copy would close the same descriptor. An empty path means the file has no
    // name, so there is nothing to remove.
    platform::TempFile file;
    bool keep = false;
    ~TempGuard() {
        if (file.fd >= 0) ::close(file.fd);
        if (!keep && !file.path.empty()) ::unlink(file.path.c_str());
    }
};

fs::path system_temp_folder() {
    std::error_code ec;
    fs::path folder = fs::temp_directory_path(ec);
    // /tmp serves when the system names no usable temporary folder.
    return ec ? fs::path("/tmp") : folder;
}

Outcome run_compose(const doc::Compose& c, const cli_front::RunContext& context) {
    // The rule covers all inputs and the password file together: at most one of them may be "-".
    if (auto single = check_single_stdin(c.inputs, c.password_file); !single)
        return std::unexpected(single.error());
    const bool to_stdout = fs::path(c.output) == fs::path("-");
    if (to_stdout) {
        if (is_terminal(context, context.stdout_fd))
            return invalid("Redirect or pipe stdout to receive the PDF.");
    } else if (auto checked = cli_front::check_output_folder(c.output); !checked) {
        return invalid(checked.error());
    }
    ComposeRequest request;
    request.options = compose_options(c);
    // Composer::run makes the same check later, but here the text of the options is at hand, so an
    // overlong header or footer can be named by its option. The limit counts characters and not
    // bytes. Any other cause gets the general sentence.
    if (auto ok = pdf::check_pdf_options(request.options); !ok) {
        if (c.header && scalar_count(*c.header) > 512)
            return invalid("--header takes at most 512 characters.");
        if (c.footer && scalar_count(*c.footer) > 512)
            return invalid("--footer takes at most 512 characters.");
        return invalid("The PDF options are out of range.");
    }
    for (const std::string& input : c.inputs) {
        if (fs::path(input) == fs::path("-")) continue;
        struct stat st {};
        struct stat link {};
        // stat follows links, so a missing file or a dangling link fails here with the system's
        // reason. The lstat further down then refuses a link even if it leads to a regular file.
        // All inputs are looked at before the first is read.
        if (::stat(input.c_str(), &st) != 0)
            return fail(CliErrorCode::failure,
                        fmt::format("{}: {}", input, platform::IoError::from_errno(errno).text()));
        // A FIFO or a device would hold the command on its first read.
        if (!S_ISREG(st.st_mode) || (::lstat(input.c_str(), &link) == 0 && S_ISLNK(link.st_mode)))
            return invalid(fmt::format("{} is not a file.", input));
    }
    auto password = read_password_file(c.password_file, context.streams);
    if (!password) return std::unexpected(password.error());
    request.inputs = c.inputs;
    request.password = std::move(*password);
    request.info.title = c.title;
    request.info.url = c.url;
    request.info.created = local_now();
    if (c.ocr) request.recognizer = ocr::pdf_text_recognizer();
    // Each recognition opens an engine of its own (some 50 MB), so pages can
    // be read at once: a few, to keep the engines' memory within bounds.
    request.read_ahead_threads = std::min(8u, image::detail::band_thread_limit());
    request.streams = context.streams;

    fs::path final_path;
    json::Value final_json;
    fs::path temp_folder;
    if (to_stdout) {
        temp_folder = system_temp_folder();
    } else {
        const fs::path typed(c.output);
        // A path that ends in a slash has no file name: "out/" names a folder and is refused.
        if (typed.filename().empty())
            return fail(CliErrorCode::failure, "Choose an output file name.");
        auto absolute = absolute_folder(typed.parent_path());
        if (!absolute) return std::unexpected(absolute.error());
        // The temporary file is created in the target's own folder because a hard link cannot
        // cross file systems. For standard output no name is needed later, so the system's
        // temporary folder will do.
        temp_folder = std::move(*absolute);
        final_path = temp_folder / typed.filename();
        // The path is turned into JSON before composing, so a name that JSON cannot hold is
        // refused before the long work and not after it.
        auto named = paths_json({&final_path, 1});
        if (!named) return std::unexpected(named.error());
        final_json = std::move(named->front());
    }
    // Unnamed until it is whole: a compose that is killed leaves no file.
    auto temp = platform::create_unnamed_file(temp_folder, ".quillex-");
    if (!temp)
        return fail(CliErrorCode::failure,
                    fmt::format("Could not create a temporary file: {}", temp.error().text()));
    // From here on each return closes the descriptor and clears away the file unless `keep` was
    // set.
    TempGuard guard{*temp};
    // The temporary file is private; the finished PDF gets the mode of a new
    // file in a user folder.
    if (!to_stdout) ::fchmod(guard.file.fd, platform::user_file_mode());
    ComposeState state;
    auto composed = compose_document_pdf(request, guard.file.fd, state);
    if (!composed) {
        // last_error comes first because it carries the input's name and its exact code; the
        // composed error serves for the writer's own failures.
        if (state.last_error) return std::unexpected(*state.last_error);
        return std::unexpected(compose_error_to_cli_error(composed.error()));
    }
    // The data is forced to disk before the file gets its name, so a crash soon after cannot leave
    // that name on an incomplete PDF. A failure here ends the command with nothing in place.
    if (::fsync(guard.file.fd) != 0)
        return fail(CliErrorCode::failure, platform::IoError::from_errno(errno).text());
    CommandOutput output;
    json::Object result;
    if (to_stdout) {
        // The descriptor stands where writing ended, so it is rewound before reading back.
        // Standard output receives its first byte after the PDF is complete, and a failed compose
        // sends it nothing.
        if (::lseek(guard.file.fd, 0, SEEK_SET) != 0)
            return fail(CliErrorCode::failure, platform::IoError::from_errno(errno).text());
        // The cap is 2 to the power of 40 bytes, or 1 TiB, and the whole PDF is held in memory
        // before it is written.
        auto bytes = platform::read_all(guard.file.fd, std::uint64_t(1) << 40);
        if (!bytes) return fail(CliErrorCode::failure, bytes.error().text());
        if (auto written = platform::write_all(context.stdout_fd, *bytes); !written)
            return fail(CliErrorCode::failure, written.error().text());
        output.streamed = true;
        result.emplace("path", json::Value());
    } else {
        auto moved = platform::link_unnamed_file(guard.file, final_path);
        if (!moved) {
            // The target may have appeared while the PDF was being made. It is left as it is, and
            // the answer is the same invalid-argument message as in write_new_file.
            if (moved.error().code == EEXIST)
                return invalid(file_names::output_exists_text(cli_front::display_path(final_path)));
            return fail(
                CliErrorCode::failure,
                fmt::format("{}: {}", cli_front::display_path(final_path), moved.error().text()));
        }
        // Set after the link succeeded and not earlier; otherwise the guard could leave a file
        // behind on the error returns above.
        guard.keep = true;
        output.lines.push_back(cli_front::display_path(final_path));
        result.emplace("path", std::move(final_json));
    }
    // The two counts differ when the writer cuts a strip: one tall image is a single input page
    // but several pages of the PDF.
    result.emplace("pages", json::Value(composed->page_count));
    result.emplace("inputPages", json::Value(composed->input_page_count));
    result.emplace("bytes", json::Value(composed->byte_count));
    result.emplace("warnings", serialize_compose_warnings(composed->warnings));
    result.emplace("textWithheldPages", json::Value(state.text_withheld_pages));
    output.json = std::move(result);
    return output;
}

}  // namespace

int run_document_command(const ct::Cli& cli, const cli_front::RunContext& context) {
    const auto& document = std::get<ct::Document>(cli.command);
    // The visitor picks the function at compile time by the exact type of the subcommand. One
    // without a branch here is still compiled and answers with the unsupported code.
    Outcome outcome = std::visit(
        [&](const auto& c) -> Outcome {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, doc::Info>)
                return run_info(c, context);
            else if constexpr (std::is_same_v<T, doc::Render>)
                return run_render(c, context);
            else if constexpr (std::is_same_v<T, doc::Compose>)
                return run_compose(c, context);
            else
                return fail(CliErrorCode::unsupported,
                            ct::command_path(cli.command) + " is not available in this build");
        },
        document.command);
    if (!outcome) return cli_front::report_command_error(cli.json, outcome.error());
    // This comes before the --json test, so even with --json no result is printed once the bytes
    // went to standard output.
    if (outcome->streamed) return 0;
    std::string text;
    if (cli.json) {
        text = json::write_compact(outcome->json) + "\n";
    } else {
        for (const std::string& line : outcome->lines) text += line + "\n";
    }
    // The text is built first and written in one call. If that fails, the command reports failure
    // although its files may already be in place.
    if (auto written = platform::write_all(context.stdout_fd, text); !written)
        return cli_front::report_command_error(
            cli.json, CliError{written.error().text(), CliErrorCode::failure});
    return 0;
}

}  // namespace quillex::cli_document
