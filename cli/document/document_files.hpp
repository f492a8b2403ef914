// The pieces of the document command that decide before anything is
// rendered or written: page lists and page file names, the password file,
// the one use of standard input, the facts `info` reports and the errors a
// PDF failure becomes.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_tree/commands.hpp"
#include "cli/front/inputs.hpp"
#include "cli/front/output.hpp"
#include "shared/cli_ipc/transport.hpp"
#include "shared/json/json.hpp"
#include "shared/pdf/pdf_worker_protocol.hpp"

namespace quillex::cli_document {

namespace fs = std::filesystem;
using cli_ipc::CliError;
using cli_ipc::CliErrorCode;

// Ascending page numbers without repeats; a range past the last page fails
// with "Page {} is past the last page ({}).".
std::expected<std::vector<std::uint32_t>, std::string> resolve_page_selection(
    const std::vector<command_tree::PageRange>& ranges, std::uint32_t page_count);

// "report" for report.pdf, "page" for "-" or an empty name.
std::string page_file_stem(const fs::path& input);
// folder/<stem>-<page padded to max(3, digits of the count)>.<png|jpg|webp>
std::vector<fs::path> page_output_paths(const fs::path& folder, std::string_view stem,
                                        const std::vector<std::uint32_t>& pages,
                                        std::uint32_t page_count, command_tree::ImageFormat format);

// The first line of a password file's bytes, less one carriage return; an
// empty line is no password.
std::expected<std::optional<std::string>, CliError> password_from_file_bytes(
    std::string_view bytes);

// At most one of the inputs and the password file may be "-".
std::expected<void, CliError> check_single_stdin(const std::vector<std::string>& inputs,
                                                 const std::optional<std::string>& password_file);

CliError pdf_failure_error(const pdf::PdfFailure& failure);

// The facts `info` reports: unknown answers of an unencrypted PDF settled,
// and the text policy they give.
struct InfoFacts {
    pdf::PdfInfo info;
    pdf::TextPolicy policy = pdf::TextPolicy::visibleOnly;
};
InfoFacts info_facts(pdf::PdfInfo info);
json::Value info_json(const InfoFacts& facts);
std::vector<std::string> info_lines(const InfoFacts& facts);

// The tool's one check of a path a result names.
using cli_front::json_string_from_bytes;

std::string_view text_policy_name(pdf::TextPolicy policy);
void serialize_optional_bool_field(json::Object& object, std::string_view name,
                                   std::optional<bool> value);

}  // namespace quillex::cli_document

namespace quillex::cli_document {

// A whole input: a file, or standard input for "-" (which must not be a
// terminal), of at most `limit` bytes ("The input must be at most {} MiB.").
std::expected<std::string, CliError> read_input_bytes(const std::string& path, std::uint64_t limit,
                                                      const cli_front::InputStreams& streams);
// read_input_bytes of a PDF: at most 256 MiB, shared with the worker.
std::expected<std::shared_ptr<const std::string>, CliError> read_pdf_input(
    const std::string& path, const cli_front::InputStreams& streams);
// The password of --password-file: none without the option.
std::expected<std::optional<std::string>, CliError> read_password_file(
    const std::optional<std::string>& path, const cli_front::InputStreams& streams);

}  // namespace quillex::cli_document
