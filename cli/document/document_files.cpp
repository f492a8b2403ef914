/*
 * Turns the document command's raw arguments and inputs into checked values, and PDF facts and
 * failures into output. Fallible steps return std::expected, so a bad page list, an unreadable
 * input or an oversized file comes back as an error value for the caller to report. Both file
 * readers go through one bounded read that treats "-" as standard input; the password reader then
 * hands its bytes to a separate parser. No state is kept between calls, so the rule that standard
 * input has a single user needs its own check before anything is read. Facts must be settled by
 * info_facts before they are formatted, because the formatters print them as given.
 */
#include "cli/document/document_files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "quillex/platform/files.hpp"
#include "shared/file_names/name_template.hpp"
#include "shared/text/text.hpp"

namespace quillex::cli_document {

namespace ct = command_tree;

namespace {

CliError error(CliErrorCode code, std::string message) { return {std::move(message), code}; }

// Compares whole paths, so "./-" does not match and still names a real file called "-".
bool is_stdin_path(const std::string& path) { return fs::path(path) == fs::path("-"); }

}  // namespace

// A range without an end runs to the last page. An empty list of ranges gives an empty result, not
// all pages, and so does a range whose first page lies after its last while both are within the
// document.
std::expected<std::vector<std::uint32_t>, std::string> resolve_page_selection(
    const std::vector<ct::PageRange>& ranges, std::uint32_t page_count) {
    std::vector<std::uint32_t> pages;
    for (const ct::PageRange& range : ranges) {
        const std::uint32_t last = range.last.value_or(page_count);
        // Taking the larger end also catches an open range that starts too late: with 5 pages, a
        // range from 9 has last = 5, yet furthest = 9 and it is refused.
        const std::uint32_t furthest = std::max(range.first, last);
        if (furthest > page_count)
            return std::unexpected(
                fmt::format("Page {} is past the last page ({}).", furthest, page_count));
        // The counter is 64 bits wide because a 32-bit one would wrap to 0 after the largest page
        // number and the loop would never end.
        for (std::uint64_t page = range.first; page <= last; ++page)
            pages.push_back(static_cast<std::uint32_t>(page));
    }
    // std::unique drops only neighbouring repeats, so the sort has to come first. Ranges 3-5, 1
    // and 4 collect 3,4,5,1,4 and end as 1,3,4,5.
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    return pages;
}

std::string page_file_stem(const fs::path& input) {
    if (input == fs::path("-")) return "page";
    const std::string name = input.filename().string();
    std::string stem = name;
    // Only the last extension goes, so "archive.tar.gz" gives "archive.tar". A dot in first place
    // is part of the name, which keeps ".env" whole, and ".." is exempt because cutting at its
    // second dot would leave ".".
    if (name != "..") {
        const auto dot = name.rfind('.');
        if (dot != std::string::npos && dot != 0) stem = name.substr(0, dot);
    }
    stem = text::to_valid_utf8(stem);
    return stem.empty() ? "page" : stem;
}

// The result runs parallel to `pages`, one path for each entry in the same order.
std::vector<fs::path> page_output_paths(const fs::path& folder, std::string_view stem,
                                        const std::vector<std::uint32_t>& pages,
                                        std::uint32_t page_count, ct::ImageFormat format) {
    // The width follows the document's page count, not the selection, so a page gets the same name
    // whichever others are chosen. With 1200 pages, page 7 becomes "0007"; with 20 it is "007".
    const std::size_t width = std::max<std::size_t>(3, std::to_string(page_count).size());
    const char* extension = format == ct::ImageFormat::jpeg   ? "jpg"
                            : format == ct::ImageFormat::webp ? "webp"
                                                              : "png";
    // A long input name is cut between characters so that "-001.png"
    // still fits the system's 255-byte name limit.
    const std::size_t around = 1 + width + 1 + std::string_view(extension).size();
    // `around` counts the dash, the digits, the dot and the extension: 1 + 3 + 1 + 3 = 8 bytes for
    // "-001.png", which leaves 247 of 255 for the stem. std::min keeps the unsigned subtraction
    // from wrapping below zero.
    std::string_view kept = file_names::cut_file_stem(
        stem, file_names::max_file_name_bytes - std::min(around, file_names::max_file_name_bytes));
    if (kept.empty()) kept = "page";
    std::vector<fs::path> out;
    out.reserve(pages.size());
    for (std::uint32_t page : pages)
        out.push_back(folder / fmt::format("{}-{:0{}}.{}", kept, page, width, extension));
    return out;
}

std::expected<std::optional<std::string>, CliError> password_from_file_bytes(
    std::string_view bytes) {
    // The whole content is checked, so invalid bytes after the first line also refuse the file.
    if (!text::is_valid_utf8(bytes))
        return std::unexpected(
            error(CliErrorCode::invalid_arguments, "The password file must be UTF-8 text."));
    // Without a newline, find returns npos and substr takes everything. "secret\r\nnote" yields
    // "secret"; spaces are kept as part of the password.
    std::string_view line = bytes.substr(0, bytes.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) return std::nullopt;
    return std::string(line);
}

// Standard input can be consumed only once, so a second reader would find it already at its end.
// Repeating "-" among the inputs counts as two uses.
std::expected<void, CliError> check_single_stdin(const std::vector<std::string>& inputs,
                                                 const std::optional<std::string>& password_file) {
    std::size_t count = std::count_if(inputs.begin(), inputs.end(), is_stdin_path);
    if (password_file && is_stdin_path(*password_file)) ++count;
    if (count >= 2)
        return std::unexpected(
            error(CliErrorCode::invalid_arguments,
                  "Only one input or the password file can be read from stdin."));
    return {};
}

// Kinds with a fixed text ignore failure.message; `unsupported` and `failed` pass it on to the
// user. `failed` leaves the switch for the general failure at the end.
CliError pdf_failure_error(const pdf::PdfFailure& failure) {
    using Kind = pdf::PdfFailure::Kind;
    switch (failure.kind) {
        case Kind::needsPassword:
            return error(
                CliErrorCode::password_required,
                "This PDF needs a password. Put it in a file and pass --password-file FILE.");
        case Kind::wrongPassword:
            return error(CliErrorCode::wrong_password,
                         "The password from --password-file does not open this PDF.");
        case Kind::restricted:
            return error(
                CliErrorCode::restricted,
                "This PDF's permissions forbid printing, so quillex does not render its pages.");
        case Kind::corrupt:
            return error(CliErrorCode::failure, "This file is not a readable PDF.");
        case Kind::tooLarge:
            return error(CliErrorCode::too_large, "This PDF is too large.");
        case Kind::unsupported:
            return error(CliErrorCode::unsupported, failure.message);
        case Kind::failed:
            break;
    }
    return error(CliErrorCode::failure, failure.message);
}

InfoFacts info_facts(pdf::PdfInfo info) {
    // An unknown `encrypted` does not equal false, so nothing is filled in for it. Answers that
    // are already known are never overwritten. This must precede the policy choice below, which
    // reads the settled values.
    if (info.encrypted == false) {
        if (!info.needs_password) info.needs_password = false;
        if (!info.can_copy) info.can_copy = true;
        if (!info.can_print) info.can_print = true;
    }
    InfoFacts facts;
    facts.info = info;
    // Printing is tested first, so a PDF that forbids both printing and copying gets visibleOnly,
    // not noText. `full` needs two known yes answers: with can_print unknown and can_copy true no
    // branch matches and the default visibleOnly stays.
    if (info.can_print == false)
        facts.policy = pdf::TextPolicy::visibleOnly;
    else if (info.can_copy == false)
        facts.policy = pdf::TextPolicy::noText;
    else if (info.can_print == true && info.can_copy == true)
        facts.policy = pdf::TextPolicy::full;
    return facts;
}

std::string_view text_policy_name(pdf::TextPolicy policy) {
    switch (policy) {
        case pdf::TextPolicy::full:
            return "full";
        case pdf::TextPolicy::noText:
            return "noText";
        case pdf::TextPolicy::visibleOnly:
            break;
    }
    // Reached by visibleOnly and by any value outside the enum, so an unexpected policy is
    // reported under the same name as the default.
    return "visibleOnly";
}

// An unknown value is written as null and the key stays present, which lets a reader tell
// "unknown" from false.
void serialize_optional_bool_field(json::Object& object, std::string_view name,
                                   std::optional<bool> value) {
    object.insert_or_assign(std::string(name), value ? json::Value(*value) : json::Value());
}

json::Value info_json(const InfoFacts& facts) {
    const pdf::PdfInfo& info = facts.info;
    json::Object out;
    out.emplace("pageCount", info.page_count ? json::Value(*info.page_count) : json::Value());
    serialize_optional_bool_field(out, "encrypted", info.encrypted);
    serialize_optional_bool_field(out, "needsPassword", info.needs_password);
    serialize_optional_bool_field(out, "canPrint", info.can_print);
    serialize_optional_bool_field(out, "canCopy", info.can_copy);
    out.emplace("title", info.title ? json::Value(*info.title) : json::Value());
    out.emplace("policy", json::Value(text_policy_name(facts.policy)));
    return out;
}

// Unlike the JSON form, a missing title leaves out its line altogether, and the policy is not
// printed.
std::vector<std::string> info_lines(const InfoFacts& facts) {
    const pdf::PdfInfo& info = facts.info;
    auto answer = [](std::optional<bool> v) -> std::string_view {
        return v ? (*v ? "yes" : "no") : "unknown";
    };
    std::vector<std::string> lines{
        fmt::format("pages: {}", info.page_count ? std::to_string(*info.page_count) : "unknown"),
        fmt::format("encrypted: {}", answer(info.encrypted)),
        fmt::format("needs password: {}", answer(info.needs_password)),
        fmt::format("can print: {}", answer(info.can_print)),
        fmt::format("can copy: {}", answer(info.can_copy)),
    };
    if (info.title) lines.push_back(fmt::format("title: {}", *info.title));
    return lines;
}

}  // namespace quillex::cli_document

namespace quillex::cli_document {

std::expected<std::string, CliError> read_input_bytes(const std::string& path, std::uint64_t limit,
                                                      const cli_front::InputStreams& streams) {
    const std::string too_large = fmt::format("The input must be at most {} MiB.", limit / 1048576);
    int fd = streams.stdin_fd;
    // Owns only a descriptor opened here and closes it on every return. The one for standard input
    // is borrowed from `streams` and stays open.
    platform::UniqueFd own;
    if (is_stdin_path(path)) {
        // A check supplied in `streams` takes the place of isatty. Refusing a terminal keeps the
        // command from sitting there waiting for typed input.
        const bool terminal = streams.is_terminal ? streams.is_terminal(fd) : ::isatty(fd) == 1;
        if (terminal)
            return std::unexpected(
                error(CliErrorCode::invalid_arguments, "Pipe or redirect the input into stdin."));
    } else {
        // Opened without waiting, so a FIFO or a device is refused at once
        // instead of holding the command.
        auto file = platform::open_regular_file(path);
        if (!file) {
            // Code 0 is no errno value, so there is no system error to show; it shares the plain
            // message with a directory.
            if (file.error().code == 0 || file.error().code == EISDIR)
                return std::unexpected(
                    error(CliErrorCode::invalid_arguments, fmt::format("{} is not a file.", path)));
            return std::unexpected(
                error(CliErrorCode::failure, fmt::format("{}: {}", path, file.error().text())));
        }
        // lstat looks at the last path component itself without following it, so a symbolic link
        // is refused even when it points to a regular file.
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return std::unexpected(
                error(CliErrorCode::invalid_arguments, fmt::format("{} is not a file.", path)));
        // A file already known to be too big is refused before any of it is read. The limit is
        // passed to read_all as well, since standard input has no size checked beforehand and a
        // file can grow after this point.
        if (file->size > limit) return std::unexpected(error(CliErrorCode::too_large, too_large));
        own = std::move(file->fd);
        fd = own.get();
    }
    auto bytes = platform::read_all(fd, limit);
    if (!bytes) {
        if (bytes.error().code == EFBIG)
            return std::unexpected(error(CliErrorCode::too_large, too_large));
        return std::unexpected(error(CliErrorCode::failure, bytes.error().text()));
    }
    return std::move(*bytes);
}

// The bytes are moved into one immutable shared buffer, so holders of the pointer share a large
// PDF without copying it. The size message is fixed text and has to change together with
// pdf::kMaxPdfBytes.
std::expected<std::shared_ptr<const std::string>, CliError> read_pdf_input(
    const std::string& path, const cli_front::InputStreams& streams) {
    auto bytes = read_input_bytes(path, pdf::kMaxPdfBytes, streams);
    if (!bytes) {
        if (bytes.error().code == CliErrorCode::too_large)
            return std::unexpected(
                error(CliErrorCode::too_large, "A PDF must be at most 256 MiB."));
        return std::unexpected(bytes.error());
    }
    return std::make_shared<const std::string>(std::move(*bytes));
}

std::expected<std::optional<std::string>, CliError> read_password_file(
    const std::optional<std::string>& path, const cli_front::InputStreams& streams) {
    // No option and an empty first line both give nullopt, so the caller cannot tell them apart.
    if (!path) return std::nullopt;
    auto bytes = read_input_bytes(*path, 4096, streams);
    if (!bytes) {
        // The general message counts whole MiB, and 4096 / 1048576 is 0, so it is replaced with
        // one in KiB. The code also becomes invalid_arguments, because the fault lies in an option
        // and not in the document.
        if (bytes.error().code == CliErrorCode::too_large)
            return std::unexpected(
                error(CliErrorCode::invalid_arguments, "The password file must be at most 4 KiB."));
        return std::unexpected(bytes.error());
    }
    return password_from_file_bytes(*bytes);
}

}  // namespace quillex::cli_document
