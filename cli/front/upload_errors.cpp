/*
 * Turns an error text of the form "uploader:<code>" or "uploader:<code>:<detail>" into an English
 * sentence. The text is cut into a code and a value, the code is looked up in a constant table,
 * and the value fills the placeholder of the sentence found there. A text without the prefix, with
 * a malformed code or with an unknown one comes back as it was, so a caller can pass error texts
 * through without sorting them first.
 */
#include "cli/front/upload_errors.hpp"

#include <array>
#include <utility>

#include "shared/i18n/i18n.hpp"

namespace quillex::cli_front {
namespace {

// The settings window's English texts of the 30 codes, word for word.
constexpr std::array<std::pair<std::string_view, std::string_view>, 30> kSentences{{
    {"invalidDestination", "This upload destination is not valid: {value}"},
    {"destinationMissing", "Configure an upload destination in Settings → Upload first."},
    {"destinationChanged", "The upload destination changed. Confirm the upload again."},
    {"invalidEndpoint", "Check this field: HTTPS endpoint."},
    {"invalidProxy", "Check this field: proxy address."},
    {"invalidForm", "Check the form fields of this destination: {value}"},
    {"invalidHeader", "Check this request header: {value}"},
    {"invalidSecret", "Check this secret: {value}"},
    {"missingSecret", "A secret of this destination is missing: {value}"},
    {"credentialStore", "Could not use the credential store: {value}"},
    {"invalidJsonPath", "Check the JSON path of the link: {value}"},
    {"invalidRegex", "Check the regular expression of the link: {value}"},
    {"responseJson", "The upload server did not answer with valid JSON."},
    {"responseLink", "The upload server response held no link."},
    {"invalidLink", "The upload server returned an invalid link: {value}"},
    {"responseTooLarge", "The server response exceeds 64 KiB."},
    {"invalidBucket", "Check this field: bucket."},
    {"invalidKeyTemplate", "Check this field: object key template."},
    {"invalidPublicTemplate", "Check this field: public link template."},
    {"invalidAccessKey", "Check this field: access key."},
    {"request", "The upload request failed: {value}"},
    {"timeout", "The upload timed out."},
    {"connection", "Could not connect to the upload server: {value}"},
    {"httpStatus", "The upload server returned HTTP {value}."},
    {"fileRead", "Could not read the file: {value}"},
    {"fileWrite", "Could not write the file: {value}"},
    {"invalidFile", "Choose a valid Quillex JSON or ShareX SXCU file."},
    {"fileVersion", "This profile file comes from a newer version of Quillex."},
    {"fileTooLarge", "The profile file exceeds 256 KiB."},
    {"sharexUnsupported", "Unsupported ShareX setting: {value}."},
}};

// Compares ASCII ranges directly, so the result does not depend on the locale, and bytes of 0x80
// and above end a code instead of joining it.
bool is_word_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::string uploader_error_sentence(std::string_view message) {
    constexpr std::string_view prefix = "uploader:";
    if (!message.starts_with(prefix)) return std::string(message);
    const std::string_view rest = message.substr(prefix.size());
    std::size_t end = 0;
    while (end < rest.size() && is_word_character(rest[end])) ++end;
    // A code must be non-empty and run up to a colon or the end of the text. "uploader:" fails the
    // first test; "uploader:connection-x" stops at the hyphen and fails the second.
    if (end == 0 || (end < rest.size() && rest[end] != ':')) return std::string(message);
    const std::string_view code = rest.substr(0, end);
    // The first colon after the code separates it from the value, and later ones belong to the
    // value: "request:a:b" gives "request" and "a:b". Without a colon, end + 1 would lie past the
    // end of rest and substr would throw, hence the check.
    const std::string_view value = end < rest.size() ? rest.substr(end + 1) : std::string_view();
    // A named destination that is not among the saved ones.
    if (code == "destinationMissing" && !value.empty())
        return "Unknown upload destination \"" + std::string(value) +
               "\". `quillex-cli upload destinations` lists the saved ones.";
    for (const auto& [known, sentence] : kSentences) {
        if (known != code) continue;
        constexpr std::string_view tail = ": {value}";
        // With no value, "Could not connect to the upload server: {value}" loses its tail and gets
        // a full stop. "HTTP {value}." does not end in the tail, so it goes on to the replacement
        // even with an empty value.
        if (value.empty() && sentence.ends_with(tail))
            return std::string(sentence.substr(0, sentence.size() - tail.size())) + ".";
        return i18n::replace_placeholder(sentence, "{value}", value);
    }
    return std::string(message);
}

}  // namespace quillex::cli_front
