/*
 * Applies the field rules of a job folder's manifest and ties the spellings of its value sets to
 * their enumerators. The checks depend on nothing but their arguments: some return a
 * ContractResult whose message says what was wrong, the others a plain bool. Small character tests
 * and a UTF-8 reader at the top serve the checks below them. The json_enum overloads each build a
 * table on the first call and hand out a reference to it.
 */
#include "shared/document_contract/document_contract.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>

namespace quillex::document_contract {
namespace {

// Wraps the message so that a check can return it directly as its ContractResult. The kind is
// fixed to invalid; no check here reports too_large.
std::unexpected<ContractError> invalid(std::string message) {
    return std::unexpected(ContractError{ContractError::Kind::invalid, std::move(message)});
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Tells whether a name without its extension is one that Windows keeps for devices. com1 to com9
// and lpt1 to lpt9 count, com0 and com10 do not. Text is compared as it stands, which is enough
// because check_file_reference has refused uppercase letters by then.
bool reserved_stem(std::string_view stem) {
    static constexpr std::array<std::string_view, 4> plain = {"con", "prn", "aux", "nul"};
    for (auto name : plain)
        if (stem == name) return true;
    if (stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")))
        return stem[3] >= '1' && stem[3] <= '9';
    return false;
}

// Decodes one UTF-8 scalar at `i`; an invalid sequence reads as U+FFFD.
char32_t next_scalar(std::string_view s, std::size_t& i) {
    // `i` must be below s.size() on entry. Each path moves it forward by at least one byte, so a
    // loop over the text ends.
    const auto b = static_cast<unsigned char>(s[i]);
    // The top bits of the lead byte give the number of bytes that follow; -1 marks a byte that
    // cannot lead, such as a continuation byte.
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    // i + extra is the index of the sequence's last byte. If that lies past the end, just the lead
    // byte is consumed and the bytes after it are read on their own.
    if (extra < 0 || i + extra >= s.size() + (extra == 0 ? 1 : 0)) {
        ++i;
        return 0xFFFD;
    }
    // The mask keeps the lead byte's payload: 5, 4 or 3 bits for one, two or three following
    // bytes. For E3 80 80 it keeps 3, and shifting in 6 bits twice gives 0xC0 and then 0x3000, the
    // ideographic space.
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += extra + 1;
    return c;
}

bool is_white_or_control(char32_t c) {
    // Below 32 are the C0 controls; 127 to 159 are DEL and the C1 controls, among them the
    // next-line character U+0085.
    if (c < 32 || (c >= 127 && c <= 159)) return true;
    switch (c) {
        case 0x20:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

}  // namespace

bool is_job_id(std::string_view id) {
    if (id.size() != 36) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        // The dashes leave groups of 8, 4, 4, 4 and 12 digits. A dash in any other place fails as
        // not being a hex digit.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? id[i] != '-' : !is_lower_hex(id[i])) return false;
    }
    return true;
}

ContractResult check_rfc3339(std::string_view text) {
    // A cursor shared by both lambdas, which move it past what they accept. The && chains stop at
    // the first part that does not match.
    std::size_t i = 0;
    auto digits = [&](std::size_t n) {
        for (std::size_t k = 0; k < n; ++k, ++i)
            if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
        return true;
    };
    auto one_of = [&](std::string_view set) {
        if (i >= text.size() || set.find(text[i]) == std::string_view::npos) return false;
        ++i;
        return true;
    };
    bool ok = digits(4) && one_of("-") && digits(2) && one_of("-") && digits(2) && one_of("Tt") &&
              digits(2) && one_of(":") && digits(2) && one_of(":") && digits(2);
    // The fraction may be left out, but a dot needs at least one digit after it: "10:20:30.5Z" has
    // a valid ending and "10:20:30.Z" does not.
    if (ok && i < text.size() && text[i] == '.') {
        ++i;
        ok = digits(1);
        while (ok && i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    }
    // A one_of that fails leaves the cursor in place, so the sign is looked for at the same
    // character as the Z.
    if (ok) ok = one_of("Zz") || (one_of("+-") && digits(2) && one_of(":") && digits(2));
    if (!ok || i != text.size())
        return invalid(fmt::format("'{}' is not an RFC 3339 date-time.", text));
    return {};
}

ContractResult check_sha256_hex(std::string_view text) {
    bool ok = text.size() == 64;
    for (char c : text) ok = ok && is_lower_hex(c);
    if (!ok) return invalid("sha256 must be 64 lowercase hex characters.");
    return {};
}

ContractResult check_css_rect(std::string_view name, double x, double y, double w, double h,
                              double bound_w, double bound_h) {
    // This has to come first: comparisons with NaN are false, so a NaN width would pass both the
    // emptiness and the bounds test below.
    for (double v : {x, y, w, h})
        if (!std::isfinite(v) || v < 0)
            return invalid(fmt::format("{} must be finite and not negative.", name));
    if (w == 0 || h == 0) return invalid(fmt::format("{} must not be empty.", name));
    // With a bound of 100, x = 60.5 and w = 40.5 reach 101 and pass; w = 41 reaches 101.5 and
    // fails.
    if (x + w > bound_w + 1 || y + h > bound_h + 1)
        return invalid(fmt::format("{} must lie inside its bounds.", name));
    return {};
}

bool is_allowed_link_uri(std::string_view uri) {
    if (uri.empty() || uri.size() > 2048) return false;
    auto starts_nocase = [&](std::string_view prefix) {
        if (uri.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            char c = uri[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i]) return false;
        }
        return true;
    };
    if (!starts_nocase("https://") && !starts_nocase("http://") && !starts_nocase("mailto:"))
        return false;
    // Decoded characters are tested rather than bytes, so that white space beyond ASCII, such as
    // U+3000, is found too.
    for (std::size_t i = 0; i < uri.size();)
        if (is_white_or_control(next_scalar(uri, i))) return false;
    return true;
}

ContractResult check_file_reference(std::string_view reference) {
    constexpr std::size_t limit = 128;
    if (reference.empty() || reference.size() > limit)
        return invalid(fmt::format("File reference must be 1 to {} bytes long.", limit));
    // Two dots in a row are refused wherever they stand, so "a..b" fails although it does not name
    // a parent folder.
    if (reference.find("..") != std::string_view::npos)
        return invalid("File reference must not contain '..'.");
    // Each part between slashes is tested on its own. A leading, trailing or doubled slash makes
    // an empty part, which fails.
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = reference.find('/', start);
        const std::string_view part = reference.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // A part cannot begin with '.', '_' or '-', nor end with a dot, which Windows would drop
        // from the name.
        bool ok = !part.empty() && is_lower_or_digit(part.front()) && part.back() != '.';
        for (char c : part) ok = ok && (is_lower_or_digit(c) || c == '.' || c == '_' || c == '-');
        if (!ok)
            return invalid(fmt::format(
                "File reference '{}' must use lowercase letters, digits, '.', '_' and '-'.",
                reference));
        // The stem ends at the first dot, so "nul.tar.gz" is refused like "nul".
        if (reserved_stem(part.substr(0, part.find('.'))))
            return invalid(
                fmt::format("File reference '{}' uses a reserved device name.", reference));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return {};
}

// The unnamed parameter only selects the overload. Names are taken from the shared array by index,
// so a new value needs an entry in the enumeration, in the name array and here.
const json::Enumeration<JobSource>& json_enum(json::For<JobSource>) {
    static const json::Enumeration<JobSource> names("JobSource",
                                                    {{kJobSourceNames[0], JobSource::web},
                                                     {kJobSourceNames[1], JobSource::pdf},
                                                     {kJobSourceNames[2], JobSource::image},
                                                     {kJobSourceNames[3], JobSource::element},
                                                     {kJobSourceNames[4], JobSource::selection},
                                                     {kJobSourceNames[5], JobSource::tabs},
                                                     {kJobSourceNames[6], JobSource::batch}});
    return names;
}

const json::Enumeration<CaptureEngine>& json_enum(json::For<CaptureEngine>) {
    static const json::Enumeration<CaptureEngine> names(
        "CaptureEngine", {{kCaptureEngineNames[0], CaptureEngine::scroll},
                          {kCaptureEngineNames[1], CaptureEngine::cdp},
                          {kCaptureEngineNames[2], CaptureEngine::rect},
                          {kCaptureEngineNames[3], CaptureEngine::fetch}});
    return names;
}

const json::Enumeration<OutputAction>& json_enum(json::For<OutputAction>) {
    static const json::Enumeration<OutputAction> names(
        "OutputAction", {{kOutputActionNames[0], OutputAction::review},
                         {kOutputActionNames[1], OutputAction::edit},
                         {kOutputActionNames[2], OutputAction::savePdf},
                         {kOutputActionNames[3], OutputAction::saveImages},
                         {kOutputActionNames[4], OutputAction::copy}});
    return names;
}

const json::Enumeration<CombineMode>& json_enum(json::For<CombineMode>) {
    static const json::Enumeration<CombineMode> names(
        "CombineMode", {{kCombineModeNames[0], CombineMode::one},
                        {kCombineModeNames[1], CombineMode::perSection}});
    return names;
}

// The spelling is the media type, not the enumerator's name: index 2 ties "image/jpeg" to
// SourceMime::jpeg.
const json::Enumeration<SourceMime>& json_enum(json::For<SourceMime>) {
    static const json::Enumeration<SourceMime> names("SourceMime",
                                                     {{kSourceMimeNames[0], SourceMime::pdf},
                                                      {kSourceMimeNames[1], SourceMime::png},
                                                      {kSourceMimeNames[2], SourceMime::jpeg},
                                                      {kSourceMimeNames[3], SourceMime::webp},
                                                      {kSourceMimeNames[4], SourceMime::bmp},
                                                      {kSourceMimeNames[5], SourceMime::tiff}});
    return names;
}

const json::Enumeration<SourceRole>& json_enum(json::For<SourceRole>) {
    static const json::Enumeration<SourceRole> names(
        "SourceRole", {{kSourceRoleNames[0], SourceRole::original},
                       {kSourceRoleNames[1], SourceRole::vectorPdf}});
    return names;
}

}  // namespace quillex::document_contract
